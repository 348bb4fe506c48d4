// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/media/CoverFit.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <csetjmp>
#include <cstdio> // jpeglib.h names FILE without including it

#include <jpeglib.h>

namespace {
struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf failed;
};

[[noreturn]] void jpegFailed(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegErrors *>(info->err)->failed, 1);
}

void jpegQuiet(j_common_ptr) {}

// Whether a JPEG is baseline (sequential, Huffman-coded, 8 bits a sample)
// in YCbCr or grey, as libjpeg-turbo reads its header: old players decode
// nothing else. Nothing here may need a destructor, as the error returns
// by longjmp.
bool isBaselineJpeg(const QByteArray &jpeg)
{
    jpeg_decompress_struct info{};
    JpegErrors errors{};
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpegFailed;
    errors.manager.output_message = jpegQuiet;
    if (setjmp(errors.failed)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(jpeg.constData()), static_cast<unsigned long>(jpeg.size()));
    const bool baseline = jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK && !info.progressive_mode
                       && !info.arith_code && info.data_precision == 8
                       && (info.jpeg_color_space == JCS_YCbCr || info.jpeg_color_space == JCS_GRAYSCALE);
    jpeg_destroy_decompress(&info);
    return baseline;
}

// Transparent parts show what a device draws a cover on, white. Qt
// composes over black when it premultiplies: the negative composed over
// black and turned back is the picture composed over white.
QImage onWhite(const QImage &picture)
{
    QImage negative = picture.convertToFormat(QImage::Format_ARGB32);
    negative.invertPixels(QImage::InvertRgb);
    negative = negative.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    negative.reinterpretAsFormat(QImage::Format_RGB32);
    QImage flat = negative.convertToFormat(QImage::Format_RGB888);
    flat.invertPixels(QImage::InvertRgb);
    flat.setColorSpace(picture.colorSpace());
    return flat;
}
}

std::optional<QByteArray> FitCover(const QByteArray &picture, int side)
{
    QBuffer source;
    source.setData(picture);
    if (side <= 0 || !source.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImageReader reader(&source);
    // Covers are JPEG or PNG; the other readers (SVG among them) are no
    // business of a tag's bytes.
    const QByteArray format = reader.format();
    if (format != "jpeg" && format != "png")
        return std::nullopt;
    const QSize stored = reader.size();
    if (!stored.isValid() || qint64(stored.width()) * stored.height() > LargestCoverPixels)
        return std::nullopt;
    const bool fits = stored.width() <= side && stored.height() <= side;
    if (fits && format == "jpeg" && reader.transformation() == QImageIOHandler::TransformationNone
        && isBaselineJpeg(picture))
        return picture;

    // The square fits the picture turned either way. A JPEG is decoded
    // straight at about that size, a PNG scaled smoothly once read.
    reader.setAutoTransform(true);
    // Room for the largest cover at four bytes a pixel, and no more.
    reader.setAllocationLimit(int(LargestCoverPixels * 4 / (1024 * 1024)) + 1);
    if (!fits)
        reader.setScaledSize(stored.scaled(side, side, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    if (image.hasAlphaChannel())
        image = onWhite(image);
    // Devices take every picture for sRGB.
    if (image.colorSpace().isValid() && image.colorSpace() != QColorSpace(QColorSpace::SRgb))
        image.convertToColorSpace(QColorSpace::SRgb);
    image.setColorSpace({});
    image = image.convertToFormat(image.isGrayscale() ? QImage::Format_Grayscale8 : QImage::Format_RGB32);

    QByteArray fitted;
    QBuffer sink(&fitted);
    sink.open(QIODevice::WriteOnly);
    QImageWriter writer(&sink, "jpeg");
    writer.setQuality(FittedCoverQuality);
    writer.setProgressiveScanWrite(false);
    if (!writer.write(image))
        return std::nullopt;
    return fitted;
}
