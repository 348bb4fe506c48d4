// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Whether a file is a playlist the output gets a copy of: ".m3u" or ".m3u8".
bool IsPlaylist(const QString &path);

// Where a playlist this program wrote came from, as it says in its third
// line: the digest of its source's real path (SourceRecord::place) and,
// for one of a folder a mirror keeps in step, the source's folder below it.
struct PlaylistOrigin {
    QString name;   // the source's file name
    QString place;
    std::optional<QString> within;
};
// The origin a playlist says, when this program wrote it.
std::optional<PlaylistOrigin> OriginOfPlaylist(const QString &path);

// What became of one playlist.
struct WrittenPlaylist {
    bool written = false;  // the target holds the converted playlist (maybe as it was)
    QStringList leftOut;   // its entries, as the source names them, that name no result
    QString error;         // why nothing was written, in plain words
};

// Writes the playlist `source` as `target`, a UTF-8 .m3u8: each entry that
// names a converted file names its result instead (by a path relative to
// the target's folder where the source's was relative, else absolute);
// links (http://...) and comments stay, and an entry that names no result
// goes with its #EXTINF line. A source not valid UTF-8 is read as Latin-1,
// as players read an .m3u. An entry naming an album image cut into tracks
// names each of its tracks, without the image's #EXTINF. The target is replaced only when it is a
// playlist this program made, and only in one step (never half-written);
// left alone when it already says the same.
//   resultsOf: the results of an input, by its absolute path, in order:
//              one, the tracks of an album image, or none
WrittenPlaylist WritePlaylist(const QString &source, const QString &target,
                              const std::function<QStringList(const QString &input)> &resultsOf,
                              const std::optional<QString> &within = {});
