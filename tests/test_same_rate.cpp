// SPDX-License-Identifier: GPL-3.0-or-later
// The input's own rate: read from its audio, never above what the encoder
// makes use of; AAC audio copied as it is, without a generation lost.
#include "core/run/ConversionBatch.h"
#include "support/CommandLineProgram.h"
#include "support/ConvertFixture.h"
#include "support/WavWriter.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QtTest>

namespace {
bool Debian(const QString &program, const QStringList &arguments)
{
    return QProcess::execute(program, QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")}
                                          + arguments)
        == 0;
}

// A test input made with Debian's ffmpeg from a tone: "song.m4a", "song.mp4",
// "song.aac" (ADTS), "song.mp3", "song.flac", "cover.flac" (one second
// and a 5 MB picture), "song.wav".
bool MakeInput(const QString &folder, const QString &name)
{
    const QString path = folder + QLatin1Char('/') + name;
    if (name.endsWith(QLatin1String(".wav")))
        return WriteWav(path, {44100, 2, 16, false, false, 3.0});
    const QStringList tone{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                           QStringLiteral("sine=f=440:d=3.3")};
    if (name == QLatin1String("cover.flac")) {
        // Noise does not compress: the picture stays 5 MB, and over one
        // second the file's rate passes 32,767 kbit/s.
        const QString picture = folder + QStringLiteral("/cover.png");
        return Debian(QStringLiteral("ffmpeg"), {"-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "1300x1300", "-i",
                                                 "/dev/urandom", "-frames:v", "1", picture})
            && Debian(QStringLiteral("ffmpeg"), QStringList{"-f", "lavfi", "-i", "sine=f=440:d=1", "-i", picture, "-map", "0", "-map", "1", "-c:a", "flac",
                                                                     "-c:v", "copy", "-disposition:v", "attached_pic", path});
    }
    if (name == QLatin1String("vbr.mp3"))
        return Debian(QStringLiteral("ffmpeg"),
                      {"-f", "lavfi", "-i",
                       "aevalsrc=if(lt(t\\,4)\\,0\\,0.5*sin(440*2*PI*t)+0.3*(random(0)-0.5)):d=20:s=44100", "-ac", "2",
                       "-c:a", "libmp3lame", "-q:a", "2", "-write_xing", "0", path});
    const QString codec = name.endsWith(QLatin1String(".mp3"))    ? QStringLiteral("libmp3lame")
                        : name.endsWith(QLatin1String(".flac")) ? QStringLiteral("flac")
                                                                : QStringLiteral("aac");
    return Debian(QStringLiteral("ffmpeg"), tone + QStringList{"-c:a", codec, "-b:a", "160k", path});
}

QByteArray ProbeText(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("ffprobe"), QStringList{QStringLiteral("-v"), QStringLiteral("error")} + arguments);
    process.waitForFinished(60000);
    return process.readAllStandardOutput().trimmed();
}

// The audio packets' payloads, without ADTS headers: what a copy keeps.
QByteArray Payloads(const QString &path)
{
    QProcess process;
    process.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", path, "-map", "0:a:0", "-c", "copy", "-bsf:a",
                                             "aac_adtstoasc", "-f", "data", "-"});
    process.waitForFinished(60000);
    return process.readAllStandardOutput();
}

QString EditListSamples(const QString &path)
{
    return QString::fromLatin1(
        ProbeText({QStringLiteral("-show_entries"), QStringLiteral("stream=duration_ts"), QStringLiteral("-of"),
                   QStringLiteral("csv=p=0"), path}));
}
}

class TestSameRate : public QObject {
    Q_OBJECT

    PrivateTemp temp_;

private Q_SLOTS:
    // The plan with the input's own rate: the audio's rate, at most 320
    // kbit/s, and AAC copied. A file whose cover makes its overall rate
    // enormous keeps its audio's rate.
    void plan_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("copied");
        QTest::addColumn<int>("lowestKbps");
        QTest::addColumn<int>("highestKbps");
        QTest::newRow("WAV: far above 320") << "song.wav" << false << 320 << 320;
        QTest::newRow("FLAC of a tone") << "song.flac" << false << 20 << 319;
        QTest::newRow("FLAC with a 5 MB cover") << "cover.flac" << false << 20 << 319;
        QTest::newRow("MP3 at 160k") << "song.mp3" << false << 150 << 170;
        // About 91 kbit/s on average; its first frames, silence, 32.
        QTest::newRow("VBR MP3 without a Xing header, silence first") << "vbr.mp3" << false << 80 << 100;
        QTest::newRow("M4A") << "song.m4a" << true << 0 << 320;
        QTest::newRow("MP4") << "song.mp4" << true << 0 << 320;
        QTest::newRow("ADTS") << "song.aac" << true << 0 << 320;
    }
    void plan()
    {
        QFETCH(QString, name);
        QFETCH(bool, copied);
        QFETCH(int, lowestKbps);
        QFETCH(int, highestKbps);
        QTemporaryDir dir;
        QVERIFY(MakeInput(dir.path(), name));
        ConversionBatch batch({});
        QList<ConversionJob> jobs;
        bool ended = false;
        connect(&batch, &ConversionBatch::planned, [&](const QList<ConversionJob> &planned) { jobs = planned; });
        connect(&batch, &ConversionBatch::finished, [&](const BatchSummary &) { ended = true; });
        BatchChoices choices;
        choices.paths = {dir.filePath(name)};
        choices.besideInput = false; // an M4A's result would take its name
        choices.outputFolder = dir.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(choices.outputFolder));
        choices.inputsOwnRate = true;
        choices.constantKbps = [] { return std::optional<qint16>(8); }; // the fallback, recognisable
        batch.start(choices);
        QTRY_VERIFY_WITH_TIMEOUT(ended, 120000);
        QCOMPARE(jobs.size(), 1);
        QVERIFY2(jobs[0].runs(), qPrintable(jobs[0].skipReason));
        QCOMPARE(jobs[0].copyAudio, copied);
        const int kbps = jobs[0].rate.chopped(1).toInt();
        QVERIFY2(jobs[0].rate.endsWith(QLatin1Char('k')) && kbps >= lowestKbps && kbps <= highestKbps,
                 qPrintable(jobs[0].rate));
    }

    // With the input's own rate an AAC input's audio goes into the result
    // byte for byte, an M4A's edit list with it; ADTS frames become MPEG-4
    // ones. With a constant rate it is encoded again.
    void aacCopiedAsItIs_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<bool>("same");
        QTest::newRow("M4A, its own rate") << "song.m4a" << "same" << true;
        QTest::newRow("ADTS, its own rate") << "song.aac" << "same" << true;
        QTest::newRow("M4A, 96 kbit/s") << "song.m4a" << "96" << false;
    }
    void aacCopiedAsItIs()
    {
        QFETCH(QString, name);
        QFETCH(QString, rate);
        QFETCH(bool, same);
        QTemporaryDir dir;
        QVERIFY(MakeInput(dir.path(), name));
        const QString input = dir.filePath(name);
        const QString out = dir.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        const Outcome outcome = tunemill({QStringLiteral("--convert"), QStringLiteral("--rate"), rate,
                                          QStringLiteral("--out"), out, input},
                                         dir.path());
        QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.err));
        const QString result = out + QStringLiteral("/song.m4a");
        QCOMPARE(ReadM4a(result).codec, QStringLiteral("AAC"));
        const QByteArray before = Payloads(input);
        QVERIFY(!before.isEmpty());
        QCOMPARE(Payloads(result) == before, same);
        if (same && name.endsWith(QLatin1String(".m4a")))
            QCOMPARE(EditListSamples(result), EditListSamples(input));
    }
};

QTEST_GUILESS_MAIN(TestSameRate)
#include "test_same_rate.moc"
