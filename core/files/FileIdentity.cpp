// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/FileIdentity.h"

#include <QFile>

#include <sys/stat.h>

FileIdentity IdentityAt(const QString &path)
{
    struct stat info{};
    // lstat, so a link gives its own identity. An empty path or a failed call gives the default,
    // with exists false.
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return IdentityOf(info);
}
