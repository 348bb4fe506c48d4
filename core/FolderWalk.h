// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/ErrorTrap.h"
#include "core/EventPump.h"
#include "core/FileChecks.h"

#include <QString>
#include <QStringList>

// Names of the regular files of a folder matching a "*"/"?" pattern without
// regard to case ("*.*" takes every file), hidden ones included, in
// case-insensitive name order. Empty when the folder cannot be listed.
QStringList ListFilesInFolder(const QString &folder, const QString &pattern);
// The files of one walked folder (ending with the separator) that "Add All"
// takes, as full paths in name order: those matching the pattern, but no
// name starting with "~", no plain hidden file (exactly hidden + archive)
// and no hidden file whose attributes cannot be read.
QStringList FilesToAdd(const QString &folder, const QString &pattern);
// True when the name has a character below 32, from 127 to 159, or "?".
bool HasUnusualChars(const QString &name);
// Extends the list of folders (each ending with "/") with every reachable
// sub-folder, level by level. Links are followed, but each real folder is
// entered once per call. A folder that cannot be read for lack of permission
// or because it is gone is removed from the list. Lets events through the
// pump as it goes; once `stopped` answers true it ends there, the list
// as far as it got.
void CollectSubFolders(QStringList &folders, bool recurse, EventPump &pump,
                       const ErrorTrap::Reporter &reporter = {}, const std::function<bool()> &stopped = {});
