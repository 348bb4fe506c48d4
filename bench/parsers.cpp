// SPDX-License-Identifier: GPL-3.0-or-later
// What the contained readers cost and save. Prints, as medians of
// interleaved rounds:
//  - MediaInfo's time for inputs of 10,000 to 100,000 tag fields, opened as
//    a file the way the program used to (stopped past a minute) and as the
//    program reads them now (ProbeInput: contained, tags read as padding);
//  - a fork per file: RunContained of nothing, and ReadSourceRecord per
//    result over a folder of results, as a folder walk meets them.
//  - MediaInfo's peak memory for an MP3 with a 50 MB picture in its tag
//    (the "picture" part only).
// Usage: bench_parsers [work folder] [tags|records|picture]
#include "core/media/MediaInfo.h"
#include "core/media/SourceRecord.h"
#include "core/media/Tags.h"
#include "core/system/Contained.h"
#include "support/HostileFiles.h"
#include "support/TestFiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

#include <sys/resource.h>

namespace {
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// MediaInfo as the program used to ask it: the file opened by name, in
// this process, with nothing to stop it.
double plainOpenSeconds(LoadedLibrary &library, const QString &path)
{
    using New = void *(*)();
    using Open = size_t (*)(void *, const wchar_t *);
    using Option = const wchar_t *(*)(void *, const wchar_t *, const wchar_t *);
    using Handle = void (*)(void *);
    const auto make = reinterpret_cast<New>(library.resolve("MediaInfo_New"));
    const auto open = reinterpret_cast<Open>(library.resolve("MediaInfo_Open"));
    const auto option = reinterpret_cast<Option>(library.resolve("MediaInfo_Option"));
    const auto remove = reinterpret_cast<Handle>(library.resolve("MediaInfo_Delete"));
    // Past a minute it counts as a stall: run in a child that is killed then.
    ContainedLimits limits;
    limits.wallSeconds = 60;
    QElapsedTimer clock;
    clock.start();
    const ContainedResult result = RunContained([&] {
        void *handle = make();
        option(handle, L"ParseSpeed", L"0");
        open(handle, path.toStdWString().c_str());
        remove(handle);
        return QByteArray(1, '1');
    }, limits);
    return result.answered() ? clock.elapsed() / 1000.0 : -1;
}
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir temp;
    const QString work = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temp.path();
    const QString plain = work + QStringLiteral("/plain.mp3");
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("/usr/bin/ffmpeg"), {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                                     "sine=duration=1", "-y", plain});
    ffmpeg.waitForFinished(60000);
    const QByteArray audio = contents(plain);
    const QString part = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    const MediaInfoLibrary mediaInfo;
    LoadedLibrary library(QStringLiteral("mediainfo"), 0);
    if (part == QLatin1String("picture")) {
        // The peak of the largest child so far is all the system keeps: the
        // program's way runs first, in a process that ran no other.
        const QString input = work + QStringLiteral("/picture.mp3");
        QByteArray jpeg(50 * 1024 * 1024, '\x5a');
        jpeg.replace(0, 4, "\xff\xd8\xff\xe0");
        WriteTestFile(input, Id3Tag(Id3Frame("APIC", QByteArray("\0image/jpeg\0\x03\0", 14) + jpeg)) + audio);
        jpeg.clear();
        const auto peakMb = [] {
            rusage usage{};
            ::getrusage(RUSAGE_CHILDREN, &usage);
            return usage.ru_maxrss / 1024.0;
        };
        ProbeInput(mediaInfo, input);
        const double ours = peakMb();
        plainOpenSeconds(library, input);
        std::printf("MP3 with a 50 MB picture in its ID3v2 tag: MediaInfo's peak (MB) as ProbeInput reads it %.0f, "
                    "opened by name %.0f\n", ours, peakMb());
        return 0;
    }
    for (bool tags = part != QLatin1String("records"); tags; tags = false) {
    std::printf("MP3 with N ID3 user text fields: seconds to read (-1: stopped after 60 s)\n");
    std::printf("%8s %12s %12s\n", "fields", "file open", "ProbeInput");
    for (int fields : {10000, 20000, 40000, 100000}) {
        const QString input = work + QStringLiteral("/many%1.mp3").arg(fields);
        WriteTestFile(input, Id3Tag(ManyId3Fields(fields)) + audio);
        QList<double> before, after;
        const int rounds = fields > 20000 ? 1 : 3;
        for (int round = 0; round < rounds; ++round) {
            before << plainOpenSeconds(library, input);
            QElapsedTimer clock;
            clock.start();
            ProbeInput(mediaInfo, input);
            after << clock.elapsed() / 1000.0;
        }
        std::printf("%8d %12.2f %12.2f\n", fields, median(before), median(after));
        std::fflush(stdout);
    }
    }
    if (part == QLatin1String("tags"))
        return 0;

    // A folder of small results, each with its record.
    const QString result = work + QStringLiteral("/result.m4a");
    ffmpeg.start(QStringLiteral("/usr/bin/ffmpeg"), {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                                     "sine=duration=0.1", "-c:a", "aac", "-y", result});
    ffmpeg.waitForFinished(60000);
    SourceRecord record;
    record.name = QStringLiteral("a.wav");
    record.size = 1;
    record.modifiedNs = 1;
    WriteSourceRecord(result, record);
    constexpr int files = 2000;
    QStringList results;
    for (int i = 0; i < files; ++i) {
        results << work + QStringLiteral("/results/%1.m4a").arg(i);
        WriteTestFile(results.last(), contents(result));
    }
    QList<double> forks, reads;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < files; ++i)
            RunContained([] { return QByteArray(1, '1'); });
        forks << clock.nsecsElapsed() / 1000.0 / files;
        clock.restart();
        for (const QString &path : std::as_const(results))
            ReadSourceRecord(path);
        reads << clock.nsecsElapsed() / 1000.0 / files;
    }
    std::printf("\nper file over %d files (microseconds): a contained call of nothing %.0f, ReadSourceRecord %.0f\n",
                files, median(forks), median(reads));
    return 0;
}
