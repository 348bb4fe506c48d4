// SPDX-License-Identifier: GPL-3.0-or-later
// Damaged, cut-short and tiny inputs: a bad frame costs the frame, not the
// file, and is named; nothing that cannot be checked counts as converted.
#include "core/media/MediaInfo.h"
#include "core/encoding/ConversionEngine.h"
#include "core/encoding/Encoder.h"
#include "support/CommandLineProgram.h"
#include "support/ConvertFixture.h"
#include "support/DamagedFiles.h"
#include "support/WavWriter.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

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
        QTest::newRow("4 samples") << 4 << false;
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
