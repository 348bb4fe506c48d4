// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Failure.h"
#include "core/files/FileWrites.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

class TestFileWrites : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Every byte arrives, however few each write takes: a socket takes a
    // few kilobytes at a time while its reader drains it.
    void writeAllTakesEveryByte()
    {
        // A Unix stream socket pair gives a descriptor whose writes take only part of a large
        // buffer; ends[0] is written here while the reader thread drains ends[1].
        int ends[2];
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        int size = 4096;
        // Shrinking the send buffer to 4096 bytes makes WriteAll loop through many partial writes
        // for the 3 MiB sent. The kernel may adjust the size, but it stays far below the total.
        QCOMPARE(::setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size), 0);
        QByteArray bytes(3 * 1024 * 1024, '\0');
        // The pattern i * 7 % 251 repeats only every 251 bytes. No chunk size here shares that
        // period, so a chunk that is lost, doubled or reordered changes what is received.
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i * 7 % 251);
        QByteArray received;
        std::thread reader([&] {
            char chunk[1000];
            // Reads stop at end of file, which comes only once ends[0] is closed, or at an error.
            for (ssize_t n; (n = ::read(ends[1], chunk, sizeof chunk)) > 0;)
                received.append(chunk, n);
        });
        // ends[0] must be closed before the join; otherwise the reader never sees end of file and
        // the join waits forever.
        const bool written = WriteAll(ends[0], bytes);
        ::close(ends[0]);
        reader.join();
        ::close(ends[1]);
        // The checks come after the join, so the thread no longer touches received.
        QVERIFY(written);
        QCOMPARE(received.size(), bytes.size());
        QVERIFY(received == bytes);
    }

    // A disk that takes nothing more fails the write with its reason.
    void writeAllOnAFullDisk()
    {
        // /dev/full opens like any device, but every write to it fails with ENOSPC.
        const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        // errno is cleared first, so the compare shows that WriteAll left the failed write's
        // reason in errno.
        errno = 0;
        QVERIFY(!WriteAll(fd, QByteArray(10000, 'x')));
        QCOMPARE(errno, ENOSPC);
        ::close(fd);
        // Nothing to write never touches the descriptor.
        QVERIFY(WriteAll(-1, QByteArray()));
    }

    void writeFileIfMissing()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("tool"));
        WriteFileIfMissing(QByteArray("abc"), file);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("abc"));
        f.close();
        // Every group and other read and write bit must be clear on the new file.
        QCOMPARE(QFile::permissions(file) & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup
                                             | QFileDevice::WriteOther),
                 QFileDevice::Permissions());

        // Never overwritten, longer or shorter.
        WriteFileIfMissing(QByteArray("longer content"), file);
        // Neither a longer nor a shorter text replaces or truncates the first content.
        WriteFileIfMissing(QByteArray("x"), file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("abc"));
    }

    void writeFileIfMissingFailures()
    {
        QTemporaryDir dir;
        try {
            // The parents are missing, so the call must throw a Failure numbered PathNotFound
            // rather than make them.
            WriteFileIfMissing(QByteArray("x"), dir.filePath(QStringLiteral("no/such/folder/tool")));
            // This line is reached only if nothing was thrown.
            QFAIL("no failure");
        } catch (const Failure &failure) {
            QCOMPARE(failure.number(), int(ErrorNumber::PathNotFound));
        }
    }
};

QTEST_GUILESS_MAIN(TestFileWrites)
#include "test_file_writes.moc"
