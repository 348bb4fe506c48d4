// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// A cue sheet: where each track of an album ripped as one file begins and
// what its tracks are called, from a .cue file beside the audio or from one
// embedded in it. A sheet the program cannot split by is refused in words a
// user reads; the album is then converted whole.

// What positions count in a text sheet: CD frames.
inline constexpr int CdFramesPerSecond = 75;
// Larger than any real sheet (a hundred tracks take some 30 kB).
inline constexpr qint64 LargestCueSheet = 1024 * 1024;

struct CueTrack {
    // Its place in the sheet from 1: libcue keeps no TRACK number, and real
    // sheets count 01, 02, ... A FLAC CUESHEET block's own number.
    int number = 0;
    qint64 start = 0;   // INDEX 01, from the file's start, in the sheet's unitsPerSecond
    qint64 pregap = -1; // INDEX 00 likewise; -1 when none
    QString title, performer, songwriter, composer, isrc, trackGain, trackPeak;
};

struct CueSheet {
    QString file; // what its FILE line names, as written (a name, maybe with a folder); empty without one (a FLAC block)
    QString title, performer, songwriter, composer, genre, date, discId, comment, albumGain, albumPeak;
    // CD frames in a text sheet; in a FLAC CUESHEET block the audio's
    // samples (its rate), kept as they are, never rounded through frames.
    int unitsPerSecond = CdFramesPerSecond;
    QList<CueTrack> tracks; // in order, each starting after the one before
};

// A sheet, or the words why there is none (empty too where a file embeds none).
struct CueReading {
    std::optional<CueSheet> sheet;
    QString error;
};

// A sheet's bytes: UTF-8 (with or without a BOM), UTF-16 with a BOM, or
// else Windows-1252 (which Latin-1 text is too). Parsed by libcue in a
// contained child.
CueReading ReadCueSheetText(const QByteArray &bytes);
// A .cue file; a FIFO, a device or a folder is refused unopened or unread.
CueReading ReadCueSheetFile(const QString &path);
// The sheet a .flac, .wv or .ape file embeds: a FLAC file's CUESHEET Vorbis
// comment (it has the titles), else its CUESHEET block; an APE tag's
// Cuesheet item. Read in a contained child.
CueReading EmbeddedCueSheet(const QString &audioPath);

// Where a track lies in the audio: [firstSample, endSample).
struct CueRange {
    qint64 firstSample = 0;
    qint64 endSample = -1; // -1: to the audio's end
    bool operator==(const CueRange &) const = default;
};
// Each track from its INDEX 01 to the next one's, so that a pregap (INDEX
// 00) stays with the track before it; the first from sample 0 (audio before
// its INDEX 01 is the hidden track one's), the last to the end. Frames are
// whole samples at 44.1, 48, 88.2 and 96 kHz; at other rates a frame's
// sample is rounded to the nearest.
QList<CueRange> CueTrackRanges(const CueSheet &sheet, int sampleRate);

// Words when a track would start at or past the end of audio this long;
// empty when none does (or the length is not known: samples or rate <= 0).
QString CheckAgainstLength(const CueSheet &sheet, qint64 samples, int sampleRate);
