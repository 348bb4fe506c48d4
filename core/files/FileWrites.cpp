// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/FileWrites.h"

#include "core/Failure.h"
#include "core/files/FileChecks.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>

#include <unistd.h>

namespace {
// Calls write(done) until `size` bytes are written, through interruptions.
template <class Write>
bool writeEvery(qint64 size, Write &&write)
{
    // `done` is the count already written. Each call is handed it so that it can resume at the
    // right byte.
    for (qint64 done = 0; done < size;) {
        const ssize_t written = write(done);
        // An interrupted call wrote nothing and is simply repeated.
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // A call that writes nothing would make the loop spin. It ends the loop instead, with
            // ENOSPC, so callers see it as a full disk.
            if (written == 0)
                errno = ENOSPC;
            return false;
        }
        done += written;
    }
    return true;
}
}

bool WriteAll(int fd, const QByteArray &bytes)
{
    return writeEvery(bytes.size(), [&](qint64 done) {
        // Each call writes the rest of the buffer, starting `done` bytes in.
        return ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
    });
}

bool WriteAllAt(int fd, const char *bytes, qint64 size, qint64 offset)
{
    // pwrite writes at an explicit position, offset plus done, so it never moves the descriptor's
    // own position.
    return writeEvery(size, [&](qint64 done) { return ::pwrite(fd, bytes + done, size_t(size - done), off_t(offset + done)); });
}

void WriteFileIfMissing(const QByteArray &bytes, const QString &path)
{
    // Anything already at the path is left as it is, without an error.
    if (FileExists(path))
        return;
    QFile file(path);
    // NewOnly: a file that appeared since the test above is never overwritten.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        // The open failed. A missing parent folder gives PathNotFound; otherwise the file error
        // decides between permission and access.
        if (!QFileInfo(QFileInfo(path).absolutePath()).isDir())
            throw Failure(ErrorNumber::PathNotFound);
        throw Failure(file.error() == QFileDevice::PermissionsError ? ErrorNumber::PermissionDenied
                                                                   : ErrorNumber::PathFileAccess);
    }
    // A short write or a failed flush removes the partial file, so a later call does not find it
    // and skip the write.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.close();
        file.remove();
        throw Failure(ErrorNumber::DiskFull);
    }
}

bool CopyFileBytes(int from, int to, qint64 size)
{
    // The kernel advances these offsets, not the descriptors' positions. Both start at 0 and move
    // together.
    loff_t in = 0, out = 0;
    while (in < size) {
        const ssize_t copied = ::copy_file_range(from, &in, to, &out, size_t(size - in), 0);
        // A successful call has already moved in and out forward.
        if (copied > 0)
            continue;
        if (copied == 0)
            return false; // the input shrank
        if (errno == EINTR)
            continue;
        // Only errors saying these two files cannot be copied by the kernel fall back to a plain
        // copy. Any other error fails.
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return false;
        // The plain copy resumes where the kernel stopped, 1 MiB at a time. Because out equals in,
        // each block is written at its own offset.
        QByteArray buffer(1 << 20, Qt::Uninitialized);
        while (in < size) {
            const ssize_t got = ::pread(from, buffer.data(), size_t(std::min<qint64>(buffer.size(), size - in)), in);
            if (got < 0 && errno == EINTR)
                continue;
            // End of file before `size` means the source shrank, and a read error fails the copy
            // too.
            if (got <= 0)
                return false;
            if (!WriteAllAt(to, buffer.constData(), got, in))
                return false;
            in += got;
        }
    }
    return true;
}
