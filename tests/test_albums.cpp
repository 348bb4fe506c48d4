// SPDX-License-Identifier: GPL-3.0-or-later
// Album images with cue sheets converted as their tracks (core/run/Albums
// and the run around it), through the program as a user runs it: each
// track's result holds exactly its samples, starts where its sheet says,
// and carries the sheet's tags; a sheet that cannot be used is said, and the
// album converted whole.
#include "core/media/SourceRecord.h"
#include "core/media/Tags.h"
#include "support/CommandLineProgram.h"
#include "support/TestFiles.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QtTest>

#include <taglib/fileref.h>
#include <taglib/mp4file.h>
#include <taglib/tpropertymap.h>

#include <cmath>

namespace {
bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// An image of three tracks at `rate`: each a quiet tone with a loud burst of
// 2 ms at its INDEX 01, so where a track's result begins can be heard. The
// tracks start at the given samples (the first at 0); `hidden` quiet
// samples come before the first burst (hidden track one audio).
bool writeImage(const QString &path, int rate, const QList<qint64> &starts, qint64 total, qint64 hidden)
{
    const QString dir = QFileInfo(path).absolutePath();
    QStringList pieces;
    const auto piece = [&](const QString &name, qint64 samples, const QStringList &synth) {
        const QString file = dir + QLatin1Char('/') + name;
        pieces << file;
        // The rate given to the null input: sox counts "Ns" at the input's.
        return run(QStringLiteral("sox"), QStringList{"-r", QString::number(rate), "-c", "2", "-n", "-b", "16", file,
                                                      "synth", QStringLiteral("%1s").arg(samples)}
                                              + synth);
    };
    const qint64 burst = rate / 500;
    if (hidden > 0 && !piece(QStringLiteral("hidden.wav"), hidden, {"sine", "300", "vol", "0.02"}))
        return false;
    for (qsizetype i = 0; i < starts.size(); ++i) {
        const qint64 from = i == 0 ? hidden : starts[i];
        const qint64 to = i + 1 < starts.size() ? starts[i + 1] : total;
        if (!piece(QStringLiteral("burst%1.wav").arg(i), burst, {"square", "1000", "vol", "0.9"})
            || !piece(QStringLiteral("body%1.wav").arg(i), to - from - burst,
                      {"sine", QString::number(400 + 100 * i), "vol", "0.05"}))
            return false;
    }
    const bool joined = run(QStringLiteral("sox"), pieces + QStringList{path});
    for (const QString &file : std::as_const(pieces))
        QFile::remove(file);
    return joined;
}

// "MM:SS:FF" of a position in CD frames.
QString cueTime(qint64 frames)
{
    return QStringLiteral("%1:%2:%3")
        .arg(frames / 75 / 60, 2, 10, QLatin1Char('0'))
        .arg(frames / 75 % 60, 2, 10, QLatin1Char('0'))
        .arg(frames % 75, 2, 10, QLatin1Char('0'));
}

// The decoded samples of a result (the left channel), by Debian's ffmpeg,
// which honours its edit list.
QList<qint16> decoded(const QString &result)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("/usr/bin/ffmpeg"),
                 {"-v", "error", "-i", result, "-map", "0:a:0", "-f", "s16le", "-ac", "2", "-"});
    ffmpeg.waitForFinished(120000);
    const QByteArray bytes = ffmpeg.readAllStandardOutput();
    QList<qint16> left;
    for (qsizetype at = 0; at + 4 <= bytes.size(); at += 4)
        left << qint16(quint16(uchar(bytes[at])) | quint16(uchar(bytes[at + 1])) << 8);
    return left;
}

// Where the burst begins: the first 32 samples loud on average. The
// encoder's pre-echo before a burst, though loud in places, is not.
qint64 onset(const QList<qint16> &samples)
{
    constexpr qsizetype window = 32;
    for (qsizetype i = 0; i + window <= samples.size(); ++i) {
        qint64 sum = 0;
        for (qsizetype j = i; j < i + window; ++j)
            sum += std::abs(samples[j]);
        if (sum / window > 20000)
            return i;
    }
    return -1;
}

// The lag in [-range, range] at which `part` best matches `whole` from
// `at`: 0 when it starts on that very sample.
qint64 bestLag(const QList<qint16> &whole, const QList<qint16> &part, qint64 at, qint64 range)
{
    qint64 best = -range - 1;
    double bestScore = -1;
    for (qint64 lag = -range; lag <= range; ++lag) {
        double score = 0;
        for (qint64 k = 0; k < 4096 && k < part.size(); ++k) {
            const qint64 i = at + lag + k;
            if (i >= 0 && i < whole.size())
                score += double(whole[i]) * part[k];
        }
        if (score > bestScore) {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

QString tagOf(const QString &path, const char *key)
{
    TagLib::FileRef file(QFile::encodeName(path).constData());
    if (file.isNull())
        return {};
    const TagLib::StringList values = file.file()->properties()[key];
    return values.isEmpty() ? QString() : QString::fromStdString(values.front().to8Bit(true));
}
}

class TestAlbums : public QObject {
    Q_OBJECT

    QTemporaryDir temp_;
    QTemporaryDir dir_;

    QString at(const QString &name) const { return dir_.filePath(name); }

    Outcome convert(const QStringList &more = {})
    {
        return tunemill(QStringList{"--convert", "--jobs", "2", "--out", at("out")} + more + QStringList{at("in")},
                        temp_.path());
    }

private Q_SLOTS:
    void init()
    {
        QCOMPARE(QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), dir_.path()}), 0);
        QVERIFY(QDir().mkpath(at("in")));
        QVERIFY(QDir().mkpath(at("out")));
    }

    // Each track's result holds its own samples, from its INDEX 01 to the
    // next one's: the pregap stays with the track before, the hidden audio
    // before track 1 with track 1; together they are the image's length.
    // At 48 kHz a CD frame is 640 samples, so the cuts fall between the
    // encoder's frames of 1024.
    void tracksHoldTheirSamples_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QByteArray>("bom");
        QTest::newRow("44.1 kHz WAV, UTF-8 sheet") << 44100 << "wav" << QByteArray();
        QTest::newRow("48 kHz FLAC, UTF-8 sheet with a BOM") << 48000 << "flac" << QByteArray("\xEF\xBB\xBF");
    }

    void tracksHoldTheirSamples()
    {
        QFETCH(int, rate);
        QFETCH(QString, ending);
        QFETCH(QByteArray, bom);
        const qint64 frame = rate / 75;
        // INDEX 01 of tracks 1-3, in CD frames; track 2 has a pregap.
        const QList<qint64> indexes{40, 3 * 75 + 37, 5 * 75 + 11};
        const qint64 totalFrames = 7 * 75 + 3;
        const qint64 hidden = indexes[0] * frame;
        const QString image = at(QStringLiteral("in/Live Image.") + ending);
        QVERIFY(writeImage(image, rate, {0, indexes[1] * frame, indexes[2] * frame}, totalFrames * frame, hidden));
        const QByteArray sheet = bom + QStringLiteral(
            "REM GENRE Jazz\nREM DATE 1971\nPERFORMER \"The Band\"\nTITLE \"Live Album\"\n"
            "FILE \"Live Image.%1\" WAVE\n"
            "  TRACK 01 AUDIO\n    TITLE \"Opening / Intro\"\n    INDEX 01 %2\n"
            "  TRACK 02 AUDIO\n    TITLE \"Déjà vu\"\n    PERFORMER \"Guest\"\n    INDEX 00 %3\n    INDEX 01 %4\n"
            "  TRACK 03 AUDIO\n    TITLE \"Close\"\n    INDEX 01 %5\n")
                                           .arg(ending, cueTime(indexes[0]), cueTime(indexes[1] - 90),
                                                cueTime(indexes[1]), cueTime(indexes[2]))
                                           .toUtf8();
        WriteTestFile(at("in/Live Image.cue"), sheet);

        const Outcome outcome = convert();
        QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.err));
        const QStringList results{"Live Image - 01 - Opening _ Intro.m4a", "Live Image - 02 - Déjà vu.m4a",
                                  "Live Image - 03 - Close.m4a"};
        QCOMPARE(EntriesBelow(at("out")), results);
        // The tracks share one read of the image: each record holds the
        // digest of all its bytes and of its audio, as reading it alone gives.
        QFile imageFile(image);
        QVERIFY(imageFile.open(QIODevice::ReadOnly));
        const QString imageContent
            = QString::fromLatin1(QCryptographicHash::hash(imageFile.readAll(), QCryptographicHash::Blake2b_256).toHex());
        for (const QString &result : results) {
            const std::optional<SourceRecord> record = ReadSourceRecord(at(QStringLiteral("out/") + result));
            QVERIFY2(record, qPrintable(result));
            QCOMPARE(record->content, imageContent);
            QCOMPARE(record->audio, AudioDigestOf(image));
        }
        const QList<qint64> firsts{0, indexes[1] * frame, indexes[2] * frame};
        const QList<qint64> ends{indexes[1] * frame, indexes[2] * frame, totalFrames * frame};
        qint64 joined = 0;
        for (qsizetype i = 0; i < results.size(); ++i) {
            const QString result = at(QStringLiteral("out/") + results[i]);
            QCOMPARE(KeptSamples(result).value_or(0), quint64(ends[i] - firsts[i]));
            joined += qint64(KeptSamples(result).value_or(0));
            // Its burst where its INDEX 01 is: the first track's after its
            // hidden audio, the others' at their first sample.
            const qint64 heard = onset(decoded(result));
            const qint64 expected = i == 0 ? hidden : 0;
            // Within a tenth of a CD frame: the encoder smears a burst by a few samples.
            QVERIFY2(std::abs(heard - expected) < 64,
                     qPrintable(QStringLiteral("%1: burst at %2, not %3").arg(results[i]).arg(heard).arg(expected)));
            QCOMPARE(tagOf(result, "ALBUM"), QStringLiteral("Live Album"));
            QCOMPARE(tagOf(result, "ALBUMARTIST"), QStringLiteral("The Band"));
            QCOMPARE(tagOf(result, "TRACKNUMBER"), QStringLiteral("%1/3").arg(i + 1));
            QCOMPARE(tagOf(result, "GENRE"), QStringLiteral("Jazz"));
            QCOMPARE(tagOf(result, "DATE"), QStringLiteral("1971"));
            QCOMPARE(tagOf(result, "CUESHEET"), QString());
        }
        QCOMPARE(joined, totalFrames * frame);
        QCOMPARE(tagOf(at("out/") + results[0], "TITLE"), QStringLiteral("Opening / Intro"));
        QCOMPARE(tagOf(at("out/") + results[1], "TITLE"), QStringLiteral("Déjà vu"));
        QCOMPARE(tagOf(at("out/") + results[1], "ARTIST"), QStringLiteral("Guest"));
        QCOMPARE(tagOf(at("out/") + results[2], "ARTIST"), QStringLiteral("The Band"));
    }

    // Each track starts on its very sample, whether the encoder seeks to it
    // (FLAC, WAV) or decodes from the image's start and counts (MP3): its
    // audio lines up with the image's own decoded samples at lag 0. Noise
    // keeps its waveform through AAC well enough for one sharp peak.
    // Kept whole (--cue whole), an album is one result of all its samples
    // whose chapters are its tracks, from each INDEX 01 and titled from the
    // sheet (an untitled one by its number); the same when the image is
    // encoded in parts at once and joined.
    void keptWholeWithChapters_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("jobs");
        QTest::newRow("one encoder") << qint64(12) << "1";
        QTest::newRow("in parts, joined") << qint64(75) << "2";
    }
    void keptWholeWithChapters()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, jobs);
        const int rate = 44100;
        const qint64 frame = rate / 75;
        const QList<qint64> indexes{0, 4 * 75 + 37, 9 * 75 + 2};
        const QString image = at(QStringLiteral("in/Live Image.flac"));
        QVERIFY(writeImage(image, rate, {0, indexes[1] * frame, indexes[2] * frame}, seconds * rate, 0));
        WriteTestFile(at("in/Live Image.cue"),
                      QStringLiteral("TITLE \"Live\"\nFILE \"Live Image.flac\" WAVE\n"
                                     "  TRACK 01 AUDIO\n    TITLE \"Opening\"\n    INDEX 01 00:00:00\n"
                                     "  TRACK 02 AUDIO\n    TITLE \"Déjà vu\"\n    INDEX 00 00:03:00\n    INDEX 01 %1\n"
                                     "  TRACK 03 AUDIO\n    INDEX 01 %2\n")
                          .arg(cueTime(indexes[1]), cueTime(indexes[2]))
                          .toUtf8());
        const Outcome outcome = tunemill({"--convert", "--cue", "whole", "--jobs", jobs, "--out", at("out"), at("in")},
                                         temp_.path());
        QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.err));
        QCOMPARE(EntriesBelow(at("out")), QStringList{"Live Image.m4a"});
        const QString result = at("out/Live Image.m4a");
        QCOMPARE(KeptSamples(result).value_or(0), quint64(seconds * rate));
        QProcess ffprobe;
        ffprobe.start(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "chapter=start_time:chapter_tags=title",
                                                  "-of", "csv=p=0", result});
        QVERIFY(ffprobe.waitForFinished(60000));
        const QStringList chapters = QString::fromUtf8(ffprobe.readAllStandardOutput()).trimmed().split(QLatin1Char('\n'));
        const QStringList titles{"Opening", "Déjà vu", "Track 03"};
        QCOMPARE(chapters.size(), titles.size());
        for (qsizetype i = 0; i < titles.size(); ++i) {
            const QStringList fields = chapters[i].split(QLatin1Char(','));
            QCOMPARE(fields.value(1), titles[i]);
            // Within a millisecond: ffprobe prints the muxer's time base.
            QVERIFY2(std::abs(fields.value(0).toDouble() - double(indexes[i]) / 75) < 0.001, qPrintable(chapters[i]));
        }
    }

    void cutToTheSample_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<int>("rate");
        QTest::newRow("FLAC, 44.1 kHz") << "flac" << 44100;
        QTest::newRow("WAV, 48 kHz") << "wav" << 48000;
        QTest::newRow("MP3, 44.1 kHz") << "mp3" << 44100;
    }

    void cutToTheSample()
    {
        QFETCH(QString, ending);
        QFETCH(int, rate);
        const QString wav = at("noise.wav");
        QVERIFY(run(QStringLiteral("sox"), {"-r", QString::number(rate), "-c", "2", "-n", "-b", "16", wav, "synth",
                                            "20", "pinknoise", "vol", "0.3"}));
        const QString image = at(QStringLiteral("in/noise.") + ending);
        QVERIFY(run(QStringLiteral("/usr/bin/ffmpeg"), {"-v", "error", "-i", wav, "-y", image}));
        const QList<qint64> frames{0, 5 * 75 + 31, 12 * 75 + 67};
        WriteTestFile(at("in/noise.cue"), QStringLiteral("FILE \"noise.%1\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 %2\n"
                                                         "  TRACK 02 AUDIO\n    INDEX 01 %3\n  TRACK 03 AUDIO\n    INDEX 01 %4\n")
                                              .arg(ending, cueTime(frames[0]), cueTime(frames[1]), cueTime(frames[2]))
                                              .toUtf8());
        const Outcome outcome = convert();
        QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.err));
        const QList<qint16> whole = decoded(image);
        for (int track = 2; track <= 3; ++track) {
            const QString result = at(QStringLiteral("out/noise - 0%1.m4a").arg(track));
            const qint64 first = frames[track - 1] * rate / 75;
            QCOMPARE(bestLag(whole, decoded(result), first, 40), 0);
        }
        const qint64 total = whole.size();
        QCOMPARE(qint64(KeptSamples(at("out/noise - 03.m4a")).value_or(0)), total - frames[2] * rate / 75);
    }

    // A FLAC image whose sheet is inside it (a CUESHEET block, as metaflac
    // writes it), and a Latin-1 sheet beside a WAV image.
    void sheetsInsideAndInLatin1()
    {
        const qint64 frame = 44100 / 75;
        const QList<qint64> indexes{0, 2 * 75, 4 * 75 + 10};
        QVERIFY(writeImage(at("in/inside.flac"), 44100, {0, indexes[1] * frame, indexes[2] * frame}, 6 * 75 * frame, 0));
        WriteTestFile(at("block.cue"), QStringLiteral("FILE \"inside.flac\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 %1\n"
                                                      "  TRACK 02 AUDIO\n    INDEX 01 %2\n  TRACK 03 AUDIO\n    INDEX 01 %3\n")
                                           .arg(cueTime(indexes[0]), cueTime(indexes[1]), cueTime(indexes[2]))
                                           .toUtf8());
        QVERIFY(run(QStringLiteral("metaflac"), {"--import-cuesheet-from=" + at("block.cue"), at("in/inside.flac")}));

        QVERIFY(writeImage(at("in/latin.wav"), 44100, {0, indexes[1] * frame}, 3 * 75 * frame, 0));
        WriteTestFile(at("in/latin.cue"), "TITLE \"Caf\xE9 Songs\"\nFILE \"latin.wav\" WAVE\n"
                                          "  TRACK 01 AUDIO\n    TITLE \"Na\xEFve\"\n    INDEX 01 00:00:00\n"
                                          "  TRACK 02 AUDIO\n    TITLE \"\x93Quoted\x94\"\n    INDEX 01 00:02:00\n");

        const Outcome outcome = convert();
        QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.err));
        QCOMPARE(EntriesBelow(at("out")),
                 QStringList({"inside - 01.m4a", "inside - 02.m4a", "inside - 03.m4a", "latin - 01 - Naïve.m4a",
                              "latin - 02 - \u201CQuoted\u201D.m4a"}));
        QCOMPARE(KeptSamples(at("out/inside - 02.m4a")).value_or(0), quint64((indexes[2] - indexes[1]) * frame));
        QCOMPARE(tagOf(at("out/latin - 01 - Naïve.m4a"), "ALBUM"), QStringLiteral("Café Songs"));
    }

    // A sheet that cannot cut its album is said in plain words, and the
    // album is converted whole: never dropped.
    void unusableSheetConvertsWhole_data()
    {
        QTest::addColumn<QByteArray>("sheet");
        QTest::addColumn<QString>("words");
        QTest::newRow("past the end") << QByteArray("FILE \"album.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                                    "  TRACK 02 AUDIO\n    INDEX 01 09:00:00\n")
                                      << "past the end of the audio";
        QTest::newRow("not a cue sheet") << QByteArray("\x01\x02garbage TRACK INDEX\n") << "holds no tracks";
    }

    void unusableSheetConvertsWhole()
    {
        QFETCH(QByteArray, sheet);
        QFETCH(QString, words);
        QVERIFY(writeImage(at("in/album.wav"), 44100, {0}, 3 * 44100, 0));
        WriteTestFile(at("in/album.cue"), sheet);
        const Outcome outcome = convert();
        QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.err));
        QCOMPARE(EntriesBelow(at("out")), QStringList{"album.m4a"});
        QVERIFY2(outcome.err.contains(QStringLiteral("the cue sheet %1 is not used: ").arg(at("in/album.cue")))
                     && outcome.err.contains(words)
                     && outcome.err.contains(QStringLiteral("; %1 is converted whole").arg(at("in/album.wav"))),
                 qPrintable(outcome.err));
    }

    // A sheet naming a file that is not there belongs to the image of its
    // own name (ripped to WAV, compressed since); one that names an image
    // exactly comes first, and is no other file's.
    void sheetFoundByItsName()
    {
        QVERIFY(writeImage(at("in/rip.flac"), 44100, {0, 75 * 588}, 2 * 75 * 588, 0));
        QVERIFY(writeImage(at("in/other.wav"), 44100, {0}, 2 * 75 * 588, 0));
        QVERIFY(writeImage(at("in/third.flac"), 44100, {0, 75 * 588}, 2 * 75 * 588, 0));
        WriteTestFile(at("in/rip.cue"), "FILE \"rip.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                        "  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n");
        WriteTestFile(at("in/other.cue"), "FILE \"Rip.FLAC\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                          "  TRACK 02 AUDIO\n    INDEX 01 00:00:30\n");
        WriteTestFile(at("in/third.cue"), "FILE \"other.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                          "  TRACK 02 AUDIO\n    INDEX 01 00:00:30\n");
        const Outcome outcome = convert();
        QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.err));
        // other.wav is cut by the sheet naming it, though the sheet's name is third's.
        QCOMPARE(EntriesBelow(at("out")), QStringList({"other - 01.m4a", "other - 02.m4a", "rip - 01.m4a",
                                                       "rip - 02.m4a", "third.m4a"}));
        QCOMPARE(KeptSamples(at("out/rip - 02.m4a")).value_or(0), quint64((150 - 30) * 588));
    }

    // A mirror follows an album as it follows files: its tracks found again,
    // moved with a renamed image, retagged after the sheet is corrected, and
    // removed with it; never encoded again for any of these.
    void albumMirrored()
    {
        QVERIFY(writeImage(at("in/album.flac"), 44100, {0, 75 * 588, 150 * 588}, 225 * 588, 0));
        const QString sheet = QStringLiteral("TITLE \"Alb\"\nFILE \"%1\" WAVE\n"
                                             "  TRACK 01 AUDIO\n    TITLE \"One\"\n    INDEX 01 00:00:00\n"
                                             "  TRACK 02 AUDIO\n    TITLE \"%2\"\n    INDEX 01 00:01:00\n"
                                             "  TRACK 03 AUDIO\n    TITLE \"Three\"\n    INDEX 01 00:02:00\n");
        WriteTestFile(at("in/album.cue"), sheet.arg("album.flac", "Two").toUtf8());
        const auto mirror = [this] { return convert({"--mirror"}); };
        Outcome step = mirror();
        QVERIFY2(step.err.contains(QLatin1String("3 converted, 0 copied, 0 moved")), qPrintable(step.err));
        step = mirror();
        QVERIFY2(step.err.contains(QLatin1String("0 converted, 0 copied, 0 moved, 0 retagged, 0 removed, 3 converted "
                                                 "earlier")),
                 qPrintable(step.err));

        QVERIFY(QFile::rename(at("in/album.flac"), at("in/live.flac")));
        QVERIFY(QFile::remove(at("in/album.cue")));
        WriteTestFile(at("in/live.cue"), sheet.arg("live.flac", "Two (corrected)").toUtf8());
        step = mirror();
        QVERIFY2(step.exitCode == 0 && step.err.contains(QLatin1String("0 converted, 0 copied, 3 moved")),
                 qPrintable(step.err));
        QCOMPARE(EntriesBelow(at("out")), QStringList({"in/live - 01 - One.m4a", "in/live - 02 - Two (corrected).m4a",
                                                       "in/live - 03 - Three.m4a"}));
        QCOMPARE(tagOf(at("out/in/live - 02 - Two (corrected).m4a"), "TITLE"), QStringLiteral("Two (corrected)"));

        QVERIFY(QFile::remove(at("in/live.flac")));
        QVERIFY(writeImage(at("in/other.wav"), 44100, {0}, 75 * 588, 0));
        step = mirror();
        QVERIFY2(step.exitCode == 0 && step.err.contains(QLatin1String("1 converted, 0 copied, 0 moved, 0 retagged, 3 removed")),
                 qPrintable(step.err));
        QCOMPARE(EntriesBelow(at("out")), QStringList{"in/other.m4a"});
    }

    // A mirrored image that gains a sheet is cut into tracks and its whole
    // result goes; one that loses it is converted whole and its tracks go.
    void sheetAddedAndTakenAway()
    {
        QVERIFY(writeImage(at("in/image.flac"), 44100, {0, 75 * 588}, 150 * 588, 0));
        Outcome step = convert({"--mirror"});
        QVERIFY2(step.exitCode == 0, qPrintable(step.err));
        step = convert({"--mirror"}); // found unchanged: known to hold no sheet
        QVERIFY2(step.err.contains(QLatin1String("1 converted earlier")), qPrintable(step.err));
        WriteTestFile(at("block.cue"), "FILE \"image.flac\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                       "  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n");
        QVERIFY(run(QStringLiteral("metaflac"), {"--import-cuesheet-from=" + at("block.cue"), at("in/image.flac")}));
        step = convert({"--mirror"});
        QVERIFY2(step.exitCode == 0 && step.err.contains(QLatin1String("2 converted, 0 copied, 0 moved, 0 retagged, 1 removed")),
                 qPrintable(step.err));
        QCOMPARE(EntriesBelow(at("out")), QStringList({"in/image - 01.m4a", "in/image - 02.m4a"}));
        QVERIFY(run(QStringLiteral("metaflac"), {"--remove", "--block-type=CUESHEET", at("in/image.flac")}));
        step = convert({"--mirror"});
        QVERIFY2(step.exitCode == 0 && step.err.contains(QLatin1String("1 converted, 0 copied, 0 moved, 0 retagged, 2 removed")),
                 qPrintable(step.err));
        QCOMPARE(EntriesBelow(at("out")), QStringList{"in/image.m4a"});
    }
};

QTEST_GUILESS_MAIN(TestAlbums)
#include "test_albums.moc"
