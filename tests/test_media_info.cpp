// SPDX-License-Identifier: GPL-3.0-or-later
// libmediainfo loaded at run time, what it reads of an input, and what a
// WAV file's header alone tells. The test-support WAV writer is checked here
// too, against what MediaInfo and WavHeaderLength read back.
#include "core/Failure.h"
#include "core/media/MediaInfo.h"
#include "support/HostileFiles.h"
#include "support/RunSelf.h"
#include "support/TestFiles.h"
#include "support/WavWriter.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <taglib/apetag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>

#include <cmath>
#include <cstdio>
#include <cstring>

Q_DECLARE_METATYPE(WavSpec)

namespace {
// The test runs itself in this role, as a process of its own: a memory
// limit cannot be lifted again.
constexpr const char *LoadAtLimit = "--load-at-memory-limit";

// Prints "number|description" of the failure to load libmediainfo.
int loadAtLimit()
{
    // Far too little for libmediainfo and what it needs, enough to tell why.
    LimitMemory(1024 * 1024);
    try {
        const MediaInfoLibrary library;
        std::puts("loaded");
    } catch (const Failure &failure) {
        std::printf("%d|%s\n", failure.number(), failure.description().toUtf8().constData());
    }
    return 0;
}
}

class TestMediaInfo : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

private Q_SLOTS:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    void libraryLoading()
    {
        // No version 99: the unversioned name is tried next.
        LoadedLibrary anyVersion(QStringLiteral("Qt6Core"), 99);
        QVERIFY(anyVersion.resolve("qVersion"));

        try {
            LoadedLibrary library(QStringLiteral("tunemill-no-such-library"), 0);
            QFAIL("loaded a library that does not exist");
        } catch (const Failure &failure) {
            QCOMPARE(failure.number(), int(ErrorNumber::FileNotFound));
            QVERIFY2(failure.description().contains(QLatin1String("libtunemill-no-such-library")),
                     qPrintable(failure.description()));
        }
        LoadedLibrary mediaInfo(QStringLiteral("mediainfo"), 0);
        QVERIFY(mediaInfo.resolve("MediaInfo_Get"));
        try {
            mediaInfo.resolve("MediaInfo_NoSuchFunction");
            QFAIL("resolved a function that does not exist");
        } catch (const Failure &failure) {
            QCOMPARE(failure.number(), int(ErrorNumber::FileNotFound));
            QVERIFY2(failure.description().contains(QLatin1String("libmediainfo")), qPrintable(failure.description()));
        }
    }

    // The reason given is the loader's own: "not found" only when no file
    // had the name.
    void loadFailures_data()
    {
        QTest::addColumn<QString>("name"); // "<folder>/" stands for a temporary folder
        QTest::addColumn<QByteArray>("content"); // of the file written at that name
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no such library") << "no-such-mediainfo" << QByteArray() << int(ErrorNumber::FileNotFound)
            << "libno-such-mediainfo could not be found: libno-such-mediainfo.so.0: cannot open shared object file: "
               "No such file or directory";
        QTest::newRow("not a library") << "<folder>/libbroken.so.0" << QByteArray(4096, '#')
                                       << int(ErrorNumber::PathFileAccess)
                                       << "libbroken.so.0 could not be loaded: <folder>/libbroken.so.0: invalid ELF header";
        QTest::newRow("an empty file") << "<folder>/libempty.so" << QByteArray("") << int(ErrorNumber::PathFileAccess)
                                       << "libempty.so could not be loaded: <folder>/libempty.so: file too short";
    }

    void loadFailures()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(int, number);
        QFETCH(QString, reason);
        QTemporaryDir folder;
        name.replace(QStringLiteral("<folder>"), folder.path());
        reason.replace(QStringLiteral("<folder>"), folder.path());
        if (name.contains(QLatin1Char('/')))
            WriteTestFile(name, content);
        try {
            const MediaInfoLibrary library(name);
            QFAIL("loaded");
        } catch (const Failure &failure) {
            QCOMPARE(failure.description(), reason);
            QCOMPARE(failure.number(), number);
        }
    }

    // A library that is there but cannot be mapped for want of memory is
    // neither "not found" nor "no such file".
    void loadWhenMemoryRunsOut()
    {
        const SelfRun child = RunSelf({QString::fromLatin1(LoadAtLimit)});
        QCOMPARE(child.exitCode, 0);
        QCOMPARE(child.lines.size(), 1);
        const QString line = child.lines.first();
        QVERIFY2(line.startsWith(QStringLiteral("%1|libmediainfo could not be loaded: not enough memory: the program "
                                                "may use no more than ").arg(int(ErrorNumber::OutOfMemory))),
                 qPrintable(line));
        QVERIFY2(line.contains(QLatin1String(" MiB (")), qPrintable(line));
        QVERIFY2(line.contains(QLatin1String("failed to map segment")) || line.contains(QLatin1String("allocate memory")),
                 qPrintable(line));
        QVERIFY2(!line.contains(QLatin1String("No such file")), qPrintable(line));
    }

    void nullString()
    {
        QCOMPARE(ReadMediaInfoString(nullptr), QString());
        QCOMPARE(ReadMediaInfoString(L"44100 \u266A"), QStringLiteral("44100 \u266A"));
    }

    // The rate of the first audio stream, not the file's (which counts its
    // 44-byte header too, so a short file would read a little high).
    void inputRate_data()
    {
        QTest::addColumn<WavSpec>("spec");
        QTest::addColumn<QString>("probed");
        QTest::newRow("16-bit stereo 44.1 kHz, 10 s") << WavSpec{44100, 2, 16, false, false, 10.0} << "1411200";
        QTest::newRow("16-bit stereo 44.1 kHz, 1 s") << WavSpec{} << "1411200";
        QTest::newRow("16-bit mono 22.05 kHz, 1 s") << WavSpec{22050, 1} << "352800";
        QTest::newRow("8-bit mono 8 kHz, 1 s") << WavSpec{8000, 1, 8} << "64000";
        QTest::newRow("24-bit stereo 96 kHz, 10 s") << WavSpec{96000, 2, 24, false, false, 10.0} << "4608000";
    }

    void inputRate()
    {
        QFETCH(WavSpec, spec);
        QFETCH(QString, probed);
        const QString path = dir_.filePath(QStringLiteral("rate.wav"));
        QVERIFY(WriteWav(path, spec));
        const MediaInfoLibrary mediaInfo;
        QCOMPARE(ProbeInput(mediaInfo, path).bitRate, probed);
    }

    // Nothing is known of a file that is not audio, or of none: no rate,
    // no length (test_bitrate: the fallback rate is taken then).
    void notAudio_data()
    {
        QTest::addColumn<QByteArray>("content"); // null: no file at all
        QByteArray noise(100000, Qt::Uninitialized);
        QRandomGenerator seeded(7); // fixed, so that no run finds a stray frame header
        for (char &byte : noise)
            byte = char(seeded.bounded(256));
        QTest::newRow("random bytes") << noise;
        QTest::newRow("text") << QByteArray("Track list\n1. Overture\n2. Finale\n");
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("missing") << QByteArray();
    }

    void notAudio()
    {
        QFETCH(QByteArray, content);
        const QString path = dir_.filePath(QStringLiteral("not audio.wav"));
        QFile::remove(path);
        if (!content.isNull()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(content), content.size());
        }
        const MediaInfoLibrary mediaInfo;
        const InputFacts facts = ProbeInput(mediaInfo, path);
        QCOMPARE(facts.bitRate, QString());
        QCOMPARE(facts.seconds, 0.0);
    }

    void unicodePath()
    {
        const QString path = dir_.filePath(QStringLiteral("Ünïcode ♪ 音.wav"));
        QVERIFY(WriteWav(path, WavSpec{}));
        QCOMPARE(ProbeInput(MediaInfoLibrary(), path).bitRate, QStringLiteral("1411200"));
    }

    // What WavWriter writes is what MediaInfo reads back.
    void wavFormats_data()
    {
        QTest::addColumn<WavSpec>("spec");
        QTest::addColumn<QString>("codecId");
        QTest::addColumn<QString>("layout"); // from the channel mask
        const QString pcmGuid = QStringLiteral("00000001-0000-0010-8000-00AA00389B71");
        const QString floatGuid = QStringLiteral("00000003-0000-0010-8000-00AA00389B71");
        QTest::newRow("16-bit stereo 44.1 kHz") << WavSpec{} << "1" << "";
        QTest::newRow("24-bit mono 48 kHz") << WavSpec{48000, 1, 24} << "1" << "";
        QTest::newRow("8-bit stereo") << WavSpec{44100, 2, 8} << "1" << "";
        QTest::newRow("8-bit mono, odd length") << WavSpec{8000, 1, 8, false, false, 0.5001} << "1" << "";
        QTest::newRow("32-bit") << WavSpec{44100, 2, 32} << "1" << "";
        QTest::newRow("32-bit float") << WavSpec{44100, 2, 32, true} << "3" << "";
        QTest::newRow("extensible 24-bit stereo") << WavSpec{48000, 2, 24, false, true} << pcmGuid << "L R";
        QTest::newRow("extensible 16-bit mono") << WavSpec{22050, 1, 16, false, true} << pcmGuid << "C";
        QTest::newRow("extensible float 5.1") << WavSpec{48000, 6, 32, true, true} << floatGuid
                                              << "L R C LFE Lb Rb";
    }

    void wavFormats()
    {
        QFETCH(WavSpec, spec);
        QFETCH(QString, codecId);
        QFETCH(QString, layout);
        const QString path = dir_.filePath(QStringLiteral("format.wav"));
        QVERIFY(WriteWav(path, spec));
        const MediaInfoLibrary mediaInfo;
        auto audio = [&](const char *parameter) {
            return mediaInfo.get(path, MediaInfoStream::Audio, QString::fromLatin1(parameter));
        };
        QCOMPARE(audio("Format"), QStringLiteral("PCM"));
        QCOMPARE(audio("CodecID"), codecId);
        QCOMPARE(audio("SamplingRate"), QString::number(spec.sampleRate));
        QCOMPARE(audio("Channels"), QString::number(spec.channels));
        QCOMPARE(audio("BitDepth"), QString::number(spec.bitsPerSample));
        QCOMPARE(audio("Duration"), QString::number(qint64(spec.seconds * 1000)));
        QCOMPARE(audio("ChannelLayout"), layout);
        if (spec.bitsPerSample == 8)
            QCOMPARE(audio("Format_Settings_Sign"), QStringLiteral("Unsigned"));
    }

    void impossibleWav()
    {
        QVERIFY(WavBytes(WavSpec{44100, 2, 12}).isEmpty());
        QVERIFY(WavBytes(WavSpec{44100, 2, 16, true}).isEmpty());
        QVERIFY(WavBytes(WavSpec{44100, 0}).isEmpty());
        QVERIFY(!WriteWav(dir_.filePath(QStringLiteral("no folder/x.wav")), WavSpec{}));
    }

    // A WAV file's length and sample rate from its header alone: every
    // format WavWriter writes (a "fact" chunk before "data" too), what is
    // there of a file cut short, and nothing for anything else.
    void wavHeaderLength_data()
    {
        QTest::addColumn<QByteArray>("content"); // null: no file at all
        QTest::addColumn<double>("seconds");
        QTest::addColumn<int>("sampleRate");
        auto wav = [](const char *name, const WavSpec &spec) {
            const double frames = std::llround(spec.seconds * spec.sampleRate);
            QTest::newRow(name) << WavBytes(spec) << frames / spec.sampleRate << spec.sampleRate;
        };
        wav("16-bit stereo 44.1 kHz", WavSpec{});
        wav("24-bit mono 48 kHz, 2 s", WavSpec{48000, 1, 24, false, false, 2.0});
        wav("8-bit mono, odd length", WavSpec{8000, 1, 8, false, false, 0.5001});
        wav("32-bit float", WavSpec{44100, 2, 32, true});
        wav("extensible float 5.1", WavSpec{48000, 6, 32, true, true});
        wav("empty data", WavSpec{22050, 1, 16, false, false, 0.0});
        // 16-bit mono at 8 kHz: 16000 bytes a second; half its data is there.
        const QByteArray whole = WavBytes(WavSpec{8000, 1, 16, false, false, 1.0});
        QTest::newRow("cut short") << whole.left(whole.size() - 8000) << 0.5 << 8000;
        QTest::newRow("a sample rate past 384 kHz: its length only")
            << WavBytes(WavSpec{400000, 1, 16, false, false, 0.01}) << 0.01 << 0;
        QTest::newRow("header alone") << whole.left(12) << 0.0 << 0;
        QTest::newRow("no format before the data") << whole.left(12) + whole.mid(36) << 0.0 << 0;
        QTest::newRow("RIFF but not WAVE") << QByteArray(whole).replace(8, 4, "AVI ") << 0.0 << 0;
        QTest::newRow("text") << QByteArray("Track list\n1. Overture\n2. Finale\n") << 0.0 << 0;
        QTest::newRow("empty") << QByteArray("") << 0.0 << 0;
        QTest::newRow("missing") << QByteArray() << 0.0 << 0;
    }

    void wavHeaderLength()
    {
        QFETCH(QByteArray, content);
        QFETCH(double, seconds);
        QFETCH(int, sampleRate);
        const QString path = dir_.filePath(QStringLiteral("header.wav"));
        QFile::remove(path);
        if (!content.isNull())
            WriteTestFile(path, content);
        const AudioLength length = WavHeaderLength(path);
        QCOMPARE(length.seconds, seconds);
        QCOMPARE(length.sampleRate, sampleRate);
    }

    // A run's questions about one input: the header of a WAV file when it
    // will do, MediaInfo otherwise; without the library nothing is known
    // beyond the header.
    // A hundred thousand tag fields in an input (or carried into a result)
    // cost MediaInfo time that grew with their square, more than 300 s
    // each: now they are read as padding, and the facts are those of the
    // same file without them. The deadline only catches the stall.
    void manyTagFields_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("MP3, ID3 user text frames") << "many.mp3";
        QTest::newRow("FLAC, Vorbis comments") << "many.flac";
        QTest::newRow("M4A, free-form items") << "many.m4a";
        // Its tag is left out, not read as 50 MB of padding.
        QTest::newRow("MP3, a 50 MB picture") << "picture.mp3";
        QTest::newRow("MP3, APE items") << "ape.mp3";
    }

    void manyTagFields()
    {
        QFETCH(QString, name);
        constexpr int fields = 100000;
        const QString suffix = QFileInfo(name).suffix();
        const QString plain = dir_.filePath(QStringLiteral("plain.") + suffix);
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("/usr/bin/ffmpeg"), {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                                         "sine=duration=1", "-y", plain});
        QVERIFY(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
        QFile file(plain);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray audio = file.readAll();
        const QString input = dir_.filePath(name);
        if (name == QLatin1String("picture.mp3")) {
            QByteArray jpeg(50 * 1024 * 1024, '\x5a');
            jpeg.replace(0, 4, "\xff\xd8\xff\xe0");
            WriteTestFile(input, Id3Tag(Id3Frame("APIC", QByteArray("\0image/jpeg\0\x03\0", 14) + jpeg)) + audio);
        } else if (name == QLatin1String("ape.mp3")) {
            WriteTestFile(input, audio);
            TagLib::MPEG::File tagged(QFile::encodeName(input).constData());
            for (int i = 0; i < fields; ++i)
                tagged.APETag(true)->addValue(TagLib::String("field") + TagLib::String::number(i), "value");
            QVERIFY(tagged.save(TagLib::MPEG::File::APE, TagLib::File::StripOthers));
        } else if (suffix == QLatin1String("mp3")) {
            WriteTestFile(input, Id3Tag(ManyId3Fields(fields)) + audio);
        } else if (suffix == QLatin1String("flac")) {
            WriteTestFile(input, WithManyVorbisComments(audio, fields));
        } else {
            WriteTestFile(input, audio);
            TagLib::MP4::File tagged(QFile::encodeName(input).constData());
            QVERIFY(tagged.isValid());
            for (int i = 0; i < fields; ++i)
                tagged.tag()->setItem(TagLib::String("----:org.example:field") + TagLib::String::number(i),
                                      TagLib::StringList(TagLib::String("value")));
            QVERIFY(tagged.save());
        }
        const MediaInfoLibrary mediaInfo;
        const InputFacts expected = ProbeInput(mediaInfo, plain);
        QVERIFY(expected.seconds > 0);
        QElapsedTimer clock;
        clock.start();
        const InputFacts facts = ProbeInput(mediaInfo, input);
        QVERIFY2(clock.elapsed() < 60000, qPrintable(QStringLiteral("%1 ms").arg(clock.elapsed())));
        QCOMPARE(facts.seconds, expected.seconds);
        QCOMPARE(facts.sampleRate, expected.sampleRate);
        QCOMPARE(facts.bitRate, expected.bitRate);
        QCOMPARE(facts.aac, expected.aac);
    }

    void inputProbe()
    {
        const QString wav = dir_.filePath(QStringLiteral("probe.wav"));
        QVERIFY(WriteWav(wav, WavSpec{22050, 1, 16, false, false, 2.0}));
        const QString text = dir_.filePath(QStringLiteral("probe.txt"));
        WriteTestFile(text, "not audio");

        InputProbe without(nullptr);
        QCOMPARE(without.facts(wav).bitRate, QString());
        QCOMPARE(without.length(wav, false).seconds, 2.0);
        QCOMPARE(without.length(wav, false).sampleRate, 22050);
        QCOMPARE(without.length(wav, true).seconds, 0.0);
        QCOMPARE(without.length(text, false).seconds, 0.0);

        const MediaInfoLibrary library;
        InputProbe with(&library);
        QCOMPARE(with.facts(wav).bitRate, QStringLiteral("352800"));
        QCOMPARE(with.length(wav, true).seconds, 2.0);
        QCOMPARE(with.length(wav, true).sampleRate, 22050);
        QCOMPARE(with.facts(text).bitRate, QString());
        QCOMPARE(with.length(text, false).seconds, 0.0);
    }
};

int main(int argc, char *argv[])
{
    if (argc == 2 && std::strcmp(argv[1], LoadAtLimit) == 0)
        return loadAtLimit();
    QCoreApplication app(argc, argv);
    TestMediaInfo test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_media_info.moc"
