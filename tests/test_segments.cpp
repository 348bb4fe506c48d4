// SPDX-License-Identifier: GPL-3.0-or-later
// A long input encoded in parts at once and joined: cut on the sample
// planned whatever the format, joined into what one encoder would have
// made (length, edit list, gapless note, configuration), no seam standing out, and
// stopped, failed or damaged like a file encoded whole.
#include "core/media/MediaInfo.h"
#include "core/media/Tags.h"
#include "core/encoding/ConversionEngine.h"
#include "core/encoding/Encoder.h"
#include "core/encoding/Segments.h"
#include "support/ConvertFixture.h"
#include "support/DamagedFiles.h"
#include "support/EngineRun.h"
#include "support/SmallDisk.h"
#include "support/Seams.h"
#include "support/WavWriter.h"

#include <QtTest>

#include <csignal>

namespace {
// A rule that cuts test-sized inputs: parts as short as their lead-in allows (6 s).
SegmentRule shortParts()
{
    SegmentRule rule;
    rule.shortestSeconds = 4;
    return rule;
}

ConversionJob jobFor(int row, const QString &input, const QString &output, double seconds, int sampleRate)
{
    ConversionJob job;
    job.row = row;
    job.input = input;
    job.output = output;
    job.rate = QStringLiteral("128k");
    job.seconds = seconds;
    job.sampleRate = sampleRate;
    return job;
}

// The input's samples as the bundled encoder's own decoders read them:
// the count Debian's ffmpeg (the same decoders) gives.
qint64 decodedFrames(const QString &path)
{
    return Decode(path, 1).frames();
}

QString gaplessNote(const QString &path)
{
    return ProbeEntry(path, QStringLiteral("format_tags=iTunSMPB"));
}
}

class TestSegments : public QObject {
    Q_OBJECT

    PrivateTemp temp_;
    const DeployedEncoder encoder_{EncoderImageForThisSystem()};
    const MediaInfoLibrary mediaInfo_;

    // Runs the jobs with `jobs` encoders at once and the short rule.
    EngineRun &convert(EngineRun &run, ConversionEngine &engine, const QList<ConversionJob> &jobs)
    {
        engine.setSegmentRule(shortParts());
        engine.start(jobs);
        run.waitForEnd();
        return run;
    }

private Q_SLOTS:
    // Parts start and end on whole frames, cover the input once, are as
    // equal as frames allow and never shorter than the rule says.
    void cuts_data()
    {
        QTest::addColumn<qint64>("samples");
        QTest::addColumn<int>("encoders");
        QTest::addColumn<QList<qint64>>("seams"); // empty: encoded whole
        QTest::newRow("20 minutes, two encoders") << qint64(20 * 60 * 44100) << 2 << QList<qint64>{25839 * 1024};
        QTest::newRow("three encoders") << qint64(48000 * 90) << 3 << QList<qint64>{1406 * 1024, 2812 * 1024};
        QTest::newRow("too short for three: two") << qint64(44100 * 70) << 3 << QList<qint64>{1507 * 1024};
        QTest::newRow("too short for two") << qint64(44100 * 59) << 2 << QList<qint64>{};
        QTest::newRow("one encoder") << qint64(44100 * 600) << 1 << QList<qint64>{};
        QTest::newRow("length unknown") << qint64(0) << 2 << QList<qint64>{};
    }

    void cuts()
    {
        QFETCH(qint64, samples);
        QFETCH(int, encoders);
        QFETCH(QList<qint64>, seams);
        const int rate = samples == 48000 * 90 ? 48000 : 44100;
        const QList<Segment> parts = SegmentsOf(samples, rate, encoders, SegmentRule{});
        QList<qint64> found;
        for (qsizetype i = 0; i < parts.size(); ++i) {
            const Segment &part = parts[i];
            QCOMPARE(part.first % FrameSamples, 0);
            QCOMPARE(part.isFirst(), i == 0);
            QCOMPARE(part.isLast(), i == parts.size() - 1);
            if (i > 0) {
                QCOMPARE(part.first, parts[i - 1].end);
                found << part.first;
                QCOMPARE(part.readFrom(), part.first - 256 * FrameSamples);
            }
            const qint64 end = part.isLast() ? samples : part.end;
            QVERIFY(end - part.first >= 30 * rate - FrameSamples);
        }
        QCOMPARE(found, seams);
    }

    // Parts only for encoders idle now, shared with the files still waiting.
    void partsAllowed_data()
    {
        QTest::addColumn<int>("encoders");
        QTest::addColumn<int>("filesLeft"); // the one about to start among them
        QTest::addColumn<int>("running");
        QTest::addColumn<int>("parts");
        QTest::newRow("one file, two encoders") << 2 << 1 << 0 << 2;
        QTest::newRow("the last of an album beside another") << 2 << 1 << 1 << 1;
        QTest::newRow("two files, three encoders: the first") << 3 << 2 << 0 << 1;
        QTest::newRow("two files, three encoders: the second") << 3 << 1 << 1 << 2;
        QTest::newRow("two files, four encoders") << 4 << 2 << 0 << 2;
        QTest::newRow("more files than encoders") << 2 << 8 << 0 << 1;
        QTest::newRow("one encoder") << 1 << 1 << 0 << 1;
    }

    void partsAllowed()
    {
        QFETCH(int, encoders);
        QFETCH(int, filesLeft);
        QFETCH(int, running);
        QFETCH(int, parts);
        QCOMPARE(PartsAllowed(encoders, filesLeft, running), parts);
    }

    // What a part's encoder must have written, from its closing count.
    void partComplete_data()
    {
        QTest::addColumn<qint64>("first");
        QTest::addColumn<qint64>("end");
        QTest::addColumn<qint64>("samples");
        QTest::addColumn<qint64>("frames");
        QTest::addColumn<bool>("complete");
        // The first part: 0..10240 read to 13312 (3 frames on), keeps the priming frame and 10.
        QTest::newRow("first, whole") << qint64(0) << qint64(10240) << qint64(13312) << qint64(11) << true;
        QTest::newRow("first, input ended early") << qint64(0) << qint64(10240) << qint64(12000) << qint64(11) << false;
        // A middle part from 40960 reads from 40960 - 32 frames.
        QTest::newRow("middle, whole") << qint64(40960) << qint64(81920) << qint64(81920 - 8192 + 3072) << qint64(40) << true;
        QTest::newRow("middle, a frame missing") << qint64(40960) << qint64(81920) << qint64(81920 - 8192 + 3072) << qint64(39) << false;
        // The last part: 33 frames dropped of those for its samples and the priming.
        QTest::newRow("last, to a sample inside a frame") << qint64(40960) << qint64(-1) << qint64(32768 + 5000) << qint64(5) << true;
        QTest::newRow("last, ended in its lead-in") << qint64(40960) << qint64(-1) << qint64(30000) << qint64(0) << false;
        QTest::newRow("last, count untold") << qint64(40960) << qint64(-1) << qint64(-1) << qint64(-1) << false;
    }

    void partComplete()
    {
        QFETCH(qint64, first);
        QFETCH(qint64, end);
        QFETCH(qint64, samples);
        QFETCH(qint64, frames);
        QFETCH(bool, complete);
        Segment part;
        part.first = first;
        part.end = end;
        part.leadIn = first ? 32 : 0;
        part.runOut = end >= 0 ? 3 : 0;
        QCOMPARE(part.complete(samples, frames), complete);
    }

    // Three encoders on one input: the joined result has the input's
    // samples, the edit list and gapless note of one encoder's result, is
    // that result exactly up to the first seam, and no seam differs from it
    // more than the rest of the file does. A sample cut wrongly in a decoded
    // input would shift every part after it.
    void joinedAsOneEncoder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::newRow("pink noise bursts, WAV") << "bursts.wav" << int(TestSignal::PinkBursts) << 44100 << 2;
        QTest::newRow("sine sweep, FLAC") << "sweep.flac" << int(TestSignal::Sweep) << 48000 << 1;
        QTest::newRow("click on a seam, MP3") << "click.mp3" << int(TestSignal::Click) << 44100 << 2;
        QTest::newRow("pink noise bursts, Ogg Vorbis") << "bursts.ogg" << int(TestSignal::PinkBursts) << 32000 << 2;
    }

    void joinedAsOneEncoder()
    {
        QFETCH(QString, name);
        QFETCH(int, signal);
        QFETCH(int, rate);
        QFETCH(int, channels);
        QTemporaryDir dir;
        const double seconds = 26;
        const qint64 samples = qint64(seconds * rate);
        QList<qint64> seams;
        for (const Segment &part : SegmentsOf(samples, rate, 3, shortParts()))
            if (!part.isFirst())
                seams << part.first;
        QCOMPARE(seams.size(), 2);
        // sox writes WAV and FLAC; Debian's ffmpeg the lossy ones from a WAV.
        const QString input = dir.filePath(name);
        const bool lossy = !name.endsWith(QLatin1String(".wav")) && !name.endsWith(QLatin1String(".flac"));
        const QString made = lossy ? dir.filePath(QStringLiteral("made.wav")) : input;
        QVERIFY(MakeSignal(made, TestSignal(signal), samples, rate, channels, seams.last()));
        if (lossy)
            QCOMPARE(QProcess::execute(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"),
                                                                  QStringLiteral("-i"), made, input}),
                     0);

        ConversionEngine whole(encoder_.program(), &mediaInfo_, 1);
        EngineRun wholeRun(whole);
        convert(wholeRun, whole, {jobFor(0, input, dir.filePath(QStringLiteral("whole.m4a")), seconds, rate)});
        ConversionEngine parts(encoder_.program(), &mediaInfo_, 3);
        EngineRun partsRun(parts, true);
        convert(partsRun, parts, {jobFor(0, input, dir.filePath(QStringLiteral("parts.m4a")), seconds, rate)});
        QVERIFY2(wholeRun.outcomes[0].converted, qPrintable(wholeRun.outcomes[0].reason));
        QVERIFY2(partsRun.outcomes[0].converted, qPrintable(partsRun.outcomes[0].reason));
        QVERIFY(partsRun.outcomes[0].note.isEmpty());
        QCOMPARE(partsRun.mostAtOnce, 3);
        QVERIFY(std::is_sorted(partsRun.progress.begin(), partsRun.progress.end()));
        QCOMPARE(partsRun.progress.last(), 100.0);

        const QString joinedPath = dir.filePath(QStringLiteral("parts.m4a"));
        const QString wholePath = dir.filePath(QStringLiteral("whole.m4a"));
        const qint64 inputSamples = decodedFrames(input);
        QCOMPARE(KeptSamples(joinedPath), std::optional<quint64>(inputSamples));
        QCOMPARE(KeptSamples(wholePath), std::optional<quint64>(inputSamples));
        QCOMPARE(gaplessNote(joinedPath), gaplessNote(wholePath));
        // The encoder's own AudioSpecificConfig, which says there is no SBR
        // (a bare one lets some players guess otherwise at low rates).
        const QString stream = QStringLiteral("stream=codec_name,profile,sample_rate,channel_layout,extradata_size,nb_frames");
        QCOMPARE(ProbeEntry(joinedPath, stream), ProbeEntry(wholePath, stream));
        QVERIFY(!gaplessNote(joinedPath).isEmpty());

        const DecodedAudio joined = Decode(joinedPath, channels);
        const DecodedAudio single = Decode(wholePath, channels);
        QCOMPARE(joined.frames(), single.frames());
        const JoinFigures figures = MeasureJoin(joined, single, Decode(input, channels), seams);
        QCOMPARE(figures.differenceBefore, 0.0);
        for (const SeamFigures &seam : figures.seams) {
            qInfo("%s: near a seam, difference %.5f (elsewhere %.5f), error %.5f (one encoder's %.5f)", qPrintable(name),
                  seam.difference, figures.differenceElsewhere, seam.joinedError, seam.wholeError);
            QVERIFY(!StandsOut(seam));
        }
    }

    // Encoders at once never exceed Jobs: with three encoders and two files,
    // the first file goes whole, the second in two parts beside it.
    void onlyIdleEncodersTakeParts_data()
    {
        QTest::addColumn<int>("encoders");
        QTest::addColumn<int>("files");
        QTest::addColumn<int>("mostAtOnce");
        QTest::newRow("three encoders, two files") << 3 << 2 << 3;
        QTest::newRow("two encoders, three files") << 2 << 3 << 2;
    }

    void onlyIdleEncodersTakeParts()
    {
        QFETCH(int, encoders);
        QFETCH(int, files);
        QFETCH(int, mostAtOnce);
        QTemporaryDir dir;
        QList<ConversionJob> jobs;
        for (int i = 0; i < files; ++i) {
            const QString input = dir.filePath(QStringLiteral("in%1.wav").arg(i));
            QVERIFY(WriteWav(input, {44100, 2, 16, false, false, 16.0}));
            jobs << jobFor(i, input, dir.filePath(QStringLiteral("in%1.m4a").arg(i)), 16, 44100);
        }
        ConversionEngine engine(encoder_.program(), &mediaInfo_, encoders);
        EngineRun run(engine, true);
        convert(run, engine, jobs);
        for (int i = 0; i < files; ++i) {
            QVERIFY(run.outcomes[i].converted);
            QCOMPARE(KeptSamples(jobs[i].output), std::optional<quint64>(16 * 44100));
        }
        QCOMPARE(run.mostAtOnce, mostAtOnce);
    }

    // Stopped or ended in the middle of its parts: every encoder gone,
    // nothing left beside the input, the row stopped.
    void stopWhileInParts_data()
    {
        QTest::addColumn<bool>("abort");
        QTest::newRow("stop") << false;
        QTest::newRow("abort") << true;
    }

    void stopWhileInParts()
    {
        QFETCH(bool, abort);
        QTemporaryDir dir;
        const QString input = dir.filePath(QStringLiteral("long.wav"));
        QVERIFY(WriteWav(input, {44100, 2, 16, false, false, 120.0}));
        ConversionEngine engine(encoder_.program(), &mediaInfo_, 3);
        engine.setSegmentRule(shortParts());
        EngineRun run(engine);
        engine.start({jobFor(0, input, dir.filePath(QStringLiteral("long.m4a")), 120, 44100)});
        QTRY_VERIFY(ChildrenOf(QCoreApplication::applicationPid()).size() == 3);
        QTRY_VERIFY(!run.progress.isEmpty() && run.progress.last() > 5);
        if (abort)
            engine.abort();
        else
            engine.stop();
        QVERIFY(run.waitForEnd());
        QVERIFY(run.stopped && run.outcomes[0].stopped);
        QCOMPARE(ChildrenOf(QCoreApplication::applicationPid()), QList<qint64>());
        QCOMPARE(Entries(dir.path()), QStringList{QStringLiteral("long.wav")});
    }

    // A part that fails fails the row as one encoder would: killed, or
    // the disk full. Where the parts fit but not their join beside them, the
    // room they leave is enough for one encoder.
    void failedPartFailsTheRow_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<double>("disk"); // the disk's size in results; 0: no small disk
        QTest::addColumn<QString>("reason"); // empty: converted
        QTest::newRow("a part's encoder killed") << "kill" << 0.0 << "the encoder stopped unexpectedly";
        QTest::newRow("the disk full under the parts") << "" << 0.5 << "the disk is full";
        QTest::newRow("room for the parts, not for their join") << "" << 1.5 << "";
    }

    void failedPartFailsTheRow()
    {
        QFETCH(QString, failure);
        QFETCH(double, disk);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString input = dir.filePath(QStringLiteral("long.wav"));
        const double seconds = failure.isEmpty() ? 40 : 120;
        QVERIFY(MakeSignal(input, TestSignal::PinkBursts, qint64(seconds * 44100), 44100, 2));
        QString out = dir.path();
        std::unique_ptr<SmallDisk> small;
        if (disk > 0) {
            // The size of the result, from one encoder.
            ConversionEngine one(encoder_.program(), &mediaInfo_, 1);
            EngineRun oneRun(one);
            convert(oneRun, one, {jobFor(0, input, dir.filePath(QStringLiteral("sized.m4a")), seconds, 44100)});
            const qint64 size = QFileInfo(dir.filePath(QStringLiteral("sized.m4a"))).size();
            QVERIFY(size > 0 && QFile::remove(dir.filePath(QStringLiteral("sized.m4a"))));
            small = std::make_unique<SmallDisk>(QStringLiteral("%1k").arg(qint64(size * disk / 1024)));
            if (!small->isValid())
                QSKIP("mounting a small file system needs root");
            out = small->path();
        }
        ConversionEngine engine(encoder_.program(), &mediaInfo_, 3);
        engine.setSegmentRule(shortParts());
        EngineRun run(engine, true);
        engine.start({jobFor(0, input, out + QStringLiteral("/long.m4a"), seconds, 44100)});
        if (failure == QLatin1String("kill")) {
            QTRY_VERIFY(ChildrenOf(QCoreApplication::applicationPid()).size() == 3);
            ::kill(pid_t(ChildrenOf(QCoreApplication::applicationPid()).value(1)), SIGKILL);
        }
        QVERIFY(run.waitForEnd());
        QVERIFY(!run.stopped);
        QCOMPARE(run.mostAtOnce, 3);
        QCOMPARE(ChildrenOf(QCoreApplication::applicationPid()), QList<qint64>());
        if (reason.isEmpty()) {
            QVERIFY2(run.outcomes[0].converted, qPrintable(run.outcomes[0].reason));
            QCOMPARE(KeptSamples(out + QStringLiteral("/long.m4a")), std::optional<quint64>(qint64(seconds * 44100)));
            QCOMPARE(Entries(out), QStringList{QStringLiteral("long.m4a")});
        } else {
            QCOMPARE(run.outcomes[0].reason, reason);
            QCOMPARE(Entries(out), disk > 0 ? QStringList() : QStringList{QStringLiteral("long.wav")});
        }
    }

    // An input whose audio turns out shorter than planned, or damaged, is
    // encoded again as one: it converts as it would whole, and its note says
    // where the damage is.
    void wholeAgainWhenThePlanFails_data()
    {
        QTest::addColumn<double>("plannedSeconds");
        QTest::addColumn<double>("damageAt"); // 0: none
        QTest::addColumn<QString>("note");
        QTest::newRow("shorter than its declared length") << 40.0 << 0.0 << QString();
        QTest::newRow("damaged") << 20.0 << 12.0 << QStringLiteral("the input is damaged near 0:12, 1 part skipped");
    }

    void wholeAgainWhenThePlanFails()
    {
        QFETCH(double, plannedSeconds);
        QFETCH(double, damageAt);
        QFETCH(QString, note);
        QTemporaryDir dir;
        const QString input = dir.filePath(QStringLiteral("tone.flac"));
        QVERIFY(MakeFlac(input, 20));
        if (damageAt > 0)
            QCOMPARE(qRound(Damage(input, damageAt)), qRound(damageAt));
        QList<qint64> lengths;
        for (int jobs : {1, 3}) {
            const QString output = dir.filePath(QStringLiteral("tone%1.m4a").arg(jobs));
            ConversionEngine engine(encoder_.program(), &mediaInfo_, jobs);
            EngineRun run(engine, true);
            convert(run, engine, {jobFor(0, input, output, plannedSeconds, 44100)});
            QVERIFY2(run.outcomes[0].converted, qPrintable(run.outcomes[0].reason));
            QCOMPARE(run.outcomes[0].note, note);
            QCOMPARE(run.mostAtOnce >= 2, jobs == 3); // cut first
            lengths << decodedFrames(output);
        }
        QVERIFY(lengths[0] > 0);
        QCOMPARE(lengths[1], lengths[0]);
        QCOMPARE(Entries(dir.path()), (QStringList{QStringLiteral("tone.flac"), QStringLiteral("tone1.m4a"), QStringLiteral("tone3.m4a")}));
    }
};

QTEST_GUILESS_MAIN(TestSegments)
#include "test_segments.moc"
