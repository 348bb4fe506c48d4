// SPDX-License-Identifier: GPL-3.0-or-later
// The conversion engine and the run plan, without a window.
#include "core/media/MediaInfo.h"
#include "core/encoding/ConversionEngine.h"
#include "core/encoding/Encoder.h"
#include "core/run/RunPlan.h"
#include "support/ConvertFixture.h"
#include "support/EngineRun.h"
#include "support/WavWriter.h"

#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <sys/stat.h>

// Each slot checks the planner or the engine without a window; temp_ lives as long as the test
// object, so it spans every slot and data row.
class TestConversionEngine : public QObject {
    Q_OBJECT

    PrivateTemp temp_;

private Q_SLOTS:
    // Outputs, "(2)" names and skipped rows, decided before anything runs.
    void plan_data()
    {
        QTest::addColumn<QStringList>("files");   // made as files; "name -> target" makes a link
        // Rows are paths under the temporary root, handed to PlanRun in this order; "expected"
        // holds one entry per row, in the same order.
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("outputFolder"); // empty: beside each input
        QTest::addColumn<QStringList>("expected");  // output, or "skip: reason"
        // The same file name in two folders, so a single output folder makes their results
        // collide.
        const QStringList twoSongs{QStringLiteral("a/song.wav"), QStringLiteral("b/song.wav")};
        QTest::newRow("beside each input") << twoSongs << twoSongs << QString()
                                           << QStringList{QStringLiteral("a/song.m4a"), QStringLiteral("b/song.m4a")};
        // The third row repeats a/song.wav and maps to out/song.m4a again, not to a "(3)" name.
        QTest::newRow("one folder: (2) names, the same input keeps its name")
            << twoSongs << (twoSongs + QStringList{QStringLiteral("a/song.wav")}) << QStringLiteral("out")
            << QStringList{QStringLiteral("out/song.m4a"), QStringLiteral("out/song (2).m4a"), QStringLiteral("out/song.m4a")};
        // "out/song (2).m4a" is both a file and a row, so b/song.wav moves on to "(3)"; that row's
        // own output would be itself, so it is skipped.
        QTest::newRow("(2) name that is an input takes the next number")
            << (twoSongs + QStringList{QStringLiteral("out/song (2).m4a")})
            << (twoSongs + QStringList{QStringLiteral("out/song (2).m4a")}) << QStringLiteral("out")
            << QStringList{QStringLiteral("out/song.m4a"), QStringLiteral("out/song (3).m4a"),
                           QStringLiteral("skip: its output would replace an input file")};
        // Through lnk, the output of in/a.wav resolves to in/a.m4a, which is a row, and the output
        // of in/a.m4a is itself, so both rows are skipped.
        QTest::newRow("output is an input through a linked folder")
            << QStringList{QStringLiteral("in/a.wav"), QStringLiteral("in/a.m4a"), QStringLiteral("lnk -> in")}
            << QStringList{QStringLiteral("in/a.wav"), QStringLiteral("in/a.m4a")} << QStringLiteral("lnk")
            << QStringList{QStringLiteral("skip: its output would replace an input file"),
                           QStringLiteral("skip: its output would replace an input file")};
        // Beside its input, in/a.wav would write in/a.m4a, which is the file that the row ref.m4a
        // links to; ref.m4a would write over itself.
        QTest::newRow("output is an input that a row reaches through a link")
            << QStringList{QStringLiteral("in/a.wav"), QStringLiteral("in/a.m4a"), QStringLiteral("ref.m4a -> in/a.m4a")}
            << QStringList{QStringLiteral("in/a.wav"), QStringLiteral("ref.m4a")} << QString()
            << QStringList{QStringLiteral("skip: its output would replace an input file"),
                           QStringLiteral("skip: its output would replace an input file")};
        // fifo.wav is made as a FIFO, gone.wav is never created, and norate.wav gets no rate from
        // the rate question below.
        QTest::newRow("special, missing and rateless rows")
            << QStringList{QStringLiteral("fifo.wav|"), QStringLiteral("norate.wav"), QStringLiteral("ok.wav")}
            << QStringList{QStringLiteral("fifo.wav"), QStringLiteral("gone.wav"), QStringLiteral("norate.wav"),
                           QStringLiteral("ok.wav")}
            << QString()
            << QStringList{QStringLiteral("skip: not a regular file"), QStringLiteral("skip: the file does not exist"),
                           QStringLiteral("skip: no bit rate could be found for it"), QStringLiteral("ok.m4a")};
    }

    // The planned layout is built in a fresh QTemporaryDir, PlanRun is called, and each job
    // becomes its output relative to that folder or "skip: " plus its reason.
    void plan()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, rows);
        QFETCH(QString, outputFolder);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        const QString root = dir.path() + QLatin1Char('/');
        // "out" is created in every case, so the rows that name it find a real folder.
        QDir().mkpath(root + QStringLiteral("out"));
        for (const QString &file : files) {
            if (file.contains(QLatin1String(" -> "))) {
                // QFile::link takes the target first: the part after " -> " is the target and the
                // part before it is the link's name, both under the root.
                QVERIFY(QFile::link(root + file.section(QStringLiteral(" -> "), 1), root + file.section(QStringLiteral(" -> "), 0, 0)));
            } else if (file.endsWith(QLatin1Char('|'))) {
                // chopped(1) drops the trailing '|' marker; the FIFO is created with mode 0600.
                QVERIFY(::mkfifo(QFile::encodeName(root + file.chopped(1)).constData(), 0600) == 0);
            } else {
                // The content "x" is not audio; planning never reads it, because both questions
                // below are answered by lambdas.
                WriteTestFile(root + file, "x");
            }
        }
        QStringList inputs;
        for (const QString &row : rows)
            inputs << root + row;
        // Built from whether outputFolder is empty and from the root joined to that folder, which
        // is the bare root when the folder is empty.
        const RunChoices choices{outputFolder.isEmpty(), root + outputFolder};
        // The rate question returns nullopt only for names ending in norate.wav, which gives the
        // "no bit rate" skip; every other input gets "128k".
        const InputQuestions questions{[](const QString &input) -> std::optional<QString> {
                                           if (input.endsWith(QLatin1String("norate.wav")))
                                               return std::nullopt;
                                           return QStringLiteral("128k");
                                       },
                                       [](const QString &) { return AudioLength{2.0, 44100}; }};
        QStringList got;
        for (const ConversionJob &row : PlanRun(inputs, choices, questions))
            got << (row.runs() ? QDir(dir.path()).relativeFilePath(row.output) : QStringLiteral("skip: ") + row.skipReason);
        QCOMPARE(got, expected);
    }

    // One mixed batch gives the same files and the same outcomes with one
    // encoder at a time and with four; no temporary file is left.
    void sameResultsForAnyJobCount()
    {
        // The real encoder for this system, unlike the script encoders used elsewhere.
        const DeployedEncoder encoder(EncoderImageForThisSystem());
        const MediaInfoLibrary mediaInfo;
        // Outcomes are keyed first by the job count and then by row index, so the two runs can be
        // compared row by row.
        QMap<int, QMap<int, JobOutcome>> outcomesByJobs;
        QMap<int, QStringList> filesByJobs;
        // The same batch is rebuilt from scratch in a new folder for each job count.
        for (int jobs : {1, 4}) {
            QTemporaryDir dir;
            const QString in = dir.filePath(QStringLiteral("in"));
            const QString out = dir.filePath(QStringLiteral("out"));
            QDir().mkpath(out);
            QStringList inputs;
            // Pairs of one name in two folders: the second of each gets "(2)".
            for (int i = 0; i < 6; ++i) {
                // i % 2 picks the folder and i / 2 the song number: i=0 gives 0/song0 and i=1
                // gives 1/song0, so each songN appears twice.
                inputs << in + QStringLiteral("/%1/song%2.wav").arg(i % 2).arg(i / 2);
                QDir().mkpath(QFileInfo(inputs.last()).absolutePath());
                // Lengths are 1.0 + 0.5·i seconds: i=0 is 1.0 s and i=5 is 3.5 s, which the
                // expected list shows as 10 and 35.
                QVERIFY(WriteWav(inputs.last(), {44100, 1, 16, false, false, 1.0 + i * 0.5}));
            }
            inputs << in + QStringLiteral("/corrupt.wav");
            // The explicit length of 24 keeps the embedded zero bytes; this is row 6, checked
            // below.
            WriteTestFile(inputs.last(), QByteArray("RIFF\x10\0\0\0WAVEjunkjunkjunk", 24));
            // This file lies in the output folder, so its output would be itself; it is row 7,
            // skipped.
            inputs << out + QStringLiteral("/own.m4a");
            WriteTestFile(inputs.last(), "precious");

            // {false, out} sends every result to one folder; each length comes from ProbeInput.
            const QList<ConversionJob> plan = PlanRun(
                inputs, {false, out},
                {[](const QString &) { return std::optional<QString>(QStringLiteral("64k")); },
                 [&](const QString &input) { return AudioLength{ProbeInput(mediaInfo, input).seconds, 0}; }});
            // The last argument caps how many encoders run at once.
            ConversionEngine engine(encoder.program(), &mediaInfo, jobs);
            EngineRun run(engine, true);
            engine.start(plan);
            QVERIFY(run.waitForEnd());
            QVERIFY(!run.stopped);
            // Six rows can be converted, so with four jobs the engine must at some point have
            // reached exactly four at once.
            QCOMPARE(run.mostAtOnce, jobs);
            QCOMPARE(run.progress.last(), 100.0);
            // Skipped rows never reach the engine's outcomes, so they are added from the plan to
            // make the maps cover every row.
            for (qsizetype i = 0; i < plan.size(); ++i)
                if (!plan[i].runs())
                    run.outcomes.insert(int(i), {false, plan[i].skipReason});
            outcomesByJobs[jobs] = run.outcomes;
            for (const QString &name : Entries(out))
                filesByJobs[jobs] << name + QStringLiteral(" %1").arg(
                    std::lround(ReadM4a(out + QLatin1Char('/') + name).durationMs / 100.0));
        }
        QCOMPARE(filesByJobs[4], filesByJobs[1]);
        QCOMPARE(filesByJobs[1], (QStringList{QStringLiteral("own.m4a 0"), QStringLiteral("song0 (2).m4a 15"),
                                              QStringLiteral("song0.m4a 10"), QStringLiteral("song1 (2).m4a 25"),
                                              QStringLiteral("song1.m4a 20"), QStringLiteral("song2 (2).m4a 35"),
                                              QStringLiteral("song2.m4a 30")}));
        // The same rows must have outcomes, with the same results and reasons, whatever the job
        // count.
        QCOMPARE(outcomesByJobs[4].keys(), outcomesByJobs[1].keys());
        for (int row : outcomesByJobs[1].keys()) {
            QCOMPARE(outcomesByJobs[4][row].converted, outcomesByJobs[1][row].converted);
            QCOMPARE(outcomesByJobs[4][row].reason, outcomesByJobs[1][row].reason);
        }
        QCOMPARE(outcomesByJobs[1][6].reason, QStringLiteral("not an audio file the encoder can read"));
        QCOMPARE(outcomesByJobs[1][7].reason, QStringLiteral("its output would replace an input file"));
    }

    // Files with no audio the encoder can use are explained in words a
    // person reads: never a memory address, a part of the encoder in
    // brackets or the encoder's prompt.
    void reasonsForFilesWithoutUsableAudio_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content"); // or, when empty, made with Debian's ffmpeg
        QTest::addColumn<QString>("reason");
        QTest::newRow("empty file") << "empty.wav" << QByteArray() << "the file holds no audio";
        QTest::newRow("MP3 tags and no audio")
            << "tags.mp3" << QByteArray("ID3\x03\x00\x00\x00\x00\x00\x0aTIT2\x00\x00\x00\x02\x00\x00\x00x", 21)
            << "the file holds no audio";
        QTest::newRow("text named .wav") << "text.wav" << QByteArray("hello, world\n")
                                         << "not an audio file the encoder can read";
        // The content is empty because this file is written by ffmpeg in the test, not from the
        // data.
        QTest::newRow("a format it cannot decode") << "truehd.mka" << QByteArray() << "TrueHD audio is not supported";
    }
    void reasonsForFilesWithoutUsableAudio()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString input = dir.filePath(name);
        if (name == QLatin1String("truehd.mka")) {
            // QProcess::execute returns the exit code, or a negative value when ffmpeg cannot
            // start; anything other than 0 skips the row.
            if (QProcess::execute(QStringLiteral("ffmpeg"), {"-loglevel", "error", "-f", "lavfi", "-i",
                                                             "sine=d=2:sample_rate=48000", "-strict", "-2", "-c:a",
                                                             "truehd", input})
                != 0)
                QSKIP("Debian's ffmpeg cannot write TrueHD here");
        } else {
            QFile file(input);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        const DeployedEncoder encoder(EncoderImageForThisSystem());
        const MediaInfoLibrary mediaInfo;
        ConversionEngine engine(encoder.program(), &mediaInfo, 1);
        EngineRun run(engine);
        // One job with row 0, 128k and a length of 0; only the failure reason is checked.
        engine.start({{0, input, dir.filePath(QStringLiteral("out.m4a")), QStringLiteral("128k"), 0}});
        QVERIFY(run.waitForEnd());
        QVERIFY(!run.outcomes[0].converted);
        QCOMPARE(run.outcomes[0].reason, reason);
    }

    // Progress of a single long file moves while it is encoded, never goes
    // back and ends at 100.
    void progressOfOneLongFile()
    {
        const DeployedEncoder encoder(EncoderImageForThisSystem());
        const MediaInfoLibrary mediaInfo;
        QTemporaryDir dir;
        const QString input = dir.filePath(QStringLiteral("long.wav"));
        // 240 seconds of stereo, long enough for several progress reports.
        QVERIFY(WriteWav(input, {44100, 2, 16, false, false, 240.0}));
        ConversionEngine engine(encoder.program(), &mediaInfo, 2);
        EngineRun run(engine);
        QList<double> jobProgress;
        // Per-job progress, recorded apart from the run-wide progress that EngineRun keeps.
        connect(&engine, &ConversionEngine::jobProgress, [&](int, double p) { jobProgress << p; });
        // The probed length lets the engine turn encoded time into a percentage.
        engine.start({{0, input, dir.filePath(QStringLiteral("long.m4a")), QStringLiteral("64k"),
                       ProbeInput(mediaInfo, input).seconds}});
        QVERIFY(run.waitForEnd());
        QVERIFY(run.outcomes[0].converted);
        // At least three points, so the bar moved during the run, not only at its end.
        QVERIFY2(run.progress.size() >= 3, qPrintable(QString::number(run.progress.size())));
        QVERIFY(run.progress.first() < 100);
        QVERIFY(std::is_sorted(run.progress.begin(), run.progress.end()));
        QCOMPARE(run.progress.last(), 100.0);
        QVERIFY(!jobProgress.isEmpty() && jobProgress.first() < 100);
    }

    // Stop: the running encoders end, their files go, no further job starts,
    // what was converted stays. An encoder that ignores the request is killed.
    void stopInTheMiddle_data()
    {
        QTest::addColumn<bool>("stubborn");
        QTest::newRow("bundled encoder") << false;
        QTest::newRow("encoder that ignores the request") << true;
    }

    void stopInTheMiddle()
    {
        QFETCH(bool, stubborn);
        const DeployedEncoder encoder(EncoderImageForThisSystem());
        // A script that ignores SIGTERM and loops forever, so only a kill can end it.
        const DeployedEncoder stubbornEncoder("#!/bin/sh\ntrap '' TERM\nwhile :; do sleep 0.1; done\n");
        const MediaInfoLibrary mediaInfo;
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("out"));
        QDir().mkpath(out);
        QList<ConversionJob> jobs;
        // Row 0 is 1 second long and rows 1 to 3 are 300 seconds, so only row 0 can finish before
        // the stop.
        for (int i = 0; i < 4; ++i) {
            const QString input = dir.filePath(QStringLiteral("in%1.wav").arg(i));
            QVERIFY(WriteWav(input, {44100, 2, 16, false, false, i == 0 ? 1.0 : 300.0}));
            jobs.append({i, input, out + QStringLiteral("/in%1.m4a").arg(i), QStringLiteral("64k"), i == 0 ? 1.0 : 300.0});
        }
        const DeployedEncoder &used = stubborn ? stubbornEncoder : encoder;
        // Two slots: rows 0 and 1 start first, and row 2 waits until a slot frees.
        ConversionEngine engine(used.program(), &mediaInfo, 2);
        EngineRun run(engine);
        // Stop once the second long file has started and the first converted.
        connect(&engine, &ConversionEngine::jobStarted, &engine, [&](int row) {
            // With the real encoder, row 2 starts once row 0 has converted, and the stop comes 500
            // ms later while rows 1 and 2 run.
            if (row == 2)
                QTimer::singleShot(stubborn ? 200 : 500, &engine, [&] { engine.stop(); });
        });
        if (stubborn) // nothing converts; stop once two are running
            connect(&engine, &ConversionEngine::jobStarted, &engine, [&](int row) {
                // The stubborn script never finishes row 0, so row 2 may never start; this stop
                // comes 300 ms after row 1 starts.
                if (row == 1)
                    QTimer::singleShot(300, &engine, [&] { engine.stop(); });
            });
        QElapsedTimer clock;
        clock.start();
        engine.start(jobs);
        QVERIFY(run.waitForEnd());
        QVERIFY(run.stopped);
        // An empty list of children shows that no encoder process outlived the stop.
        QCOMPARE(ChildrenOf(QCoreApplication::applicationPid()), QList<qint64>());
        QVERIFY(!run.started.contains(3));
        if (stubborn) {
            // The stop comes about 300 ms in, so at least 2000 ms elapsed shows that the engine
            // waited before killing.
            QVERIFY2(clock.elapsed() >= 2000, "killed before its grace time");
            QCOMPARE(Entries(out), QStringList());
        } else {
            QVERIFY(run.outcomes[0].converted);
            QCOMPARE(Entries(out), QStringList{QStringLiteral("in0.m4a")});
            QCOMPARE(ReadM4a(out + QStringLiteral("/in0.m4a")).codec, QStringLiteral("AAC"));
        }
        // The rows that were running at the stop: 0 and 1 for the script, 1 and 2 for the real
        // encoder.
        for (int row : stubborn ? QList<int>{0, 1} : QList<int>{1, 2})
            QVERIFY(run.outcomes[row].stopped && !run.outcomes[row].converted);
    }

    // The program's end: encoders killed and files removed before abort returns,
    // and the run ends exactly once.
    void abortAtOnce()
    {
        const DeployedEncoder encoder(EncoderImageForThisSystem());
        const MediaInfoLibrary mediaInfo;
        QTemporaryDir dir;
        const QString input = dir.filePath(QStringLiteral("long.wav"));
        QVERIFY(WriteWav(input, {44100, 2, 16, false, false, 300.0}));
        ConversionEngine engine(encoder.program(), &mediaInfo, 2);
        EngineRun run(engine);
        // Two jobs on the same 300-second input, so both are still running when abort is called.
        engine.start({{0, input, dir.filePath(QStringLiteral("a.m4a")), QStringLiteral("64k"), 300},
                      {1, input, dir.filePath(QStringLiteral("b.m4a")), QStringLiteral("64k"), 300}});
        // QTRY_VERIFY spins the event loop until the first progress arrives, so encoders are
        // running when abort is called.
        QTRY_VERIFY(!run.progress.isEmpty());
        engine.abort();
        // Checked straight after abort with no event loop in between, so abort itself must kill
        // the encoders and remove their files.
        QCOMPARE(ChildrenOf(QCoreApplication::applicationPid()), QList<qint64>());
        QCOMPARE(Entries(dir.path()), QStringList{QStringLiteral("long.wav")});
        // The run has ended, once, with both files stopped; a stop after it changes nothing.
        QVERIFY(run.ended && run.stopped);
        QVERIFY(run.outcomes[0].stopped && run.outcomes[1].stopped);
        engine.stop();
        engine.abort();
        // The wait lets any queued signal arrive before the end count is checked.
        QTest::qWait(100);
        QCOMPARE(run.ends, 1);
    }
};

// Runs the tests under a core application, with no window.
QTEST_GUILESS_MAIN(TestConversionEngine)
#include "test_conversion_engine.moc"
