// SPDX-License-Identifier: GPL-3.0-or-later
// Covers a device shows: FitCover on pictures made here with Qt's image
// classes, and "tunemill --convert --cover-size" on FLAC files holding
// them, made by Debian's ffmpeg and tagged with TagLib.
#include "core/system/Contained.h"
#include "core/media/CoverFit.h"
#include "core/media/Tags.h"
#include "core/encoding/JobVerdict.h"
#include "support/CommandLineProgram.h"
#include "support/ConvertFixture.h"
#include "support/TestTags.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QtEndian>
#include <QtTest>

#include <taglib/flacfile.h>
#include <taglib/mp4file.h>

#include <zlib.h>

#include <sys/resource.h>

namespace {
// Shades that change down and across the picture, so that a picture
// turned, mirrored or squeezed does not look the same; alpha falls from
// left to right when asked.
QImage testImage(QSize size, QColor colour, bool fading = false)
{
    QImage image(size, fading ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            QColor shade = colour.lighter(100 + 60 * y / size.height());
            shade.setGreen(std::min(255, shade.green() + 120 * x / size.width()));
            if (fading)
                shade.setAlpha(255 - 255 * x / std::max(1, size.width() - 1));
            image.setPixelColor(x, y, shade);
        }
    return image;
}

QByteArray encoded(const QImage &image, const char *format, bool progressive = false)
{
    QByteArray bytes;
    QBuffer sink(&bytes);
    sink.open(QIODevice::WriteOnly);
    QImageWriter writer(&sink, format);
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return bytes;
}

// The frame marker of a JPEG: "baseline" (SOF0), "progressive" (SOF2),
// another SOFn by number, or empty when it is no JPEG.
QString jpegKind(const QByteArray &jpeg)
{
    if (!jpeg.startsWith("\xFF\xD8"))
        return {};
    for (qsizetype at = 2; at + 4 <= jpeg.size() && uchar(jpeg[at]) == 0xFF;) {
        const uchar marker = uchar(jpeg[at + 1]);
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return marker == 0xC0 ? QStringLiteral("baseline")
                 : marker == 0xC2 ? QStringLiteral("progressive")
                                  : QStringLiteral("SOF%1").arg(marker - 0xC0);
        at += 2 + (uchar(jpeg[at + 2]) << 8 | uchar(jpeg[at + 3]));
    }
    return {};
}

QImage decoded(const QByteArray &bytes)
{
    return QImage::fromData(bytes);
}

// A picture as a viewer shows it: turned as it says.
QImage shown(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    return reader.read();
}

// A PNG of noise, which no compression makes smaller than its pixels.
QByteArray noisePng(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator generator(7);
    generator.fillRange(reinterpret_cast<quint32 *>(image.bits()), image.sizeInBytes() / 4);
    return encoded(image.convertToFormat(QImage::Format_RGB888), "png");
}

// An EXIF segment saying the picture is to be turned a quarter clockwise
// (orientation 6), put after the JPEG's first marker as cameras put it.
QByteArray turnedQuarter(const QByteArray &jpeg)
{
    const QByteArray exif("\xFF\xE1\x00\x22"
                          "Exif\x00\x00"
                          "MM\x00\x2A\x00\x00\x00\x08"
                          "\x00\x01"
                          "\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00"
                          "\x00\x00\x00\x00",
                          36);
    return jpeg.left(2) + exif + jpeg.mid(2);
}

// A PNG that says it is width x height, with the checksum of its header
// made right, and nothing after that header to back it.
QByteArray pngClaiming(quint32 width, quint32 height)
{
    QByteArray png = encoded(testImage({4, 4}, Qt::red), "png");
    // The signature, then IHDR: length, name, width, height, ..., checksum.
    qToBigEndian(width, png.data() + 16);
    qToBigEndian(height, png.data() + 20);
    const uLong sum = crc32(0, reinterpret_cast<const Bytef *>(png.constData() + 12), 17);
    qToBigEndian(quint32(sum), png.data() + 29);
    return png;
}

// A JPEG whose frame says width x height, its scan the small one's.
QByteArray jpegClaiming(quint16 width, quint16 height, bool progressive)
{
    QByteArray jpeg = encoded(testImage({16, 16}, Qt::red), "jpeg", progressive);
    const qsizetype frame = jpeg.indexOf(progressive ? "\xFF\xC2" : "\xFF\xC0");
    // Marker, length, precision, then height and width.
    qToBigEndian(height, jpeg.data() + frame + 5);
    qToBigEndian(width, jpeg.data() + frame + 7);
    return jpeg;
}

// The most this process has held in memory.
long peakKilobytes()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

bool near(QColor a, QColor b)
{
    return qAbs(a.red() - b.red()) <= 12 && qAbs(a.green() - b.green()) <= 12 && qAbs(a.blue() - b.blue()) <= 12;
}

// The covers of a result, as stored.
QList<QByteArray> coversIn(const QString &m4a)
{
    TagLib::MP4::File file(QFile::encodeName(m4a).constData());
    QList<QByteArray> covers;
    if (file.isValid() && file.tag())
        for (const TagLib::MP4::CoverArt &art : file.tag()->item("covr").toCoverArtList())
            covers << QByteArray(art.data().data(), int(art.data().size()));
    return covers;
}

// A second of tone as FLAC, with the pictures in this order, each with its
// kind.
bool writeFlac(const QString &path, const QList<std::pair<QByteArray, TagLib::FLAC::Picture::Type>> &pictures)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("/usr/bin/ffmpeg"), {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                                     "sine=frequency=440:duration=1", "-y", path});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0)
        return false;
    TagLib::FLAC::File flac(QFile::encodeName(path).constData());
    for (const auto &[data, type] : pictures) {
        auto *picture = new TagLib::FLAC::Picture;
        picture->setData(TagLib::ByteVector(data.constData(), uint(data.size())));
        picture->setType(type);
        picture->setMimeType(data.startsWith("\x89PNG") ? "image/png" : "image/jpeg");
        flac.addPicture(picture);
    }
    flac.tag()->setTitle("First");
    return flac.save();
}
}

class TestCoverFit : public QObject {
    Q_OBJECT

    QTemporaryDir temp_; // the program's TEMP

private Q_SLOTS:
    // What is stored for a picture: its own bytes, a baseline JPEG of the
    // size given, or nothing.
    void fit_data()
    {
        QTest::addColumn<QByteArray>("picture");
        QTest::addColumn<int>("side");
        QTest::addColumn<QSize>("expected"); // empty: the picture as it is; invalid: none
        const QImage wide = testImage({2000, 1500}, Qt::darkRed);
        const QImage small = testImage({200, 150}, Qt::darkGreen);
        const QByteArray smallJpeg = encoded(small, "jpeg");
        const QByteArray png = encoded(wide, "png");
        const QSize asItIs(0, 0), none;
        QTest::newRow("large PNG") << png << 300 << QSize(300, 225);
        QTest::newRow("tall PNG") << encoded(testImage({1500, 2000}, Qt::darkRed), "png") << 300 << QSize(225, 300);
        QTest::newRow("large baseline JPEG") << encoded(wide, "jpeg") << 500 << QSize(500, 375);
        QTest::newRow("large progressive JPEG") << encoded(wide, "jpeg", true) << 500 << QSize(500, 375);
        QTest::newRow("small progressive JPEG, never scaled up") << encoded(small, "jpeg", true) << 300 << QSize(200, 150);
        QTest::newRow("small baseline JPEG") << smallJpeg << 300 << asItIs;
        QTest::newRow("baseline JPEG as large as the side") << smallJpeg << 200 << asItIs;
        QTest::newRow("baseline JPEG a pixel too wide") << smallJpeg << 199 << QSize(199, 149);
        QTest::newRow("small PNG, never scaled up") << encoded(small, "png") << 300 << QSize(200, 150);
        QTest::newRow("grey PNG") << encoded(small.convertToFormat(QImage::Format_Grayscale8), "png") << 100
                                  << QSize(100, 75);
        QTest::newRow("a sliver keeps a pixel") << encoded(testImage({3, 4000}, Qt::darkBlue), "png") << 300 << QSize(1, 300);
        QTest::newRow("a small JPEG to be turned") << turnedQuarter(smallJpeg) << 300 << QSize(150, 200);
        QTest::newRow("a large JPEG to be turned") << turnedQuarter(encoded(wide, "jpeg")) << 300 << QSize(225, 300);
        QTest::newRow("PNG cut short") << png.left(png.size() / 2) << 300 << none;
        QTest::newRow("JPEG cut in its header") << smallJpeg.left(20) << 300 << none;
        QTest::newRow("PNG signature, then junk") << QByteArray("\x89PNG\r\n\x1A\n" + QByteArray(4000, 'j')) << 300 << none;
        QTest::newRow("junk") << QByteArray("this is not a picture at all") << 300 << none;
        QTest::newRow("nothing") << QByteArray() << 300 << none;
        QTest::newRow("a BMP is no cover") << encoded(small, "bmp") << 300 << none;
    }
    void fit()
    {
        QFETCH(QByteArray, picture);
        QFETCH(int, side);
        QFETCH(QSize, expected);
        const std::optional<QByteArray> fitted = FitCover(picture, side);
        if (!expected.isValid()) {
            QVERIFY(!fitted);
            return;
        }
        QVERIFY(fitted);
        if (expected.isEmpty()) {
            QCOMPARE(*fitted, picture);
            return;
        }
        QVERIFY(*fitted != picture);
        QCOMPARE(jpegKind(*fitted), QStringLiteral("baseline"));
        const QImage image = decoded(*fitted);
        QCOMPARE(image.size(), expected);
        // The picture as a viewer shows the original, scaled.
        const QImage original = shown(picture).scaled(expected, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        for (const double across : {0.1, 0.5, 0.9})
            for (const double down : {0.1, 0.5, 0.9}) {
                const QPoint at(int(across * expected.width()), int(down * expected.height()));
                const QColor got = image.pixelColor(at), want = original.pixelColor(at);
                QVERIFY2(near(got, want), qPrintable(QStringLiteral("%1,%2: %3, not %4")
                                                         .arg(at.x()).arg(at.y()).arg(got.name(), want.name())));
            }
    }

    // Transparency shows white, as on a device's page; colours stay.
    void transparencyOnWhite()
    {
        const QImage picture = testImage({400, 100}, QColor(200, 30, 30), true);
        const std::optional<QByteArray> fitted = FitCover(encoded(picture, "png"), 200);
        QVERIFY(fitted);
        QCOMPARE(jpegKind(*fitted), QStringLiteral("baseline"));
        const QImage image = decoded(*fitted);
        QCOMPARE(image.size(), QSize(200, 50));
        QVERIFY(!image.hasAlphaChannel());
        const int middle = image.height() / 2;
        // Left: opaque, the picture's own red; right: transparent, white;
        // half-way: half of each.
        const QColor opaque = picture.pixelColor(0, picture.height() / 2);
        QVERIFY2(near(image.pixelColor(1, middle), opaque), qPrintable(image.pixelColor(1, middle).name()));
        QVERIFY2(near(image.pixelColor(image.width() - 2, middle), Qt::white),
                 qPrintable(image.pixelColor(image.width() - 2, middle).name()));
        const QColor seeThrough = picture.pixelColor(picture.width() / 2, picture.height() / 2);
        QVERIFY(seeThrough.alpha() > 100 && seeThrough.alpha() < 155);
        const auto onWhite = [&seeThrough](int value) {
            return qRound(value * seeThrough.alphaF() + 255 * (1 - seeThrough.alphaF()));
        };
        const QColor half(onWhite(seeThrough.red()), onWhite(seeThrough.green()), onWhite(seeThrough.blue()));
        QVERIFY2(near(image.pixelColor(image.width() / 2, middle), half),
                 qPrintable(image.pixelColor(image.width() / 2, middle).name()));
    }

    // A picture in another colour space reaches a device, which takes
    // everything for sRGB, in sRGB.
    void coloursInSrgb()
    {
        QImage picture(64, 64, QImage::Format_RGB32);
        picture.fill(QColor(40, 160, 90));
        picture.setColorSpace(QColorSpace::AdobeRgb);
        const QByteArray png = encoded(picture, "png");
        QVERIFY(QImage::fromData(png).colorSpace() == QColorSpace(QColorSpace::AdobeRgb));
        const std::optional<QByteArray> fitted = FitCover(png, 32);
        QVERIFY(fitted);
        const QImage image = decoded(*fitted);
        QVERIFY(!image.colorSpace().isValid() || image.colorSpace() == QColorSpace(QColorSpace::SRgb));
        const QColor want = picture.convertedToColorSpace(QColorSpace::SRgb).pixelColor(0, 0);
        QVERIFY(!near(want, QColor(40, 160, 90))); // the two spaces differ here
        QVERIFY2(near(image.pixelColor(16, 16), want), qPrintable(image.pixelColor(16, 16).name() + ' ' + want.name()));
    }

    // A header that claims an enormous picture is refused before anything
    // that size is made: the call answers, having taken little memory.
    void enormousClaims_data()
    {
        QTest::addColumn<QByteArray>("picture");
        QTest::newRow("PNG of 60000 x 60000") << pngClaiming(60000, 60000);
        QTest::newRow("PNG of 2^31-1 x 1") << pngClaiming(0x7FFFFFFF, 1);
        QTest::newRow("baseline JPEG of 60000 x 60000") << jpegClaiming(60000, 60000, false);
        QTest::newRow("progressive JPEG of 60000 x 60000") << jpegClaiming(60000, 60000, true);
        QTest::newRow("baseline JPEG of 65535 x 2000") << jpegClaiming(65535, 2000, false);
    }
    void enormousClaims()
    {
        QFETCH(QByteArray, picture);
        const ContainedResult result = RunContained([&] {
            const long before = peakKilobytes();
            const std::optional<QByteArray> fitted = FitCover(picture, 300);
            return (fitted ? QByteArray("fitted ") : QByteArray("none ")) + QByteArray::number(peakKilobytes() - before);
        });
        QVERIFY2(result.answered(), qPrintable(ContainedFailureReason(result.end)));
        const QList<QByteArray> said = result.answer.split(' ');
        QCOMPARE(said.value(0), QByteArray("none"));
        QVERIFY2(said.value(1).toLong() < 32 * 1024, said.value(1).constData());
    }

    // Through the program: with --cover-size, the front cover alone, as a
    // baseline JPEG within the size; a cover that cannot be read costs the
    // result its cover only; without it, every picture as it is.
    void convert_data()
    {
        QTest::addColumn<QString>("front");   // large, broken, folder (cover.png beside, none inside), huge
                                              // folder (cover.png of noise past LargestCover, which a
                                              // FLAC block cannot hold), beyond folder (past
                                              // LargestFittedCover too)
        QTest::addColumn<bool>("fit");        // --cover-size 300
        QTest::addColumn<int>("covers");      // in the result
        QTest::newRow("front cover fitted") << "large" << true << 1;
        QTest::newRow("every picture without the option") << "large" << false << 2;
        QTest::newRow("a front cover that cannot be read") << "broken" << true << 0;
        QTest::newRow("the folder's picture fitted") << "folder" << true << 1;
        QTest::newRow("a folder's picture too large to carry is fitted") << "huge folder" << true << 1;
        QTest::newRow("a folder's picture too large to fit is left out") << "beyond folder" << true << 0;
    }
    void convert()
    {
        QFETCH(QString, front);
        QFETCH(bool, fit);
        QFETCH(int, covers);
        QTemporaryDir dir;
        const QString input = dir.filePath(QStringLiteral("in/song.flac"));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("in"))) && QDir().mkpath(dir.filePath(QStringLiteral("out"))));
        const QByteArray large = encoded(testImage({2000, 1500}, Qt::darkRed), "png");
        const QByteArray back = encoded(testImage({100, 100}, Qt::blue), "jpeg");
        QByteArray frontCover = front == QLatin1String("broken") ? large.left(large.size() / 3) : large;
        QList<std::pair<QByteArray, TagLib::FLAC::Picture::Type>> pictures;
        if (front == QLatin1String("folder")) {
            WriteTestFile(dir.filePath(QStringLiteral("in/cover.png")), large);
        } else if (front == QLatin1String("huge folder")) {
            const QByteArray noise = noisePng({3000, 2250});
            QVERIFY(noise.size() > LargestCover && noise.size() < LargestFittedCover);
            WriteTestFile(dir.filePath(QStringLiteral("in/cover.png")), noise);
        } else if (front == QLatin1String("beyond folder")) {
            QByteArray beyond(LargestFittedCover + 1, 'c');
            beyond.replace(0, 4, "\xFF\xD8\xFF\xE0");
            WriteTestFile(dir.filePath(QStringLiteral("in/cover.jpg")), beyond);
        } else
            pictures = {{back, TagLib::FLAC::Picture::BackCover}, {frontCover, TagLib::FLAC::Picture::FrontCover}};
        QVERIFY(writeFlac(input, pictures));
        QStringList arguments{"--convert", "--out", dir.filePath(QStringLiteral("out"))};
        if (fit)
            arguments << "--cover-size" << "300";
        const Outcome outcome = tunemill(arguments << input, temp_.path());
        QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.err));
        // What the picture's reader says of a damaged one is no line of the run.
        QVERIFY2(!outcome.err.contains(QLatin1String("libpng")) && !outcome.err.contains(QLatin1String("imageio")),
                 qPrintable(outcome.err));
        // The line says what the limit was for this fit.
        const QString leftOut = CoverLeftOutNote(LargestFittedCover + 1, ResultFit{.coverSize = 300});
        QVERIFY(leftOut.contains(QLatin1String("larger than 48 MB")));
        QCOMPARE(outcome.err.contains(leftOut), front == QLatin1String("beyond folder"));
        QVERIFY2(outcome.err.count(QLatin1String("left out")) == int(front == QLatin1String("beyond folder")),
                 qPrintable(outcome.err));
        const QString result = dir.filePath(QStringLiteral("out/song.m4a"));
        QVERIFY(IsGoodM4a(result, 1.0));
        const QList<QByteArray> stored = coversIn(result);
        QCOMPARE(stored.size(), covers);
        if (!fit) {
            QCOMPARE(stored[0], frontCover);
            QCOMPARE(stored[1], back);
        } else if (covers == 1) {
            QCOMPARE(jpegKind(stored[0]), QStringLiteral("baseline"));
            const QImage image = decoded(stored[0]);
            QCOMPARE(image.size(), QSize(300, 225));
            if (front != QLatin1String("huge folder"))
                QVERIFY(near(image.pixelColor(150, 0), decoded(large).pixelColor(1000, 0)));
        }
    }

    // A mirror retags a result whose source's tags changed: the cover it
    // writes again is fitted as well.
    void retagFits()
    {
        QTemporaryDir dir;
        const QString input = dir.filePath(QStringLiteral("Album/song.flac"));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("Album"))) && QDir().mkpath(dir.filePath(QStringLiteral("out"))));
        const QByteArray large = encoded(testImage({2000, 1500}, Qt::darkRed), "png");
        const QByteArray back = encoded(testImage({100, 100}, Qt::blue), "jpeg");
        QVERIFY(writeFlac(input, {{back, TagLib::FLAC::Picture::BackCover}, {large, TagLib::FLAC::Picture::FrontCover}}));
        const QStringList arguments{"--convert", "--mirror", "--cover-size", "300", "--out", dir.filePath(QStringLiteral("out")),
                                    dir.filePath(QStringLiteral("Album"))};
        const Outcome first = tunemill(arguments, temp_.path());
        QVERIFY2(first.exitCode == 0, qPrintable(first.err));
        const QString result = dir.filePath(QStringLiteral("out/Album/song.m4a"));
        QVERIFY(SetTestTag(input, "TITLE", QStringLiteral("Second")));
        const Outcome second = tunemill(arguments, temp_.path());
        QVERIFY2(second.exitCode == 0, qPrintable(second.err));
        QVERIFY2(second.err.contains(QLatin1String("1 retagged")), qPrintable(second.err));
        TagLib::MP4::File file(QFile::encodeName(result).constData());
        QCOMPARE(QString::fromStdWString(file.tag()->title().toWString()), QStringLiteral("Second"));
        const QList<QByteArray> stored = coversIn(result);
        QCOMPARE(stored.size(), 1);
        QCOMPARE(jpegKind(stored[0]), QStringLiteral("baseline"));
        QCOMPARE(decoded(stored[0]).size(), QSize(300, 225));
    }

    // A copy made without a cover size, then asked for one, and back: each
    // time the result is retagged to the new fit, never encoded again.
    void fitChangedInAMirror()
    {
        QTemporaryDir dir;
        const QString input = dir.filePath(QStringLiteral("Album/song.flac"));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("Album"))) && QDir().mkpath(dir.filePath(QStringLiteral("out"))));
        const QByteArray large = encoded(testImage({2000, 1500}, Qt::darkRed), "png");
        const QByteArray back = encoded(testImage({100, 100}, Qt::blue), "jpeg");
        QVERIFY(writeFlac(input, {{back, TagLib::FLAC::Picture::BackCover}, {large, TagLib::FLAC::Picture::FrontCover}}));
        const QStringList plain{"--convert", "--mirror", "--out", dir.filePath(QStringLiteral("out")),
                                dir.filePath(QStringLiteral("Album"))};
        const QStringList fitted = plain + QStringList{"--cover-size", "300"};
        const QString result = dir.filePath(QStringLiteral("out/Album/song.m4a"));
        Outcome outcome = tunemill(plain, temp_.path());
        QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.err));
        QCOMPARE(coversIn(result).size(), 2);
        outcome = tunemill(fitted, temp_.path());
        QVERIFY2(outcome.exitCode == 0 && outcome.err.contains(QLatin1String("1 retagged")), qPrintable(outcome.err));
        QCOMPARE(coversIn(result).size(), 1);
        QCOMPARE(decoded(coversIn(result)[0]).size(), QSize(300, 225));
        outcome = tunemill(fitted, temp_.path());
        QVERIFY2(outcome.exitCode == 0 && outcome.err.contains(QLatin1String("1 converted earlier")), qPrintable(outcome.err));
        outcome = tunemill(plain, temp_.path());
        QVERIFY2(outcome.exitCode == 0 && outcome.err.contains(QLatin1String("1 retagged")), qPrintable(outcome.err));
        QCOMPARE(coversIn(result).size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestCoverFit)
#include "test_cover_fit.moc"
