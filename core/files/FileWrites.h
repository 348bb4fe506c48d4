// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// Writes all the bytes to an open descriptor, however few a call takes and
// through interruptions. False, with errno set, when they could not all be
// written (ENOSPC for a disk that took nothing more).
bool WriteAll(int fd, const QByteArray &bytes);
// The same at `offset`, with pwrite: the descriptor's position is kept.
bool WriteAllAt(int fd, const char *bytes, qint64 size, qint64 offset);

// Copies the first `size` bytes of one open file into another, from and to
// their starts. The kernel copies (or shares, where the disk can) without
// the bytes passing through the program. False when the source holds fewer
// bytes or a write fails.
bool CopyFileBytes(int from, int to, qint64 size);

// Writes the bytes to a new file readable and writable by the owner only,
// unless something is already at the path. Throws Failure.
void WriteFileIfMissing(const QByteArray &bytes, const QString &path);
