// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Failure.h"
#include "core/Rounding.h"
#include "core/media/BitRate.h"
#include "core/media/MediaInfo.h"
#include "support/WavWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>

Q_DECLARE_METATYPE(WavSpec)

class TestBitRate : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

private Q_SLOTS:
    void roundHalfEven_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("expected");
        QTest::newRow("2.5") << 2.5 << 2.0;
        QTest::newRow("3.5") << 3.5 << 4.0;
        QTest::newRow("-2.5") << -2.5 << -2.0;
        QTest::newRow("-3.5") << -3.5 << -4.0;
        QTest::newRow("2.49") << 2.49 << 2.0;
        QTest::newRow("2.51") << 2.51 << 3.0;
        QTest::newRow("whole") << 7.0 << 7.0;
    }

    void roundHalfEven()
    {
        QFETCH(double, value);
        QFETCH(double, expected);
        QCOMPARE(RoundHalfEven(value), expected);
    }

    void initTestCase() { QVERIFY(dir_.isValid()); }

    void leadingNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("expected");
        QTest::newRow("128 k") << "128 k" << 128.0;
        QTest::newRow("abc") << "abc" << 0.0;
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("blanks inside") << " 1 2 8x" << 128.0;
        QTest::newRow("tab and line feed") << "\t1\n2" << 12.0;
        QTest::newRow("carriage return ends it") << "1\r2" << 1.0;
        QTest::newRow("-5") << "-5" << -5.0;
        QTest::newRow("+7") << "+7" << 7.0;
        QTest::newRow("blank after sign") << "- 5" << -5.0;
        QTest::newRow("two signs") << "--5" << 0.0;
        QTest::newRow("second point ends it") << "1.5.3" << 1.5;
        QTest::newRow(".5") << ".5" << 0.5;
        QTest::newRow("point alone") << "." << 0.0;
        QTest::newRow("1e3") << "1e3" << 1000.0;
        QTest::newRow("2E-1") << "2E-1" << 0.2;
        QTest::newRow("exponent without digits") << "5e" << 5.0;
        QTest::newRow("exponent without mantissa") << "e5" << 0.0;
        QTest::newRow("huge") << "1e999" << std::numeric_limits<double>::infinity();
        QTest::newRow("tiny") << "1e-999" << 0.0;
        QTest::newRow("decimal comma ends it") << "1,5" << 1.0;
        QTest::newRow("full-width digits") << QStringLiteral("\uFF11\uFF12") << 0.0;
    }

    void leadingNumber()
    {
        QFETCH(QString, text);
        QFETCH(double, expected);
        QCOMPARE(LeadingNumber(text), expected);
    }

    // Every entry of the list is a rate the parser reads, highest first.
    void listedChoices()
    {
        int previous = std::numeric_limits<int>::max();
        for (const char *choice : BitRateChoices) {
            const int kbps = getBitRate(QString::fromLatin1(choice));
            QVERIFY2(kbps > 0 && kbps < previous, choice);
            previous = kbps;
        }
    }

    void bitRate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("overflows");
        QTest::newRow("128 kbps") << "128 kbps" << 128 << false;
        QTest::newRow("8 kbps") << "8 kbps" << 8 << false;
        QTest::newRow("320 KBPS") << "320 KBPS" << 320 << false;
        QTest::newRow("blanks around") << "  96 Kbps  " << 96 << false;
        QTest::newRow("abc") << "abc" << 0 << false;
        QTest::newRow("empty") << "" << 0 << false;
        QTest::newRow("127.5 to even") << "127.5 kbps" << 128 << false;
        QTest::newRow("128.5 to even") << "128.5 kbps" << 128 << false;
        QTest::newRow("32767") << "32767 kbps" << 32767 << false;
        QTest::newRow("-32768") << "-32768" << -32768 << false;
        QTest::newRow("40000 kbps") << "40000 kbps" << 0 << true;
        QTest::newRow("32767.5 rounds out") << "32767.5" << 0 << true;
        QTest::newRow("-32769") << "-32769" << 0 << true;
        QTest::newRow("huge") << "1e999 kbps" << 0 << true;
    }

    void bitRate()
    {
        QFETCH(QString, text);
        QFETCH(int, expected);
        QFETCH(bool, overflows);
        try {
            QCOMPARE(int(getBitRate(text)), expected);
            QVERIFY(!overflows);
        } catch (const Failure &failure) {
            QCOMPARE(failure.number(), int(ErrorNumber::Overflow));
            QVERIFY(overflows);
        }
    }

    void audioBitRateText_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<int>("fallback");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("error"); // 0 when none
        const int none = 0, mismatch = ErrorNumber::TypeMismatch, overflow = ErrorNumber::Overflow;
        QTest::newRow("1411200") << "1411200" << 128 << "1411k" << none;
        QTest::newRow("705600") << "705600" << 128 << "706k" << none;
        QTest::newRow("2500 to even") << "2500" << 128 << "2k" << none;
        QTest::newRow("3500 to even") << "3500" << 128 << "4k" << none;
        QTest::newRow("999") << "999" << 128 << "1k" << none;
        QTest::newRow("499") << "499" << 128 << "0k" << none;
        QTest::newRow("128000") << "128000" << 128 << "128k" << none;
        QTest::newRow("blanks around") << " 1411200 " << 128 << "1411k" << none;
        QTest::newRow("1411200.0") << "1411200.0" << 128 << "1411k" << none;
        // Rounded to whole bit/s first: 2500.5 -> 2500 -> 2.5 -> 2.
        QTest::newRow("2500.5") << "2500.5" << 128 << "2k" << none;
        QTest::newRow("3499.5") << "3499.5" << 128 << "4k" << none;
        QTest::newRow("empty") << "" << 128 << "128k" << none;
        QTest::newRow("0") << "0" << 128 << "128k" << none;
        QTest::newRow("abc") << "abc" << 128 << "128k" << none;
        QTest::newRow("negative") << "-5000" << 128 << "128k" << none;
        QTest::newRow("other fallback") << "" << 320 << "320k" << none;
        QTest::newRow("12ab") << "12ab" << 128 << "" << mismatch;
        QTest::newRow("with unit") << "1411200 kb/s" << 128 << "" << mismatch;
        QTest::newRow("blank inside") << "1411 200" << 128 << "" << mismatch;
        QTest::newRow("exponent") << "1e6" << 128 << "" << mismatch;
        QTest::newRow("two values") << "1411200 / 1411200" << 128 << "" << mismatch;
        QTest::newRow("32766500") << "32766500" << 128 << "32766k" << none;
        QTest::newRow("32767500 rounds out") << "32767500" << 128 << "" << overflow;
        QTest::newRow("past 32 bits") << "2147483648" << 128 << "" << overflow;
    }

    void audioBitRateText()
    {
        QFETCH(QString, raw);
        QFETCH(int, fallback);
        QFETCH(QString, expected);
        QFETCH(int, error);
        try {
            QCOMPARE(AudioBitRateText(raw, qint16(fallback)), expected);
            QCOMPARE(error, 0);
        } catch (const Failure &failure) {
            QCOMPARE(failure.number(), error);
        }
    }

    // MediaInfo's "BitRate" of the general stream is the whole file's rate,
    // its 44-byte header included, so a short file reads a little high.
    void inputRate_data()
    {
        QTest::addColumn<WavSpec>("spec");
        QTest::addColumn<QString>("probed");
        QTest::addColumn<QString>("expected");
        // The audio's own rate, not the file's (which counts its header),
        // and never more than the encoder makes use of.
        QTest::newRow("16-bit stereo 44.1 kHz, 10 s") << WavSpec{44100, 2, 16, false, false, 10.0} << "1411200"
                                                    << "320k";
        QTest::newRow("16-bit stereo 44.1 kHz, 1 s") << WavSpec{} << "1411200" << "320k";
        QTest::newRow("16-bit mono 22.05 kHz, 1 s") << WavSpec{22050, 1} << "352800" << "320k";
        QTest::newRow("8-bit mono 8 kHz, 1 s") << WavSpec{8000, 1, 8} << "64000" << "64k";
        QTest::newRow("24-bit stereo 96 kHz, 10 s") << WavSpec{96000, 2, 24, false, false, 10.0} << "4608000"
                                                  << "320k";
    }

    void inputRate()
    {
        QFETCH(WavSpec, spec);
        QFETCH(QString, probed);
        QFETCH(QString, expected);
        const QString path = dir_.filePath(QStringLiteral("rate.wav"));
        QVERIFY(WriteWav(path, spec));
        const MediaInfoLibrary mediaInfo;
        const QString rate = ProbeInput(mediaInfo, path).bitRate;
        QCOMPARE(rate, probed);
        // A fallback that cannot be computed does no harm while the input's rate is known.
        QCOMPARE(AudioBitRateOrFallback(rate, []() -> qint16 { throw Failure(ErrorNumber::Overflow); }), expected);
    }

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
        QCOMPARE(AudioBitRateOrFallback(facts.bitRate, [] { return qint16(128); }), QStringLiteral("128k"));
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

    void nullString()
    {
        QCOMPARE(ReadMediaInfoString(nullptr), QString());
        QCOMPARE(ReadMediaInfoString(L"44100 \u266A"), QStringLiteral("44100 \u266A"));
    }
};

QTEST_GUILESS_MAIN(TestBitRate)
#include "test_bitrate.moc"
