// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/FileWrites.h"

#include "core/Failure.h"
#include "core/files/FileChecks.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <unistd.h>

bool WriteAll(int fd, const QByteArray &bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t written = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = ENOSPC;
            return false;
        }
        done += written;
    }
    return true;
}

void WriteFileIfMissing(const QByteArray &bytes, const QString &path)
{
    if (FileExists(path))
        return;
    QFile file(path);
    // NewOnly: a file that appeared since the test above is never overwritten.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        if (!QFileInfo(QFileInfo(path).absolutePath()).isDir())
            throw Failure(ErrorNumber::PathNotFound);
        throw Failure(file.error() == QFileDevice::PermissionsError ? ErrorNumber::PermissionDenied
                                                                   : ErrorNumber::PathFileAccess);
    }
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.close();
        file.remove();
        throw Failure(ErrorNumber::DiskFull);
    }
}
