// SPDX-License-Identifier: GPL-3.0-or-later
// What knowing a file by its audio costs on a FLAC library: a mirror must
// tell a renamed or retagged file from another one. Three ways, per file,
// interleaved over rounds with the files in the page cache:
//   header   the MD5 of the decoded samples that FLAC keeps in its stream
//            header (UntaggedSpanOf), which the program takes
//   bytes    the digests of all the bytes and of those the tags leave alone,
//            in one reading (ContentDigest), as for any other format
//   decode   Debian's ffmpeg decoding the file to an MD5 of its samples
// Prints the medians per file and per GB.
// Usage: build/bench_audio_digest [folder] [files] [seconds] [rounds]
#include "core/media/SourceRecord.h"
#include "core/media/TagRegions.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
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

template <typename Step>
double secondsFor(const QStringList &files, Step step)
{
    QElapsedTimer timer;
    timer.start();
    for (const QString &file : files)
        step(file);
    return double(timer.nsecsElapsed()) / 1e9;
}
}

int main(int argc, char *argv[])
{
    QTemporaryDir temporary;
    const QString folder = argc > 1 && argv[1][0] ? QString::fromLocal8Bit(argv[1]) : temporary.path();
    const int count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100;
    const int seconds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 60;
    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
    QDir().mkpath(folder);
    QStringList files;
    qint64 bytes = 0;
    for (int i = 0; i < count; ++i) {
        const QString file = QStringLiteral("%1/%2.flac").arg(folder).arg(i);
        // Noise as loud as music compresses about as little.
        if (!QFileInfo::exists(file)
            && QProcess::execute(QStringLiteral("sox"), {"-n", "-r", "44100", "-c", "2", "-b", "16", file, "synth",
                                                         QString::number(seconds), "pinknoise", "vol", "0.3"})
                   != 0) {
            std::fprintf(stderr, "sox could not make %s\n", qPrintable(file));
            return 1;
        }
        files << file;
        bytes += QFileInfo(file).size();
    }
    std::printf("%d FLAC files of %d s, %.0f MB in all\n", count, seconds, double(bytes) / 1e6);

    QList<double> header, whole, decode;
    for (int round = 1; round <= rounds; ++round) {
        header << secondsFor(files, [](const QString &file) {
            const int descriptor = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
            if (UntaggedSpanOf(descriptor).flacMd5.isEmpty())
                std::fprintf(stderr, "no MD5 in %s\n", qPrintable(file));
            ::close(descriptor);
        });
        whole << secondsFor(files, [](const QString &file) { ContentDigestOf(file); });
        decode << secondsFor(files, [](const QString &file) {
            QProcess::execute(QStringLiteral("/usr/bin/ffmpeg"),
                              {"-hide_banner", "-loglevel", "error", "-i", file, "-f", "md5", "-y", "/dev/null"});
        });
        std::printf("round %d: header %.4f s, bytes %.3f s, decode %.3f s\n", round, header.last(), whole.last(),
                    decode.last());
    }
    const double gigabytes = double(bytes) / 1e9;
    for (const auto &[name, times] : {std::pair{"header", header}, {"bytes", whole}, {"decode", decode}})
        std::printf("median %-6s %9.3f ms per file, %8.3f s per GB\n", name, median(times) * 1000 / count,
                    median(times) / gigabytes);
    std::printf("ratio bytes/header %.0f, decode/header %.0f\n", median(whole) / median(header),
                median(decode) / median(header));
    return 0;
}
