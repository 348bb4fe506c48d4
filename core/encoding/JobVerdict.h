// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/files/FileIdentity.h"
#include "core/media/SourceRecord.h"
#include "core/encoding/ChildProcess.h"
#include "core/encoding/ConversionJob.h"
#include "core/encoding/EncoderLog.h"

#include <QList>
#include <QString>

class MediaInfoLibrary;
class TemporaryOutput;

// The verdict on a finished encoder run: a job is converted only after a
// normal exit with code 0, a result MediaInfo accepts whose length is what
// the encoder reported writing, and the rename onto the final name. Without
// MediaInfo nothing can be checked, so nothing counts. An input too short
// for MediaInfo to give its result a length is refused. Before the check,
// the input's tags and the record of the input (`source`, as it was
// opened) go into the result (CarryTags); a result that cannot keep its
// record fails. Parts skipped, or an input shorter than the job's planned
// length, are the outcome's note; a cover too large to carry, or loudness
// asked for and not measured, its leftOut.
// madeThisRun: the result this run already put at the final name, if any.
// loudness: the input's, measured, for its track's tags (where the job's fit
// asks for them) and the outcome.
JobOutcome FinishJob(const ConversionJob &job, TemporaryOutput &output, const RunReport &report, int exitCode,
                     const MediaInfoLibrary *mediaInfo, const QString &encoderInput, const EncoderLog &log,
                     const SourceRecord &source, const FileIdentity &madeThisRun = {},
                     std::shared_ptr<const LoudnessMeter> loudness = {});

// Whether the result at `path` records `source`: unchanged, read from the
// same place, at the same rate.
bool RecordsSource(const QString &path, const SourceRecord &source);
// The same of the file `identity`, still at `path`: the result another run
// of the same input put there.
bool SameResultAt(const QString &path, const FileIdentity &identity, const SourceRecord &source);

// The note on a converted input from where the encoder skipped parts, the
// result's length and the input's declared one (0 when unknown); empty for
// an input without damage.
QString DamageNote(const QList<double> &skipped, double resultSeconds, double declaredSeconds);

// The note on a converted input whose cover (bytes long) was too large to
// carry to a result made to the fit (see LargestCoverFor).
QString CoverLeftOutNote(qint64 bytes, const ResultFit &fit = {});
