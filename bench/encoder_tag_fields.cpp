// SPDX-License-Identifier: GPL-3.0-or-later
// What an input's tag fields cost the encoder, and what reading a masked
// copy (MaskedInputForEncoder) saves. For MP3 inputs of 1,000 to 100,000
// ID3 user text fields prints, as medians of interleaved rounds: the
// encoder's time on the input itself (stopped past a limit), the time to
// make the masked copy, the encoder's time on the copy, and the ratio.
// Usage: bench_encoder_tag_fields [rounds] [limit seconds]
#include "core/encoding/ChildProcess.h"
#include "core/encoding/ConversionJob.h"
#include "core/encoding/Encoder.h"
#include "core/encoding/EncoderArguments.h"
#include "core/encoding/MaskedInput.h"
#include "support/HostileFiles.h"
#include "support/TestFiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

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

// Seconds the encoder took; -1 past the limit. The input may be a
// /proc/self/fd name: its descriptor goes to the encoder as the engine's do.
double encode(const QString &encoder, const QString &input, int inputDescriptor, const QString &output, int limitSeconds)
{
    const ConversionJob job{0, input, output, QStringLiteral("128k"), 1.0, 44100};
    ChildProcess child;
    QEventLoop loop;
    int result = -1;
    QObject::connect(&child, &ChildProcess::finished, &loop, [&](int code) {
        result = code;
        loop.quit();
    });
    QTimer::singleShot(limitSeconds * 1000, &loop, [&] {
        result = -1;
        loop.quit();
    });
    QElapsedTimer clock;
    clock.start();
    child.start(encoder, EncoderArguments(job, input, output), {inputDescriptor});
    loop.exec();
    if (child.isRunning()) {
        child.kill();
        return -1;
    }
    return result == 0 ? clock.elapsed() / 1000.0 : -2;
}

QString shown(double seconds, int limitSeconds)
{
    if (seconds == -1)
        return QStringLiteral("> %1").arg(limitSeconds);
    return seconds < 0 ? QStringLiteral("failed") : QString::number(seconds, 'f', 2);
}
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 3;
    const int limit = argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : 60;
    QTemporaryDir work;
    const QString plain = work.filePath(QStringLiteral("plain.mp3"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("/usr/bin/ffmpeg"), {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                                     "sine=duration=1", "-write_id3v2", "0", "-y", plain});
    ffmpeg.waitForFinished(60000);
    QFile plainFile(plain);
    plainFile.open(QIODevice::ReadOnly);
    const QByteArray audio = plainFile.readAll();
    const DeployedEncoder encoder(EncoderImageForThisSystem());
    const QString output = work.filePath(QStringLiteral("out.m4a"));

    std::printf("%8s  %14s  %10s  %14s  %8s\n", "fields", "input (s)", "copy (s)", "masked (s)", "ratio");
    for (const int fields : {1000, 4096, 20000, 100000}) {
        const QString input = work.filePath(QStringLiteral("fields-%1.mp3").arg(fields));
        WriteTestFile(input, Id3Tag(ManyId3Fields(fields, 4), 4) + audio);
        QList<double> plainTimes, copyTimes, maskedTimes;
        bool stalled = false, copied = false;
        for (int round = 0; round < rounds; ++round) {
            const int fd = ::open(QFile::encodeName(input).constData(), O_RDONLY | O_CLOEXEC);
            QElapsedTimer clock;
            clock.start();
            const std::unique_ptr<TemporaryOutput> copy = MaskedInputForEncoder(fd, output, nullptr);
            const double copySeconds = clock.nsecsElapsed() / 1e9;
            copied = copy != nullptr;
            // The order turns each round: neither side always runs on a
            // machine warmed by the other.
            const auto masked = [&] {
                return copy ? encode(encoder.program(), copy->encoderPath(), copy->descriptor(), output, limit) : -2;
            };
            const auto asIs = [&] { return stalled ? -1 : encode(encoder.program(), input, fd, output, limit); };
            double a = 0, b = 0;
            if (round % 2) {
                b = masked();
                a = asIs();
            } else {
                a = asIs();
                b = masked();
            }
            stalled = stalled || a == -1; // one stall is enough to know
            plainTimes << a;
            copyTimes << (copy ? copySeconds : 0);
            maskedTimes << b;
            ::close(fd);
        }
        const double a = median(plainTimes), b = median(maskedTimes);
        const QString ratio = a > 0 && b > 0 ? QString::number(a / b, 'f', 1) : a == -1 ? QStringLiteral("> %1").arg(limit / b, 0, 'f', 0) : QStringLiteral("-");
        std::printf("%8d  %14s  %10.3f  %14s  %8s\n", fields, qPrintable(shown(a, limit)), median(copyTimes),
                    qPrintable(!copied ? QStringLiteral("no copy") : shown(b, limit)), qPrintable(ratio));
        std::fflush(stdout);
    }
    return 0;
}
