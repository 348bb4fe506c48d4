// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/encoding/ChildProcess.h"
#include "core/encoding/EncoderLog.h"

#include <QString>
#include <QStringList>

// Why an encoder run failed, in plain words: the crash first, then the common
// causes by name (disk full, permission denied, no audio, a format it cannot
// decode, damaged audio, file name too long), else the encoder's own last
// line without its "file:<path>: " prefix. No memory address, component
// name or prompt ever reaches a person.
QString ReadableReason(const RunReport &report, int exitCode, const QStringList &paths = {});

// Why an encoder run that wrote `output` failed, in plain words; empty when
// it ended well: a normal exit with code 0 and no write error.
QString EncoderFailure(const RunReport &report, int exitCode, const EncoderLog &log, const QString &encoderInput,
                       const QString &output);

// Whether a reason EncoderFailure gives says the input holds no audio the
// encoder can read at all, as a picture or a text file does.
bool ReadsAsNoAudio(const QString &reason);
