// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/files/FileIdentity.h"
#include "core/media/Loudness.h"
#include "core/encoding/ConversionJob.h"

#include <QString>

#include <functional>
#include <optional>

class LeftoverLedger;
class MediaInfoLibrary;
class ResultCache;

// Brings an earlier result of a row's audio up to date without an encoder
// (ConversionJob::updates): copied from where it stands into a private file
// beside its final name, given the input's tags and cover (or, for the same
// bytes under another name, only the new record), checked as a new result
// is, and renamed onto `output`. The earlier result at `movesFrom` stays:
// whoever moves it removes it. Nothing, when the input or the earlier
// result no longer is what the plan saw (the row is then encoded).
// mediaInfo: the library, asked for only where tags are carried (null
// without it). results: what is known of results already, told of the one
// made; may be null. madeThisRun: the result this run already put at
// `output`.
std::optional<JobOutcome> UpdateResult(const ConversionJob &job,
                                       const std::function<const MediaInfoLibrary *()> &mediaInfo,
                                       LeftoverLedger *ledger, ResultCache *results = nullptr,
                                       const FileIdentity &madeThisRun = {});

// Gives the result this run made at `path` (still the file `made`) its
// album's loudness figures the same way: a private copy takes them, is
// checked to hold the same record and all its audio, and is renamed onto
// it. Why not, in words; empty when done.
QString AddAlbumLoudness(const QString &path, const FileIdentity &made, const LoudnessFigures &album,
                         const MediaInfoLibrary *mediaInfo, LeftoverLedger *ledger);
