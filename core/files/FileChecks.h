// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

// What the program asks of a path before it reads, lists or writes it.

// True when the path's last-change time can be read.
bool FileExists(const QString &path);
// true/false for an existing path; no value when it cannot be examined.
std::optional<bool> IsFolder(const QString &path);

// Windows-style attribute bits, as this program tests them.
namespace Attribute {
enum : int { ReadOnly = 1, Hidden = 2, System = 4, Directory = 16, Archive = 32, ReparsePoint = 1024 };
}

// The attribute bits of a path; a trailing "/" is ignored. Hidden comes from
// a name starting with "." and, for a link, also from the name it leads to.
// System is never set. No value when the path cannot be examined: it is
// missing, or a folder on the way cannot be searched.
std::optional<int> AttributesIfReadable(const QString &path);
// The same; throws Failure(FileNotFound) when there is no value.
int FileAttributes(const QString &path);
// True for a regular file, links followed. Never opens the path, so a FIFO
// cannot block.
bool IsExistingFile(const QString &path);
