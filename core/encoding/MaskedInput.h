// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/files/JobFiles.h"

#include <QString>

#include <memory>

class LeftoverLedger;

// The encoder looks each tag field up among all it read before (FFmpeg's
// dictionaries): past this many a file's tags cost it seconds, and then
// minutes, growing with their square.
inline constexpr qint64 EncoderReadsFields = 4096;

// A copy of an input whose tags hold more fields than that, with those tags
// read as padding (an Ogg file's written anew without them) and its
// chapters kept, for the encoder to read in the
// input's place: the program carries the input's tags itself. Made where
// the result's temporary file is, and gone with it. nullptr when the input
// needs none, or when no copy could be made (no room): the encoder then
// reads the input, slowly.
std::unique_ptr<TemporaryOutput> MaskedInputForEncoder(int inputDescriptor, const QString &output,
                                                       LeftoverLedger *ledger);
