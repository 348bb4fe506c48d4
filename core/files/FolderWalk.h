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

// Which names a walk takes, and who hears of what it leaves out.
struct WalkRule {
    // The window keeps the limits of the Windows program it stands in for: no
    // folder path or sub-folder name of 260 characters or more, no sub-folder
    // name with "?" or a control character, no name that is not UTF-8, and
    // nothing said. Without them a walk enters every sub-folder the system
    // can name, but none whose name begins with "." or "~", takes no file
    // whose name begins with one of them, and keeps a file whose name is not
    // UTF-8 with its bytes (see FileNameBytes) for the plan to refuse.
    bool windowsLimits = true;
    // Without the Windows limits: each folder left out because it cannot be
    // read or named, without the trailing "/", and why.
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
// and no hidden file whose attributes cannot be read. Without the Windows
// limits of the rule, as the rule says.
QStringList FilesToAdd(const QString &folder, const QString &pattern, const WalkRule &rule = {},
                       const ReadFolders *read = nullptr);
// True when the name has a character below 32, from 127 to 159, or "?".
bool HasUnusualChars(const QString &name);
// Extends the list of folders (each ending with "/") with every reachable
// sub-folder the rule takes, level by level. Links are followed, but each
// real folder is entered once per call. A folder that cannot be read for lack
// of permission or because it is gone is removed from the list. Lets events
// through the pump as it goes; once `stopped` answers true it ends there, the
// list as far as it got. An avoided folder is never entered below the start
// folders, under any name. read: where to keep what was read of each folder.
void CollectSubFolders(QStringList &folders, bool recurse, EventPump &pump,
                       const ErrorTrap::Reporter &reporter = {}, const std::function<bool()> &stopped = {},
                       const WalkRule &rule = {}, const QStringList &avoided = {}, ReadFolders *read = nullptr);
