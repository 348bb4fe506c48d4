// SPDX-License-Identifier: GPL-3.0-or-later
// Damaged, cut-short and tiny inputs: a bad frame costs the frame, not the
// file, and is named; nothing that cannot be checked counts as converted.
#include "core/media/MediaInfo.h"
#include "core/encoding/ChildProcess.h"
#include "core/encoding/ConversionEngine.h"
#include "core/encoding/Encoder.h"
#include "core/system/Contained.h"
#include "support/CommandLineProgram.h"
#include "support/ConvertFixture.h"
#include "support/DamagedFiles.h"
#include "support/TestFiles.h"
#include "support/WavWriter.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <sys/resource.h>

namespace {
// The time in a note: "near 0:42" -> 42; -1 without one.
double NoteSeconds(const QString &note, const QString &words)
{
    const QRegularExpressionMatch m = QRegularExpression(words + QStringLiteral(" (\\d+):(\\d\\d)")).match(note);
    return m.hasMatch() ? m.captured(1).toInt() * 60 + m.captured(2).toInt() : -1;
}

// A WAV file of exactly `samples` stereo samples of a tone.
bool WriteSamples(const QString &path, int samples)
{
    return WriteWav(path, {44100, 2, 16, false, false, samples / 44100.0});
}

QString EditListSamples(const QString &m4a)
{
    return ProbeEntry(m4a, QStringLiteral("stream=duration_ts"));
}
}

class TestDamagedInputs : public QObject {
    Q_OBJECT

    PrivateTemp temp_;

    // The engine's outcome for one input.
    static JobOutcome convert(const QString &input, const QString &output, double seconds, int sampleRate)
    {
        const DeployedEncoder encoder(EncoderImageForThisSystem());
        const MediaInfoLibrary mediaInfo;
        ConversionEngine engine(encoder.program(), &mediaInfo, 1);
        JobOutcome outcome;
        bool ended = false;
        connect(&engine, &ConversionEngine::jobFinished, [&](int, const JobOutcome &o) { outcome = o; });
        connect(&engine, &ConversionEngine::finished, [&](bool) { ended = true; });
        ConversionJob job{0, input, output, QStringLiteral("128k"), seconds, sampleRate};
        engine.start({job});
        QDeadlineTimer deadline(180000);
        while (!ended && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return outcome;
    }

private Q_SLOTS:
    // A frame that does not decode is skipped and named near where it was;
    // a file cut short converts up to its cut and says where it ends. Both
    // results hold the audio the encoder read, and count as converted.
    void damagedInputConvertsWithANote_data()
    {
        QTest::addColumn<QString>("damage"); // "zeros" or "cut"
        QTest::addColumn<double>("at");
        QTest::addColumn<QString>("words");
        QTest::newRow("eight zero bytes at 0:42") << "zeros" << 42.0 << "the input is damaged near";
        QTest::newRow("eight zero bytes at 0:05") << "zeros" << 5.0 << "the input is damaged near";
        QTest::newRow("cut short at 0:16") << "cut" << 16.0 << "the input ends early at";
    }
    void damagedInputConvertsWithANote()
    {
        QFETCH(QString, damage);
        QFETCH(double, at);
        QFETCH(QString, words);
        QTemporaryDir dir;
        const QString input = dir.filePath(QStringLiteral("song.flac"));
        QVERIFY(MakeFlac(input));
        const MediaInfoLibrary mediaInfo;
        const InputFacts planned = ProbeInput(mediaInfo, input); // before the damage, as a plan may have read it
        const double frame = damage == QLatin1String("cut") ? Cut(input, at) : Damage(input, at);
        QVERIFY(frame >= 0);
        const QString output = dir.filePath(QStringLiteral("song.m4a"));
        const JobOutcome outcome = convert(input, output, planned.seconds, planned.sampleRate);
        QVERIFY2(outcome.converted, qPrintable(outcome.reason));
        QVERIFY2(outcome.note.startsWith(words), qPrintable(outcome.note));
        if (damage == QLatin1String("zeros"))
            QVERIFY2(outcome.note.endsWith(QLatin1String(", 1 part skipped")), qPrintable(outcome.note));
        // The position is the encoder's last report before the error: a
        // fraction of a second early; whole seconds, rounded.
        const double shown = NoteSeconds(outcome.note, words);
        QVERIFY2(std::abs(shown - frame) <= 2, qPrintable(QStringLiteral("%1 for a frame at %2").arg(outcome.note).arg(frame)));
        const M4aFacts result = ReadM4a(output);
        QCOMPARE(result.codec, QStringLiteral("AAC"));
        if (damage == QLatin1String("cut"))
            QVERIFY(std::abs(result.durationMs / 1000 - frame) < 0.2);
        else
            QVERIFY(std::abs(result.durationMs / 1000 - 60) < 0.1);
    }

    // A whole file without damage has no note.
    void soundInputHasNoNote()
    {
        QTemporaryDir dir;
        const QString input = dir.filePath(QStringLiteral("song.flac"));
        QVERIFY(MakeFlac(input, 20));
        const JobOutcome outcome = convert(input, dir.filePath(QStringLiteral("song.m4a")), 20, 44100);
        QVERIFY(outcome.converted);
        QCOMPARE(outcome.note, QString());
    }

    // An input of a few samples is either converted to a result whose edit
    // list names exactly its samples, or refused as too short when its
    // result is too short for MediaInfo to give a length: never a result
    // that holds something else.
    void tinyInputs_data()
    {
        QTest::addColumn<int>("samples");
        QTest::addColumn<bool>("converted");
        QTest::newRow("4 samples") << 4 << true;
        QTest::newRow("10 samples") << 10 << true;
        QTest::newRow("25 samples") << 25 << true;
        QTest::newRow("1023 samples") << 1023 << true;
        QTest::newRow("1025 samples") << 1025 << true;
    }
    void tinyInputs()
    {
        QFETCH(int, samples);
        QFETCH(bool, converted);
        QTemporaryDir dir;
        const QString input = dir.filePath(QStringLiteral("tiny.wav"));
        QVERIFY(WriteSamples(input, samples));
        const QString output = dir.filePath(QStringLiteral("tiny.m4a"));
        const JobOutcome outcome = convert(input, output, WavHeaderLength(input).seconds, 44100);
        QCOMPARE(outcome.converted, converted);
        if (converted) {
            QCOMPARE(EditListSamples(output), QString::number(samples));
            QCOMPARE(outcome.note, QString());
        } else {
            QCOMPARE(outcome.reason, QStringLiteral("the file is too short to encode"));
            QVERIFY(!QFile::exists(output));
        }
    }

    // Inputs whose audio the encoder cannot read at all fail with words a
    // person understands, from the engine and on the command line: FLAC
    // files whose header runs past the file's end or that end inside it, a
    // WAV of a codec no one knows, a file without audio.
    void unreadableInputsSayWhy_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("damage");  // "block <n>": its length past the end; "cut <bytes>"
        QTest::addColumn<QString>("reason");
        const QString header = QStringLiteral("the file is damaged: its header runs past its end");
        const QString noAudio = QStringLiteral("the file has no audio the encoder can read");
        QTest::newRow("FLAC, its first header block past the end") << "sox.flac" << "block 0" << header;
        QTest::newRow("FLAC, its last header block past the end") << "sox.flac" << "block 1" << header;
        QTest::newRow("FLAC cut inside its header") << "sox.flac" << "cut 60" << header;
        QTest::newRow("FLAC cut inside its padding") << "ffmpeg.flac" << "cut 200" << "the file ends before its audio does";
        QTest::newRow("FLAC cut inside its first frame") << "sox.flac" << "cut 200" << noAudio;
        QTest::newRow("WAV of an unknown codec") << "unknown.wav" << "" << noAudio;
        QTest::newRow("no audio stream") << "picture.mka" << "" << "the file holds no audio";
        // The resampler would take 1.5 GB for it.
        QTest::newRow("WAV of a billion samples a second") << "rate.wav" << "" << ContainedFailureReason(ContainedEnd::OutOfMemory);
    }
    void unreadableInputsSayWhy()
    {
        QFETCH(QString, name);
        QFETCH(QString, damage);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString input = dir.filePath(name);
        if (name == QLatin1String("sox.flac")) {
            QVERIFY(MakeFlac(input, 3));
        } else if (name == QLatin1String("ffmpeg.flac")) { // with a padding block
            QCOMPARE(RunForOutput(QStringLiteral("/usr/bin/ffmpeg"),
                                  {"-v", "error", "-f", "lavfi", "-i", "sine=duration=3", "-c:a", "flac", "-y", input}),
                     QString());
        } else if (name.endsWith(QLatin1String(".wav"))) {
            QVERIFY(WriteSamples(input, 44100));
        } else {
            QCOMPARE(RunForOutput(QStringLiteral("/usr/bin/ffmpeg"),
                                  {"-v", "error", "-f", "lavfi", "-i", "color=c=red:s=32x32:d=1", "-c:v", "ffv1", "-f",
                                   "matroska", "-y", input}),
                     QString());
        }
        QFile made(input);
        QVERIFY(made.open(QIODevice::ReadOnly));
        QByteArray bytes = made.readAll();
        made.close();
        if (name == QLatin1String("unknown.wav")) {
            bytes[20] = char(0x34); // the format tag: no codec has it
            bytes[21] = char(0x12);
        } else if (name == QLatin1String("rate.wav")) {
            qToLittleEndian<quint32>(1073785924, bytes.data() + 24);
        } else if (damage.startsWith(QLatin1String("cut "))) {
            bytes.truncate(damage.mid(4).toInt());
        } else if (damage.startsWith(QLatin1String("block "))) {
            // "fLaC", then blocks of a 4-byte header: last-block flag and
            // kind, then a 24-bit length.
            qsizetype block = 4;
            for (int n = damage.mid(6).toInt(); n > 0; --n)
                block += 4 + ((uchar(bytes[block + 1]) << 16) | (uchar(bytes[block + 2]) << 8) | uchar(bytes[block + 3]));
            const qsizetype past = bytes.size() + 1000;
            bytes[block + 1] = char(past >> 16);
            bytes[block + 2] = char(past >> 8);
            bytes[block + 3] = char(past);
        }
        WriteTestFile(input, bytes);
        const JobOutcome outcome = convert(input, dir.filePath(QStringLiteral("out.m4a")), 0, 0);
        QVERIFY(!outcome.converted);
        QCOMPARE(outcome.reason, reason);
        const Outcome run = tunemill({QStringLiteral("--convert"), input}, dir.path());
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(input + QStringLiteral(": ") + reason), qPrintable(run.err));
        // No encoder, nor anything else the program ran, went past its bound.
        rusage children{};
        QVERIFY(::getrusage(RUSAGE_CHILDREN, &children) == 0);
        QVERIFY2(children.ru_maxrss < EncoderMemoryBytes / 1024, qPrintable(QString::number(children.ru_maxrss)));
    }

    // The notes on the command line: on the file's line and in the summary,
    // and a run of damaged inputs still ends with 0.
    void commandLineNamesTheDamage()
    {
        QTemporaryDir dir;
        const QString damaged = dir.filePath(QStringLiteral("damaged.flac"));
        const QString cut = dir.filePath(QStringLiteral("cut.flac"));
        QVERIFY(MakeFlac(damaged));
        QVERIFY(MakeFlac(cut));
        QVERIFY(Damage(damaged, 42) >= 0);
        QVERIFY(Cut(cut, 16) >= 0);
        const Outcome outcome = tunemill({QStringLiteral("--convert"), damaged, cut}, dir.path());
        QCOMPARE(outcome.exitCode, 0);
        const QStringList lines = outcome.err.split(QLatin1Char('\n'));
        const auto lineOf = [&](const QString &input) {
            for (const QString &line : lines)
                if (line.contains(QStringLiteral("converted: ") + input))
                    return line;
            return QString();
        };
        QVERIFY2(lineOf(damaged).contains(QRegularExpression(QStringLiteral("; the input is damaged near 0:4[0-4], 1 part skipped$"))),
                 qPrintable(outcome.err));
        QVERIFY2(lineOf(cut).contains(QRegularExpression(QStringLiteral("; the input ends early at 0:1[4-8]$"))),
                 qPrintable(outcome.err));
        QVERIFY2(outcome.err.contains(QStringLiteral("Converted 2 of 2 files")), qPrintable(outcome.err));
        QVERIFY2(outcome.err.contains(QStringLiteral("Converted from damaged inputs:\n  ") + damaged
                                      + QStringLiteral(": the input is damaged near")),
                 qPrintable(outcome.err));
        QVERIFY(!outcome.err.contains(QStringLiteral(" @ ")) && !outcome.err.contains(QStringLiteral("0x")));
    }
};

QTEST_GUILESS_MAIN(TestDamagedInputs)
#include "test_damaged_inputs.moc"
