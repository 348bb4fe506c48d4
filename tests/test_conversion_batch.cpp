// SPDX-License-Identifier: GPL-3.0-or-later
// One run from the inputs to the summary, without a window: stops in every
// phase, one end per run, and the summary of a mixed batch.
#include "core/run/ConversionBatch.h"
#include "support/ConvertFixture.h"
#include "support/WavWriter.h"

#include <QDirIterator>
#include <QProcess>
#include <QtTest>

#include <sys/stat.h>

namespace {
// Everything a batch reported.
struct BatchRecord {
    // Every finished signal is appended, so the tests can check that a run ended exactly once.
    QList<BatchSummary> summaries;
    // A list per row, so a row reported twice shows up as a size above one.
    QMap<int, QList<JobOutcome>> outcomes; // by row
    QList<BatchStep> failedSteps;
    QList<int> started;

    // The connections are made here, so a record must be built before start() or it misses early
    // signals.
    explicit BatchRecord(ConversionBatch &batch)
    {
        QObject::connect(&batch, &ConversionBatch::finished, &batch,
                         [this](const BatchSummary &summary) { summaries << summary; });
        QObject::connect(&batch, &ConversionBatch::rowFinished, &batch,
                         [this](int row, const JobOutcome &outcome) { outcomes[row] << outcome; });
        QObject::connect(&batch, &ConversionBatch::stepFailed, &batch,
                         [this](BatchStep step, const Failure &) { failedSteps << step; });
        QObject::connect(&batch, &ConversionBatch::rowStarted, &batch, [this](int row) { started << row; });
    }
    // Pumps the event loop in slices of up to 50 ms until a summary arrives or the deadline
    // (120000 ms by default) passes; false means the run never ended.
    bool waitForEnd(int ms = 120000) const
    {
        QDeadlineTimer deadline(ms);
        while (summaries.isEmpty() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return !summaries.isEmpty();
    }
};

// Walks every depth and takes hidden files too, so leftovers inside dot-folders are found.
QStringList filesBelow(const QString &folder, const QString &pattern)
{
    QStringList found;
    QDirIterator it(folder, {pattern}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

// Counts directories at every depth, without . and .., so a folder made after a stop changes the
// count.
int foldersBelow(const QString &folder)
{
    int count = 0;
    QDirIterator it(folder, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}
}

// Lets BatchPhase be a test column and be fetched with QFETCH.
Q_DECLARE_METATYPE(BatchPhase)

class TestConversionBatch : public QObject {
    Q_OBJECT

    PrivateTemp temp_; // the encoder's folder is made here

private Q_SLOTS:
    // A stop or an abort acts at the next file or folder in every phase:
    // nothing is found, planned, made or started after it, and the run ends
    // exactly once.
    void stopInEveryPhase_data()
    {
        QTest::addColumn<BatchPhase>("phase");
        QTest::addColumn<bool>("abort");
        // Each phase yields two rows, a stop and an abort, eight in all.
        const std::pair<const char *, BatchPhase> phases[] = {{"finding", BatchPhase::Finding},
                                                              {"planning", BatchPhase::Planning},
                                                              {"making folders", BatchPhase::Preparing},
                                                              {"encoding", BatchPhase::Encoding}};
        for (const auto &[name, phase] : phases) {
            QTest::addRow("stop while %s", name) << phase << false;
            QTest::addRow("abort while %s", name) << phase << true;
        }
    }

    void stopInEveryPhase()
    {
        QFETCH(BatchPhase, phase);
        QFETCH(bool, abort);
        QTemporaryDir dir;
        const QString in = dir.filePath(QStringLiteral("Music"));
        const QString out = dir.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        const QByteArray wav = WavBytes({8000, 1, 16, false, false, 0.05});
        const QByteArray longWav = WavBytes({44100, 2, 16, false, false, 120.0});
        // 40 folders of 3 files give 120 inputs named d00/f0.wav to d39/f2.wav; folder 0 holds 120
        // s stereo WAVs, so encoding lasts long enough to be caught in the Encoding phase.
        for (int folder = 0; folder < 40; ++folder)
            for (int file = 0; file < 3; ++file)
                WriteTestFile(in + QStringLiteral("/d%1/f%2.wav").arg(folder, 2, 10, QLatin1Char('0')).arg(file),
                              folder == 0 ? longWav : wav);

        // The pump lambda is handed to the constructor before the batch exists, so it reaches the
        // batch through this pointer, set just after construction.
        ConversionBatch *batchPointer = nullptr;
        bool stopped = false;
        int pumpsAfterStop = 0;
        int foldersAtStop = 0;
        bool endedWithinAbort = false;
        // Acts once, and only while the batch is in the row's phase; the folder count at that
        // moment is the baseline for "nothing made after the stop".
        auto stopIfThere = [&] {
            if (stopped || batchPointer->phase() != phase)
                return;
            stopped = true;
            foldersAtStop = foldersBelow(out);
            if (abort) {
                batchPointer->abort();
                // Taken right after abort() returns, to check that an abort while encoding
                // finishes the run synchronously.
                endedWithinAbort = batchPointer->phase() == BatchPhase::Finished;
            } else {
                batchPointer->stop();
            }
        };
        // Each call of the pump after the stop is counted, to measure how soon the batch stops
        // working; each call also lets stopIfThere act in the phase the batch is in then.
        ConversionBatch batch({{}, QStringLiteral("mediainfo"), EventPump([&] {
                                   if (stopped)
                                       ++pumpsAfterStop;
                                   stopIfThere();
                               }, 0)});
        batchPointer = &batch;
        BatchRecord record(batch);
        // Also checked when a row starts, so the stop can land in the Encoding phase.
        connect(&batch, &ConversionBatch::rowStarted, &batch, stopIfThere);

        BatchChoices choices;
        choices.paths = {in};
        choices.walkFolders = true;
        choices.besideInput = false;
        choices.outputFolder = out;
        choices.keepFolders = true;
        choices.inputsOwnRate = false;
        choices.constantKbps = [] { return std::optional<qint16>(64); };
        // Two rows at a time, so a stop in the Encoding phase meets more than one running row.
        choices.jobs = 2;
        batch.start(choices);
        QVERIFY(record.waitForEnd());

        QVERIFY(stopped);
        QCOMPARE(record.summaries.size(), 1);
        QVERIFY(record.summaries[0].stopped);
        // Only an abort while encoding is required to end the run before abort() returns.
        if (abort && phase == BatchPhase::Encoding)
            QVERIFY2(endedWithinAbort, "an abort while encoding ends the run before it returns");
        // Before encoding, a stop allows at most one more pump, no row start, no new folder and no
        // file at all in the output.
        if (phase != BatchPhase::Encoding) {
            QVERIFY2(pumpsAfterStop <= 1, qPrintable(QString::number(pumpsAfterStop)));
            QVERIFY(record.started.isEmpty());
            QCOMPARE(foldersBelow(out), foldersAtStop);
            QCOMPARE(filesBelow(out, QStringLiteral("*")), QStringList());
        }
        // Each row that was reported at all was reported exactly once, even after a stop.
        for (const QList<JobOutcome> &outcomes : std::as_const(record.outcomes))
            QCOMPARE(outcomes.size(), 1);
        // Retried, because the encoder's folder may be removed only after the summary.
        QTRY_COMPARE(Entries(temp_.dir.path()), QStringList()); // the encoder's folder is gone
        // The batch's .tunemill-* working folders below the output must all be gone.
        QDirIterator working(out, {QStringLiteral(".tunemill-*")}, QDir::AllEntries | QDir::Hidden,
                             QDirIterator::Subdirectories);
        QVERIFY2(!working.hasNext(), "an encoder's private folder was left");
        // Any result that was finished before the stop must still be a real AAC file.
        for (const QString &result : filesBelow(out, QStringLiteral("*.m4a")))
            QCOMPARE(ReadM4a(result).codec, QStringLiteral("AAC"));
    }

    // The result's edit list says to the sample which samples are the
    // input's, whether the plan read the length from a WAV header or from
    // MediaInfo, also for lengths that are no multiple of an AAC frame.
    void editListCountsInputSamples_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("samples");
        // With ownRate set, MediaInfo reads every input, so the FLAC rows take the length from
        // MediaInfo and the WAV rows take it from the header.
        QTest::addColumn<bool>("ownRate"); // MediaInfo reads every input
        // Taking an AAC frame as 1024 samples: 40518 / 1024 is about 39.6 frames, 96001 is one
        // sample past two seconds at 48 kHz, 1000 is less than one frame, and 5120 is exactly 5
        // frames.
        QTest::newRow("WAV, 44.1 kHz, not a whole frame") << "a.wav" << 44100 << 40518 << false;
        QTest::newRow("WAV, 48 kHz, one past a second") << "b.wav" << 48000 << 96001 << false;
        QTest::newRow("WAV, 22.05 kHz, under one frame") << "c.wav" << 22050 << 1000 << false;
        QTest::newRow("FLAC, 44.1 kHz, whole frames") << "d.flac" << 44100 << 5120 << true;
        QTest::newRow("FLAC, 32 kHz, not a whole frame") << "e.flac" << 32000 << 70001 << true;
    }
    void editListCountsInputSamples()
    {
        QFETCH(QString, name);
        QFETCH(int, rate);
        QFETCH(int, samples);
        QFETCH(bool, ownRate);
        QTemporaryDir dir;
        const QString input = dir.filePath(name);
        // The rate and channels before "-n" are the made signal's own.
        QCOMPARE(QProcess::execute(QStringLiteral("sox"), {QStringLiteral("-r"), QString::number(rate), QStringLiteral("-c"),
                                                           QStringLiteral("2"), QStringLiteral("-n"), QStringLiteral("-b"),
                                                           QStringLiteral("16"), input, QStringLiteral("synth"),
                                                           QStringLiteral("%1s").arg(samples), QStringLiteral("pinknoise")}),
                 0);
        ConversionBatch batch({});
        BatchRecord record(batch);
        BatchChoices choices;
        choices.paths = {input};
        // The result goes beside the input under the input's base name with .m4a, which is where
        // ffprobe looks below.
        choices.besideInput = true;
        choices.inputsOwnRate = ownRate;
        choices.constantKbps = [] { return std::optional<qint16>(128); };
        batch.start(choices);
        QVERIFY(record.waitForEnd());
        QCOMPARE(record.summaries.value(0).converted, 1);
        QProcess probe;
        // ffprobe prints the time base and duration_ts, for example "1/44100,40518"; with a time
        // base of one over the rate, duration_ts is the input's sample count.
        probe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                                 QStringLiteral("stream=duration_ts,time_base"), QStringLiteral("-of"),
                                                 QStringLiteral("csv=p=0"),
                                                 dir.filePath(QFileInfo(name).completeBaseName() + QStringLiteral(".m4a"))});
        QVERIFY(probe.waitForFinished());
        QCOMPARE(QString::fromLatin1(probe.readAllStandardOutput()).trimmed(),
                 QStringLiteral("1/%1,%2").arg(rate).arg(samples));
    }

    // Given rows, as the window gives them: each row is reported once, the
    // summary counts them and names the failures in row order.
    void summaryOfMixedRows()
    {
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        QVERIFY(WriteWav(dir.filePath(QStringLiteral("long.wav")), {44100, 2, 16, false, false, 20.0}));
        QVERIFY(WriteWav(dir.filePath(QStringLiteral("short.wav")), {44100, 2, 16, false, false, 0.5}));
        // The RIFF and WAVE markers are followed by junk; the length 24 is given because the
        // literal holds NUL bytes that would otherwise end it.
        WriteTestFile(dir.filePath(QStringLiteral("corrupt.wav")), QByteArray("RIFF\x10\0\0\0WAVEjunkjunkjunk", 24));
        // A FIFO named .wav, so that only the file type tells it apart from an input.
        QVERIFY(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("fifo.wav"))).constData(), 0600) == 0);
        // Row order is long, gone, corrupt, fifo, short; the failures are expected in that same
        // order.
        const QStringList rows{dir.filePath(QStringLiteral("long.wav")), dir.filePath(QStringLiteral("gone.wav")),
                               dir.filePath(QStringLiteral("corrupt.wav")), dir.filePath(QStringLiteral("fifo.wav")),
                               dir.filePath(QStringLiteral("short.wav"))};
        ConversionBatch batch({});
        BatchRecord record(batch);
        BatchChoices choices;
        choices.paths = rows;
        choices.besideInput = false;
        choices.outputFolder = out;
        choices.constantKbps = [] { return std::optional<qint16>(96); };
        choices.jobs = 2;
        batch.start(choices);
        QVERIFY(record.waitForEnd());

        const BatchSummary &summary = record.summaries.value(0);
        QCOMPARE(record.summaries.size(), 1);
        QVERIFY(!summary.stopped);
        QCOMPARE(summary.rows, 5);
        QCOMPARE(summary.settled, 5);
        // Only long.wav and short.wav convert; the three failures make up the other rows that
        // settled.
        QCOMPARE(summary.converted, 2);
        QStringList failures;
        for (const RowFailure &failure : summary.failures)
            failures << QFileInfo(failure.input).fileName() + QStringLiteral(": ") + failure.reason;
        QCOMPARE(failures, (QStringList{QStringLiteral("gone.wav: the file does not exist"),
                                        QStringLiteral("corrupt.wav: not an audio file the encoder can read"),
                                        QStringLiteral("fifo.wav: not a regular file")}));
        QCOMPARE(record.outcomes.keys(), (QList<int>{0, 1, 2, 3, 4}));
        for (const QList<JobOutcome> &outcomes : std::as_const(record.outcomes))
            QCOMPARE(outcomes.size(), 1);
        // The missing file and the FIFO are skipped before any encoding, while the corrupt file is
        // attempted and then fails.
        QVERIFY(record.outcomes[1][0].skipped && record.outcomes[3][0].skipped && !record.outcomes[2][0].skipped);
        // Only the two results reach the output folder: the failed rows leave nothing behind.
        QCOMPARE(Entries(out), (QStringList{QStringLiteral("long.m4a"), QStringLiteral("short.m4a")}));
        QCOMPARE(Entries(temp_.dir.path()), QStringList());
    }

    // Without libmediainfo no result can be checked: no encoder is written
    // or started, the rows say why, and the failure is reported once.
    void withoutMediaInfo()
    {
        QTemporaryDir dir;
        QVERIFY(WriteWav(dir.filePath(QStringLiteral("a.wav")), {44100, 2, 16, false, false, 0.5}));
        // The MediaInfo library is given a name that does not exist, so the MediaInfo step fails.
        ConversionBatch batch({{}, QStringLiteral("no-such-mediainfo"), {}});
        BatchRecord record(batch);
        BatchChoices choices;
        choices.paths = {dir.filePath(QStringLiteral("a.wav")), dir.filePath(QStringLiteral("gone.wav"))};
        choices.constantKbps = [] { return std::optional<qint16>(128); };
        batch.start(choices);
        QVERIFY(record.waitForEnd());
        // Two rows, but the MediaInfo failure is reported once.
        QCOMPARE(record.failedSteps, QList<BatchStep>{BatchStep::MediaInfo});
        QVERIFY(record.started.isEmpty());
        // The readable input takes the MediaInfo reason, while the missing one still gets its own
        // reason, which is found without MediaInfo.
        QCOMPARE(record.outcomes[0].value(0).reason, QStringLiteral("the result could not be checked without libmediainfo"));
        QCOMPARE(record.outcomes[1].value(0).reason, QStringLiteral("the file does not exist"));
        QCOMPARE(Entries(temp_.dir.path()), QStringList());
        // Nothing was written beside the input.
        QCOMPARE(Entries(dir.path()), QStringList{QStringLiteral("a.wav")});
    }

    // With an installed encoder (Debian's ffmpeg) the run starts that very
    // program where it is: no image is written anywhere, also not to TEMP,
    // and the result is as good. One that is missing or that may not be run
    // fails the encoder step and every row says so; nothing starts.
    void installedEncoder_data()
    {
        QTest::addColumn<QString>("program"); // "<dir>/..." inside a fresh folder
        QTest::addColumn<bool>("runs");
        QTest::addColumn<QString>("failure");
        QTest::newRow("Debian's ffmpeg") << "/usr/bin/ffmpeg" << true << QString();
        QTest::newRow("missing") << "<dir>/no-such-ffmpeg" << false
                                 << "<dir>/no-such-ffmpeg is missing; the ffmpeg package provides it";
        QTest::newRow("not a program") << "<dir>/ffmpeg" << false << "<dir>/ffmpeg is not a program you may run";
        QTest::newRow("a folder") << "<dir>" << false << "<dir> is not a program you may run";
    }
    void installedEncoder()
    {
        QFETCH(QString, program);
        QFETCH(bool, runs);
        QFETCH(QString, failure);
        QTemporaryDir dir;
        // The same placeholder is replaced in the expected message, so it names the real temporary
        // path.
        program.replace(QLatin1String("<dir>"), dir.path());
        failure.replace(QLatin1String("<dir>"), dir.path());
        // The missing and folder rows never use this file.
        WriteTestFile(dir.filePath(QStringLiteral("ffmpeg")), "#!/bin/sh\n"); // no run permission
        const QString out = dir.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        QVERIFY(WriteWav(dir.filePath(QStringLiteral("long.wav")), {44100, 2, 16, false, false, 30.0}));
        QVERIFY(WriteWav(dir.filePath(QStringLiteral("short.wav")), {44100, 2, 16, false, false, 1.0}));

        ConversionBatch::Tools tools;
        // Any attempt to write an encoder image throws, so a clean run shows that the installed
        // program was used as it stands.
        tools.encoderImage = [] () -> QByteArray { throw Failure(ErrorNumber::InternalError, QStringLiteral("no image")); };
        tools.encoderProgram = program;
        ConversionBatch batch(tools);
        BatchRecord record(batch);
        QStringList failures;
        connect(&batch, &ConversionBatch::stepFailed, &batch,
                [&](BatchStep, const Failure &reported) { failures << reported.description(); });
        QStringList encoders;
        // Progress comes from a running encoder.
        connect(&batch, &ConversionBatch::rowProgress, &batch, [&] {
            // On each progress signal, every child's /proc/<pid>/exe link gives the path of the
            // program it runs, to compare with the configured one.
            for (qint64 child : ChildrenOf(QCoreApplication::applicationPid()))
                if (const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(child)).symLinkTarget(); !exe.isEmpty())
                    encoders << exe; // empty for one that has just ended
        });
        BatchChoices choices;
        choices.paths = {dir.filePath(QStringLiteral("long.wav")), dir.filePath(QStringLiteral("short.wav"))};
        choices.besideInput = false;
        choices.outputFolder = out;
        choices.constantKbps = [] { return std::optional<qint16>(128); };
        batch.start(choices);
        QVERIFY(record.waitForEnd());
        QCOMPARE(Entries(temp_.dir.path()), QStringList());
        if (!runs) {
            // A bad program fails only the Encoder step, reports the expected message once, starts
            // no row, and leaves the output empty.
            QCOMPARE(record.failedSteps, QList<BatchStep>{BatchStep::Encoder});
            QCOMPARE(failures, QStringList{failure});
            QVERIFY(record.started.isEmpty());
            QCOMPARE(record.outcomes[0].value(0).reason, QStringLiteral("the encoder could not be prepared"));
            QCOMPARE(Entries(out), QStringList());
            return;
        }
        QVERIFY2(record.failedSteps.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
        QCOMPARE(record.summaries.value(0).converted, 2);
        // At least one progress signal must have seen a running child, or the check below proves
        // nothing.
        QVERIFY(!encoders.isEmpty());
        for (const QString &encoder : std::as_const(encoders))
            QCOMPARE(encoder, program);
        for (const char *name : {"long.m4a", "short.m4a"}) {
            const M4aFacts facts = ReadM4a(QDir(out).filePath(QLatin1String(name)));
            QCOMPARE(facts.codec, QStringLiteral("AAC"));
        }
        // The 30 s input must come back within 50 ms of its length.
        QVERIFY(qAbs(ReadM4a(QDir(out).filePath(QStringLiteral("long.m4a"))).durationMs - 30000) < 50);
    }
};

QTEST_GUILESS_MAIN(TestConversionBatch)
#include "test_conversion_batch.moc"
