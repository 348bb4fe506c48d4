// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/files/FileIdentity.h"
#include "core/encoding/ConversionJob.h"

class LeftoverLedger;
class ResultCache;

// Copies a row's input to its output as it is (ConversionJob::copied): its
// bytes into a private file beside the final name, its record added to its
// tag, then checked to hold the record and the very bytes of the input's
// audio, and renamed onto `output`. No encoder and no MediaInfo: nothing is
// decoded, so nothing is lost. results: told of the copy made; may be null.
// madeThisRun: the result this run already put at `output`.
JobOutcome CopyAsItIs(const ConversionJob &job, LeftoverLedger *ledger, ResultCache *results = nullptr,
                      const FileIdentity &madeThisRun = {});
