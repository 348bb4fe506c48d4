// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/FileChecks.h"

#include "core/Failure.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {
bool isHiddenName(const QString &name)
{
    // The "." and ".." entries are not names of hidden files.
    return name.startsWith(QLatin1Char('.')) && name != QLatin1String(".") && name != QLatin1String("..");
}
}

bool FileExists(const QString &path)
{
    // An empty path is never looked up.
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    // A path that exists but whose change time cannot be read still counts as missing.
    return info.exists() && info.lastModified().isValid();
}

std::optional<bool> IsFolder(const QString &path)
{
    // An empty path is never looked up.
    if (path.isEmpty())
        return std::nullopt;
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    return info.isDir();
}

std::optional<int> AttributesIfReadable(const QString &path)
{
    QString own = path;
    // "dir/" would make lstat follow a link: the path itself is examined.
    while (own.size() > 1 && own.endsWith(QLatin1Char('/')))
        own.chop(1);
    const QByteArray native = QFile::encodeName(own);
    struct stat info{};
    // The path can only be empty here if it was given empty. lstat does not follow a link, so a
    // dangling link still has a value.
    if (own.isEmpty() || ::lstat(native.constData(), &info) != 0)
        return std::nullopt;
    int attributes = 0;
    bool hidden = isHiddenName(own.section(QLatin1Char('/'), -1));
    // For a link, ReparsePoint is set. When the target can be reached, the kind bits come from the
    // target, and Hidden also comes from the target's own final name. A dangling link keeps its
    // own status and so gets neither Directory nor Archive.
    if (S_ISLNK(info.st_mode)) {
        attributes |= Attribute::ReparsePoint;
        struct stat target{};
        if (::stat(native.constData(), &target) == 0) {
            info = target;
            hidden = hidden || isHiddenName(QFileInfo(own).canonicalFilePath().section(QLatin1Char('/'), -1));
        }
    }
    // Other kinds, such as devices or FIFOs, get no kind bit.
    if (S_ISDIR(info.st_mode))
        attributes |= Attribute::Directory;
    else if (S_ISREG(info.st_mode))
        attributes |= Attribute::Archive;
    if (hidden)
        attributes |= Attribute::Hidden;
    // A dangling link has nothing to write, so it is not read-only either.
    if (::access(native.constData(), W_OK) != 0 && errno != ENOENT && errno != ENOTDIR)
        attributes |= Attribute::ReadOnly;
    return attributes;
}

int FileAttributes(const QString &path)
{
    const std::optional<int> attributes = AttributesIfReadable(path);
    // A missing value becomes a thrown failure instead.
    if (!attributes)
        throw Failure(ErrorNumber::FileNotFound);
    return *attributes;
}

bool IsExistingFile(const QString &path)
{
    if (path.isEmpty())
        return false;
    struct stat info{};
    // stat follows links, so a link to a regular file counts.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

