// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// Names that FAT, exFAT and NTFS disks take, and Windows after them: the
// same name in always gives the same name out, so a later run finds what an
// earlier one made.

// The longest name a portable name may have, in UTF-16 units and in UTF-8
// bytes alike, leaving room for a " (99)" a taken name gets.
inline constexpr int PortableNameLimit = 240;
// The longest path below the folder the names start from, in UTF-16 units:
// Windows' MAX_PATH less "X:\" and the closing null.
inline constexpr int PortablePathLimit = 256;

// The name cut before its extension (up to 8 characters after the last
// dot) to at most `limit` UTF-16 units and as many UTF-8 bytes, never
// inside a character, without dots or spaces at the end of the cut.
QString ShortenedName(const QString &name, int limit);

// One name (a folder's or a file's, with its extension): each of <>:"\|?*
// and the control characters becomes "_", dots and spaces at the end go,
// a reserved device name (CON, NUL, COM1, LPT1, ... with or without an
// extension) gets "_" after its stem, and a name too long is cut before its
// extension, never inside a character. An empty name becomes "_".
QString PortableName(const QString &name);

// The same for each name of a relative path ("Artist/Album/01 Song.m4a"),
// and then, while the whole is longer than `limit`, the longest names cut
// down, the file's last, none below 8 characters.
QString PortablePath(const QString &relativePath, int limit = PortablePathLimit);

// Whether the disk of a folder (or of its nearest existing parent) is one
// that refuses such names or that Windows reads: FAT, exFAT, NTFS, or a
// FUSE file system on a block device (ntfs-3g, exfat-fuse). Asks the mount
// table, writing nothing.
bool FolderNeedsPortableNames(const QString &folder);
// Where that disk is mounted: the folder such paths start from.
QString MountPointOf(const QString &folder);
