// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/media/Loudness.h"
#include "core/media/ResultFit.h"
#include "core/media/SourceRecord.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// What a person knows a recording by goes with it into the result: every
// tag of the input, its cover (or its folder's picture), and the iTunSMPB
// gapless note that matches the result's edit list; and the record of its
// input, with the samples the edit list keeps. Nothing here fails the
// audio: what cannot be read or written is left out, and whoever needs
// the record reads it back. A picture larger than LargestCoverFor(fit) is
// left out too; the size of the largest one left out is returned, 0 when
// none. With fit.coverSize, the front cover (else the first picture) alone
// goes, fitted by FitCover, or none when it cannot be read.
//   inputName: the input as the user named it (its ending chooses how it is
//              read; its folder may hold a cover picture)
//   inputPath: the very file the encoder read (a /proc/self/fd path)
//   resultPath: the encoder's finished result, tagged in place
//   fit: what the result is made to fit (covers, loudness)
//   loudness: the measured figures. Where the fit asks for loudness, they
//             replace the ReplayGain and Sound Check tags the input has,
//             which otherwise pass as any other tag; unusable or unknown
//             figures (silence) are not written at all.
//   trackTags: for a track of an album image, what its cue sheet gives it
//              (TagLib's names: TITLE, ARTIST, TRACKNUMBER, ...), over the
//              image's own tags; the image's own cue sheet goes
qint64 CarryTags(const QString &inputName, const QString &inputPath, const QString &resultPath, SourceRecord record = {},
                 const ResultFit &fit = {}, const ResultLoudness &loudness = {},
                 const QHash<QString, QString> &trackTags = {});

// The same for a result made earlier from this input's audio: every item it
// holds (but the encoder's name) gives way to what the input holds now, so
// that a tag taken out of the input goes from the result too. Its own
// loudness tags stay where the fit asks for loudness and none is given:
// they were measured on the same audio.
qint64 RetagResult(const QString &inputName, const QString &inputPath, const QString &resultPath, SourceRecord record,
                   const ResultFit &fit = {}, const ResultLoudness &loudness = {},
                   const QHash<QString, QString> &trackTags = {});

// The names a result's loudness tags go by, as loudgain writes them into
// an MP4 file (free-form, com.apple.iTunes) and Apple's players read them.
inline constexpr const char *TrackGainName = "REPLAYGAIN_TRACK_GAIN";
inline constexpr const char *TrackPeakName = "REPLAYGAIN_TRACK_PEAK";
inline constexpr const char *AlbumGainName = "REPLAYGAIN_ALBUM_GAIN";
inline constexpr const char *AlbumPeakName = "REPLAYGAIN_ALBUM_PEAK";
inline constexpr const char *SoundCheckName = "iTunNORM";

// Gives a finished result its album's figures, in place; false when it
// could not be saved.
bool WriteAlbumLoudness(const QString &resultPath, const LoudnessFigures &album);

// Which album a result belongs to: its album and album artist tags, empty
// where it has none.
struct AlbumName {
    QString album;
    QString albumArtist;
    bool operator==(const AlbumName &) const = default;
};
AlbumName AlbumOfResult(const QString &resultPath);

// The largest picture a result carries. Real covers, even 3000x3000 JPEGs
// at full quality, stay far below it; each copy of a larger one costs the
// program its size several times over, and players and phones were seen to
// fail on 24 MB covers.
inline constexpr qint64 LargestCover = 16 * 1024 * 1024;

// A picture to be fitted is read, not carried: a scan kept as a 20 MB PNG
// is fitted as well, up to what decoding it in a contained child affords.
inline constexpr qint64 LargestFittedCover = 3 * LargestCover;

// The largest picture read for a result made to the fit.
inline qint64 LargestCoverFor(const ResultFit &fit)
{
    return fit.coverSize > 0 ? LargestFittedCover : LargestCover;
}

// The tags a result's name is made of, each input's under TagLib's common
// names (ARTIST, ALBUMARTIST, ALBUM, TITLE, TRACKNUMBER, DISCNUMBER, DATE,
// GENRE, COMPOSER), the first value of each; in the inputs' order. Many
// inputs are read in one contained child: one a parser crashes or hangs on
// has none, and nor has anything but a regular file. Once `stopped`
// answers true the rest have none.
using NameTags = QHash<QString, QString>;
QList<NameTags> ReadNameTags(const QStringList &inputs, const std::function<bool()> &stopped = {});

// Takes every field but the chapters (CHAPTERxxx) out of an Ogg Vorbis or
// Opus file's comments, in place. False when the file is neither or could
// not be saved.
bool KeepOnlyOggChapters(const QString &path);

// Writes the record alone into a result, which keeps everything else.
bool WriteSourceRecord(const QString &resultPath, const SourceRecord &record);

// iTunes' gapless note: the encoder's priming and padding and the number of
// samples that are the input's.
QString GaplessNote(quint32 priming, quint32 padding, quint64 samples);

// When the result's movie lasts longer than its audio (a chapter reaching
// past the end), the audio's exact length in seconds, as the encoder's "-t"
// takes it; otherwise empty.
QString AudioEndIfOutlasted(const QString &resultPath);

// The samples of the input a result's edit list keeps, when it counts them
// exactly (see CarryTags).
std::optional<quint64> KeptSamples(const QString &resultPath);
// The same in seconds: exact where MediaInfo rounds to milliseconds.
std::optional<double> KeptSeconds(const QString &resultPath);

// The rate the result's audio track counts in (its samples a second), when
// its movie counts in another timescale: the encoder was not told the rate,
// and the edit list, rounded to that timescale, cannot say which samples
// are the input's. 0 when they agree or the result cannot be read.
int UncountedTrackRate(const QString &resultPath);
