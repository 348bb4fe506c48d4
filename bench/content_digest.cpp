// SPDX-License-Identifier: GPL-3.0-or-later
// What the digest of an input's bytes costs a result's record: a file of
// 256 MB and 200 files of 4 MB, all in the page cache as the encoder has just
// read them, digested (ContentDigest) and only read, the two interleaved
// over several rounds. Prints the medians per GB and per file; the last line
// is "ratio <digest / read>".
#include "core/media/SourceRecord.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace {
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

// Reads every byte, as the digest does, and nothing more.
void readAll(const QString &path)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    QByteArray block(1 << 20, Qt::Uninitialized);
    while (::read(descriptor, block.data(), size_t(block.size())) > 0) {
    }
    ::close(descriptor);
}

QString makeFile(const QString &path, qint64 bytes)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < block.size(); ++i)
        block[i] = char((i * 2654435761u) >> 13);
    for (qint64 written = 0; written < bytes; written += block.size())
        file.write(block.constData(), std::min<qint64>(block.size(), bytes - written));
    return path;
}

template <class Work>
double seconds(Work &&work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e9;
}
}

int main(int argc, char *argv[])
{
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    QTemporaryDir dir;
    const QString big = makeFile(dir.filePath(QStringLiteral("big")), 256LL << 20);
    QStringList small;
    for (int i = 0; i < 200; ++i)
        small << makeFile(dir.filePath(QStringLiteral("small%1").arg(i)), 4LL << 20);
    readAll(big); // into the page cache
    QList<double> digestBig, readBig, digestSmall, readSmall;
    for (int round = 0; round < rounds; ++round) {
        digestBig << seconds([&] { ContentDigestOf(big); });
        readBig << seconds([&] { readAll(big); });
        digestSmall << seconds([&] { for (const QString &file : small) ContentDigestOf(file); });
        readSmall << seconds([&] { for (const QString &file : small) readAll(file); });
    }
    std::printf("digest %.2f s per GB, read %.2f s per GB\n", median(digestBig) * 4, median(readBig) * 4);
    std::printf("digest %.1f ms per 4 MB file, read %.1f ms per 4 MB file\n", median(digestSmall) * 1000 / small.size(),
                median(readSmall) * 1000 / small.size());
    std::printf("ratio %.1f\n", median(digestBig) / std::max(1e-9, median(readBig)));
    return 0;
}
