// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/media/CueSheet.h"
#include "core/media/MediaInfo.h"
#include "core/encoding/ConversionJob.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// What a run makes of one input that may be an album image: the tracks its
// cue sheet cuts it into, or none; and, for a sheet that names it but cannot
// be used, why (the album is then converted whole).
struct AlbumLookup {
    QList<TrackCut> tracks; // none: the input is converted whole
    QString sheet;          // the sheet found: a .cue file, or the input itself for one it embeds
    QString refusal;        // why that sheet is not used; empty when it is, or when there is none
};

// Finds the cue sheets of a run's inputs: a .cue file in the input's folder
// whose FILE line names it (or, where the named file is not there, one of
// its own name: "Album.cue" for "Album.flac", ripped as WAV and compressed
// since), else one the input embeds (FLAC, WavPack, Monkey's Audio). A
// sheet of fewer than two tracks cuts nothing. Each folder is listed once,
// each sheet read once; only a file that holds a sheet is opened by a
// parser, in a contained child.
class AlbumFinder {
public:
    // lengthOf: the input's length and sample rate, asked only of an album,
    // to refuse a sheet whose tracks start past the audio's end.
    // knownWhole: whether the input is known to embed no sheet, unchanged
    // since it was looked into (ResultCache::knownWhole): then it is not
    // read at all. None given: every candidate is looked into.
    explicit AlbumFinder(std::function<AudioLength(const QString &input)> lengthOf,
                         std::function<bool(const QString &input)> knownWhole = {});

    AlbumLookup find(const QString &input);

private:
    const CueReading &readSheet(const QString &path);
    QList<TrackCut> tracksOf(const CueSheet &sheet, const QString &input, QString &refusal);

    std::function<AudioLength(const QString &)> lengthOf_;
    std::function<bool(const QString &)> knownWhole_;
    QHash<QString, QStringList> sheetsInFolder_;
    QHash<QString, CueReading> readings_;
};

// Whether a file may embed a cue sheet, from its bytes and without a parser:
// a FLAC file with a CUESHEET block or a CUESHEET comment, a file whose APE
// tag has a Cuesheet item.
bool MayEmbedCueSheet(const QString &path);

// A track's own name below its album's: "Album - 03 - Title" ("Album - 03"
// without a title); a "/" in the title becomes "_".
QString TrackFileStem(const QString &albumStem, const TrackCut &track);
