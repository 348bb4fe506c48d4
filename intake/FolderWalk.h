#pragma once

#include "../app/ErrorTrap.h"

#include <QString>
#include <QStringList>

// Windows-style attribute bits, as this program tests them.
namespace Attribute {
enum : int { ReadOnly = 1, Hidden = 2, System = 4, Directory = 16, Archive = 32, ReparsePoint = 1024 };
}

// The attribute bits of a path; a trailing "/" is ignored. Hidden comes from
// a name starting with "." and, for a link, also from the name it leads to.
// System is never set. Throws Failure(FileNotFound) for a missing path.
int FileAttributes(const QString &path);
// True for a regular file, links followed. Never opens the path, so a FIFO
// cannot block.
bool IsExistingFile(const QString &path);
// Names of the regular files of a folder matching a "*"/"?" pattern without
// regard to case ("*.*" takes every file), hidden ones included, in
// case-insensitive name order. Empty when the folder cannot be listed.
QStringList ListFilesInFolder(const QString &folder, const QString &pattern);
// True when the name has a character below 32, from 127 to 159, or "?".
bool HasUnusualChars(const QString &name);
// Extends the list of folders (each ending with "/") with every reachable
// sub-folder, level by level. Links are followed, but each real folder is
// entered once per call. A folder that cannot be read for lack of permission
// or because it is gone is removed from the list.
void GetSubDirectories2016(QStringList &folders, bool recurse, const ErrorTrap::Reporter &reporter = {});
