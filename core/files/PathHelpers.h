// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QChar>
#include <QDir>
#include <QHash>
#include <QString>

// Path and name rules. The text rules take the separator as a parameter so
// that the same rules hold for "/" paths and for "\" paths.
inline QChar PlatformSeparator() { return QDir::separator(); }

// Up to and including the last separator; empty when there is none.
QString FolderOfPath(const QString &path, QChar separator = PlatformSeparator());
// After the last separator; the whole text when there is none.
QString FileNameOfPath(const QString &path, QChar separator = PlatformSeparator());
// The path made absolute against the working folder, without "." and ".."
// or doubled separators; links are left as they are.
QString AbsoluteCleanPath(const QString &path);
// The folder itself when it exists, else its nearest existing parent; the
// working folder for an empty name.
QString NearestExistingFolder(const QString &folder);
// The real folder of a path (links resolved, as far as they exist) and its
// name: one text for one place, whichever way it was named.
QString RealPathKey(const QString &path);
// The same of a folder itself; for one that is gone, the real path of its
// nearest existing folder and the rest as given.
QString RealFolderKey(const QString &folder);
// The folder an XDG variable names ("XDG_CACHE_HOME") when it is an
// absolute path, else `belowHome` in $HOME (".cache"); empty when neither
// is known.
QString UserFolder(const char *variable, const QString &belowHome);

// RealPathKey for the many files of a run, each folder's real path found
// once: a link changed during the run is not seen.
class RealPaths {
public:
    QString key(const QString &path);
    // RealFolderKey, the same way.
    QString folderKey(const QString &folder);

private:
    QString cleanFolderKey(const QString &folder);

    QHash<QString, QString> folders_;
};
// Drops the last ".xxx" unless the dot is the first character.
QString StripExtension(const QString &name);
// Repairs doubled separators. A leading run of separators becomes "\\" for
// "\" paths (network shares) and a single "/" for "/" paths.
QString CollapseBackslashes(const QString &path, QChar separator = PlatformSeparator());

// True when some character is not printable: a control character such as a
// newline or an escape, a line or paragraph separator, or no character at all.
bool HasUnprintableChars(const QString &name);
// A name as GNU ls prints it by default on a terminal: as it is when every
// character is safe in a shell, else in single quotes (or double quotes
// around a single quote and nothing else to guard), with each ' as '\''
// and unprintable characters as $'\n', $'\033' and the like.
QString ShellQuoted(const QString &name);
// The name as it is, unless it holds a character that is not printable
// (a newline, an escape, ...): then ShellQuoted. For text where spaces are
// ordinary, such as the window's rows.
QString QuotedIfUnprintable(const QString &name);
// The folder of the files the program reads (pointers, skin, samples):
// <prefix>/share/tunemill for a program installed in <prefix>/bin, else the
// program's own folder, where the build puts them.
QString ProgramDataFolder(const QString &programFolder);
