// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QChar>
#include <QDir>
#include <QString>

// Path and name rules. The text rules take the separator as a parameter so
// that the same rules hold for "/" paths and for "\" paths.
inline QChar PlatformSeparator() { return QDir::separator(); }

// Up to and including the last separator; empty when there is none.
QString FolderOfPath(const QString &path, QChar separator = PlatformSeparator());
// After the last separator; the whole text when there is none.
QString FileNameOfPath(const QString &path, QChar separator = PlatformSeparator());
// Drops the last ".xxx" unless the dot is the first character.
QString StripExtension(const QString &name);
// Repairs doubled separators. A leading run of separators becomes "\\" for
// "\" paths (network shares) and a single "/" for "/" paths.
QString CollapseBackslashes(const QString &path, QChar separator = PlatformSeparator());

// The folder of the files the program reads (pointers, skin, samples):
// <prefix>/share/tunemill for a program installed in <prefix>/bin, else the
// program's own folder, where the build puts them.
QString ProgramDataFolder(const QString &programFolder);

// Writes the bytes to a new file readable and writable by the owner only,
// unless something is already at the path. Throws Failure.
void WriteFileIfMissing(const QByteArray &bytes, const QString &path);
