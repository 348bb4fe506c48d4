// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/ErrorTrap.h"
#include "core/EventPump.h"
#include "core/files/FileChecks.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

// Which names a walk takes, and who hears of what it leaves out. Every walk
// enters every sub-folder the system can name, whatever its name or depth.
struct WalkRule {
    // The command line's names: no folder or file whose name begins with "."
    // or "~", and a file whose name is not UTF-8 kept with its bytes (see
    // FileNameBytes) for the plan to refuse. Otherwise the window's, as the
    // Windows program it stands in for took them: every folder, and the
    // files FilesToAdd takes.
    bool commandLineNames = false;
    // Each folder left out because it cannot be read or named, without the
    // trailing "/", and why.
    std::function<void(const QString &folder, const QString &reason)> folderLeftOut;
};

// What a walk read of each folder it entered, by the folder's path ending
// with "/": the names (as bytes, each ended by a zero byte) and kinds
// (dirent d_type) of its entries, so that its files are listed without
// reading it again.
struct ReadFolder {
    QByteArray names;
    QByteArray kinds;
};
using ReadFolders = QHash<QString, ReadFolder>;

// Names of the regular files of a folder matching a "*"/"?" pattern without
// regard to case ("*.*" takes every file), hidden ones included, in
// case-insensitive name order. Empty when the folder cannot be listed. A name
// that is not UTF-8 is left out, or kept with its bytes when keepRawNames.
// read: what a walk read of folders, taken for the folder when it holds it.
QStringList ListFilesInFolder(const QString &folder, const QString &pattern, bool keepRawNames = false,
                              const ReadFolders *read = nullptr);
// The files of one walked folder (ending with the separator) that "Add All"
// takes, as full paths in name order: those matching the pattern, but no
// name starting with "~", no plain hidden file (exactly hidden + archive)
// and no hidden file whose attributes cannot be read, nor a name that is not
// UTF-8. With the command line's names, as the rule says.
QStringList FilesToAdd(const QString &folder, const QString &pattern, const WalkRule &rule = {},
                       const ReadFolders *read = nullptr);
// Extends the list of folders (each ending with "/") with every reachable
// sub-folder the rule takes, level by level. Links are followed, but each
// real folder is entered once per call. A folder that cannot be read is
// removed from the list and told to the rule's folderLeftOut. Lets events
// through the pump as it goes; once `stopped` answers true it ends there, the
// list as far as it got. An avoided folder is never entered below the start
// folders, under any name. read: where to keep what was read of each folder.
void CollectSubFolders(QStringList &folders, bool recurse, EventPump &pump,
                       const ErrorTrap::Reporter &reporter = {}, const std::function<bool()> &stopped = {},
                       const WalkRule &rule = {}, const QStringList &avoided = {}, ReadFolders *read = nullptr);
