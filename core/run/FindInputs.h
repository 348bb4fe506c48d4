// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/EventPump.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

// One input found for a run and, for results that keep their folders, the
// folder below the output folder it belongs in ("Music/Artist/Album";
// empty for a file named as such).
struct FoundInput {
    QString path;
    QString keptFolder;
};

// The inputs the paths name, in their order, each file once: a file as given,
// a folder walked with the pattern, or for the music when the pattern is
// empty. The walk takes the command line's names (see WalkRule), never takes this
// program's results (an M4A file with a record of its input) and never
// enters the output folder, which holds more of them. A folder that cannot
// be read or named is told to `leftOut` and left out, and a failure of the
// walk itself to `warn`. Ends early, with what it found, once `stopped`
// answers true. playlists: where the walk puts the playlists (IsPlaylist)
// it finds in folders; none are looked for when null.
QList<FoundInput> FindInputs(const QStringList &paths, const QString &pattern,
                             const std::function<void(const QString &)> &warn, EventPump &pump,
                             const std::function<bool()> &stopped = {},
                             const std::function<void(const QString &folder, const QString &reason)> &leftOut = {},
                             const QString &outputFolder = {}, QList<FoundInput> *playlists = nullptr);

// Two folders among the paths, as given, that are not the same folder but
// have the same last name without regard to case, or as names any disk
// takes (PortableName): results that keep their folders would mix them in
// one DIR/NAME. None when each has a place of its own.
std::optional<std::pair<QString, QString>> FoldersSharingAName(const QStringList &paths);
// A folder among the paths, as given, that lies inside another of them: with
// results that keep their folders, its files would go below the other's
// NAME or below its own by the order of the paths. First the outer folder.
std::optional<std::pair<QString, QString>> FolderInsideAnother(const QStringList &paths);
