// Every input format the bundled encoders read, made here with Debian's
// ffmpeg (a tool of the tests only) and converted by the program's own
// command line.
#include "core/Encoder.h"
#include "core/MediaInfo.h"
#include "support/CommandLineProgram.h"
#include "support/ConvertFixture.h"

#include <QProcess>
#include <QtTest>

namespace {
const QString SystemFfmpeg = QStringLiteral("/usr/bin/ffmpeg");

struct Format {
    const char *file;
    QStringList encode; // Debian ffmpeg's output options
};

// Three seconds of a tone, in each format, tagged where the format has tags.
const QList<Format> &formats()
{
    static const QList<Format> all = {
        {"pcm.wav", {}},
        {"rf64.wav", {"-rf64", "always"}},
        {"wave64.w64", {}},
        {"lossless.flac", {"-c:a", "flac"}},
        {"apple.aiff", {}},
        {"compressed.aifc", {"-c:a", "pcm_s16le", "-f", "aiff"}},
        {"core.caf", {}},
        {"pack.wv", {"-c:a", "wavpack"}},
        {"apple-lossless.m4a", {"-c:a", "alac"}},
        {"aac.m4a", {"-c:a", "aac", "-b:a", "128k"}},
        {"layer3.mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}},
        {"vorbis.ogg", {"-c:a", "libvorbis"}},
        {"voice.opus", {"-c:a", "libopus"}},
    };
    return all;
}

const QList<QPair<QString, QString>> &tags()
{
    // The input's tag, and the field MediaInfo shows it in.
    static const QList<QPair<QString, QString>> all = {
        {"title", "Title"},   {"artist", "Performer"}, {"album", "Album"},    {"track", "Track/Position"},
        {"date", "Recorded_Date"}, {"genre", "Genre"}, {"comment", "Comment"},
    };
    return all;
}

QString tagValue(const QString &tag)
{
    return tag == QLatin1String("track") ? QStringLiteral("7")
         : tag == QLatin1String("date")  ? QStringLiteral("1999")
                                         : QStringLiteral("Blåbær %1").arg(tag);
}

void put(QByteArray &out, quint64 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

// The "fmt " body of 16-bit stereo PCM at 44.1 kHz.
QByteArray pcmFormat()
{
    QByteArray fmt;
    put(fmt, 1, 2);
    put(fmt, 2, 2);
    put(fmt, 44100, 4);
    put(fmt, 44100 * 4, 4);
    put(fmt, 4, 2);
    put(fmt, 16, 2);
    return fmt;
}

// A header for `dataBytes` of audio, in RF64 (sizes in a "ds64" chunk) or
// Sony Wave64 (GUIDs and 64-bit sizes).
QByteArray largeHeader(bool wave64, quint64 dataBytes)
{
    QByteArray h;
    if (!wave64) {
        const QByteArray fmt = pcmFormat();
        const quint64 headerBytes = 12 + 8 + 28 + 8 + fmt.size() + 8;
        h += "RF64";
        put(h, 0xFFFFFFFF, 4);
        h += "WAVEds64";
        put(h, 28, 4);
        put(h, headerBytes - 8 + dataBytes, 8);
        put(h, dataBytes, 8);
        put(h, dataBytes / 4, 8);
        put(h, 0, 4);
        h += "fmt ";
        put(h, quint64(fmt.size()), 4);
        h += fmt;
        h += "data";
        put(h, 0xFFFFFFFF, 4);
        return h;
    }
    const QByteArray tail = QByteArray::fromHex("F3ACD3118CD100C04F8EDB8A");
    const QByteArray fmt = pcmFormat(); // 16 bytes: already a multiple of 8
    const quint64 headerBytes = 24 + 16 + 24 + fmt.size() + 24;
    h += QByteArray::fromHex("726966662E91CF11A5D628DB04C10000");
    put(h, headerBytes + dataBytes, 8);
    h += "wave" + tail;
    h += "fmt " + tail;
    put(h, 24 + quint64(fmt.size()), 8);
    h += fmt;
    h += "data" + tail;
    put(h, 24 + dataBytes, 8);
    return h;
}

bool make(const QString &path, const QStringList &encode)
{
    QStringList arguments{"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                          "sine=frequency=440:sample_rate=44100:duration=3", "-ac", "2"};
    arguments << encode;
    for (const auto &tag : tags())
        arguments << "-metadata" << tag.first + QLatin1Char('=') + tagValue(tag.first);
    arguments << "-y" << path;
    QProcess ffmpeg;
    ffmpeg.start(SystemFfmpeg, arguments);
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}
}

class TestInputFormats : public QObject {
    Q_OBJECT

    QTemporaryDir temp_;
    QTemporaryDir dir_;

private Q_SLOTS:
    void initTestCase()
    {
        if (!QFileInfo(SystemFfmpeg).isExecutable())
            QSKIP("Debian's ffmpeg makes the inputs; scripts/install-deps installs it");
        QVERIFY(QDir().mkpath(dir_.filePath(QStringLiteral("in"))));
        for (const Format &format : formats())
            QVERIFY2(make(dir_.filePath(QStringLiteral("in/") + QLatin1String(format.file)), format.encode), format.file);
        QVERIFY(QDir().mkpath(dir_.filePath(QStringLiteral("out"))));
        const Outcome outcome = tunemill({"--convert", "--pattern", "*.*", "--out", dir_.filePath(QStringLiteral("out")),
                                          dir_.filePath(QStringLiteral("in"))},
                                         temp_.path());
        QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.err));
    }

    void convertsToAacInMp4_data()
    {
        QTest::addColumn<QString>("output");
        QTest::newRow("pcm.wav") << "pcm.m4a";
        QTest::newRow("rf64.wav") << "rf64.m4a";
        QTest::newRow("wave64.w64") << "wave64.m4a";
        QTest::newRow("lossless.flac") << "lossless.m4a";
        QTest::newRow("apple.aiff") << "apple.m4a";
        QTest::newRow("compressed.aifc") << "compressed.m4a";
        QTest::newRow("core.caf") << "core.m4a";
        QTest::newRow("pack.wv") << "pack.m4a";
        QTest::newRow("apple-lossless.m4a") << "apple-lossless.m4a";
        QTest::newRow("aac.m4a") << "aac.m4a";
        QTest::newRow("layer3.mp3") << "layer3.m4a";
        QTest::newRow("vorbis.ogg") << "vorbis.m4a";
        QTest::newRow("voice.opus") << "voice.m4a";
    }
    void convertsToAacInMp4()
    {
        QFETCH(QString, output);
        const QString path = dir_.filePath(QStringLiteral("out/") + output);
        const M4aFacts facts = ReadM4a(path);
        QCOMPARE(facts.container, QStringLiteral("MPEG-4"));
        QCOMPARE(facts.codec, QStringLiteral("AAC"));
        QVERIFY2(qAbs(facts.durationMs - 3000) < 100, qPrintable(QString::number(facts.durationMs)));
    }

    // The tags arrive, from the file (FLAC, MP3, WAV, ...) and from the
    // stream (Ogg); AIFF and WAV have fields for some of them only.
    void tagsArrive_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("field");
        const QStringList everyTag{"title", "artist", "album", "track", "date", "genre", "comment"};
        const QList<QPair<const char *, QStringList>> outputs = {
            {"lossless.m4a", everyTag}, {"layer3.m4a", everyTag}, {"vorbis.m4a", everyTag}, {"voice.m4a", everyTag},
            {"pack.m4a", everyTag},     {"apple.m4a", {"title", "comment"}}, {"pcm.m4a", {"title", "artist"}}};
        for (const auto &[output, wanted] : outputs)
            for (const auto &tag : tags())
                if (wanted.contains(tag.first))
                    QTest::addRow("%s %s", output, qPrintable(tag.first))
                        << QString::fromLatin1(output) << tag.first << tag.second;
    }
    void tagsArrive()
    {
        QFETCH(QString, output);
        QFETCH(QString, tag);
        QFETCH(QString, field);
        MediaInfoLibrary info;
        const QString got = info.get(dir_.filePath(QStringLiteral("out/") + output), MediaInfoStream::General, field);
        QCOMPARE(got, tagValue(tag));
    }

    // WAV files larger than 4 GiB, in the two formats made for them: the
    // encoder reads their full length. The files are sparse, so they take
    // no room; only their first second is encoded.
    void largerThan4GiB_data()
    {
        QTest::addColumn<bool>("wave64");
        QTest::newRow("RF64") << false;
        QTest::newRow("W64") << true;
    }
    void largerThan4GiB()
    {
        QFETCH(bool, wave64);
        const quint64 dataBytes = 5ull << 30; // 30,434.86 s
        const QString input = dir_.filePath(wave64 ? QStringLiteral("big.w64") : QStringLiteral("big.wav"));
        const QByteArray header = largeHeader(wave64, dataBytes);
        WriteTestFile(input, header);
        QVERIFY(QFile::resize(input, qint64(header.size() + dataBytes)));
        const DeployedEncoder encoder(EncoderImageForThisSystem());
        const QString output = dir_.filePath(QStringLiteral("big.m4a"));
        QProcess run;
        run.start(encoder.program(), {"-hide_banner", "-i", "file:" + input, "-t", "1", "-ab", "128k", "-acodec", "aac",
                                   "-y", "file:" + output});
        QVERIFY(run.waitForFinished(60000));
        const QByteArray err = run.readAllStandardError();
        QVERIFY2(run.exitCode() == 0 && err.contains("Duration: 08:27:14.86"), err.constData());
        QVERIFY(qAbs(ReadM4a(output).durationMs - 1000) < 100);
    }

    // "Use same bit rate as input file" for a compressed input: its own rate.
    void sameRateOfCompressedInput()
    {
        MediaInfoLibrary info;
        const QString rate = AudioBitRateOrFallback(ProbeInput(info, dir_.filePath(QStringLiteral("in/layer3.mp3"))).bitRate,
                                                    [] { return qint16(128); });
        QCOMPARE(rate, QStringLiteral("192k"));
    }
};

QTEST_GUILESS_MAIN(TestInputFormats)
#include "test_input_formats.moc"
