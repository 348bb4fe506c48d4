// SPDX-License-Identifier: GPL-3.0-or-later
// Draws the pictures that lie beside the program: make_pictures <output folder>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QRadialGradient>
#include <QSvgGenerator>
#include <QtEndian>

#include <cmath>
#include <cstdio>

namespace {
const QColor Ink(0x1c, 0x21, 0x26);

QImage blank(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QPainterPath roundRect(qreal x, qreal y, qreal w, qreal h, qreal r)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(x, y, w, h), r, r);
    return path;
}

// A round-ended bar from one point to another.
QPainterPath capsule(QPointF from, QPointF to, qreal width)
{
    QPainterPath line(from);
    line.lineTo(to);
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    return stroker.createStroke(line).simplified();
}

bool writeIco(const QImage &image, QByteArray *bytes)
{
    QBuffer buffer(bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "ico");
    return writer.write(image.convertToFormat(QImage::Format_ARGB32));
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

// The pointing hand; the tip of the index finger is at (11, 1).
const QPoint HandHotSpot(11, 1);

QImage drawHand()
{
    QImage image = blank(32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    QPainterPath hand = roundRect(8.5, 0.5, 6, 19, 3);                 // index finger
    hand = hand.united(roundRect(14.5, 9.5, 5, 11, 2.5));              // middle
    hand = hand.united(roundRect(19.5, 11, 5, 10, 2.5));               // ring
    hand = hand.united(roundRect(24.5, 13, 4, 9, 2));                  // little finger
    hand = hand.united(roundRect(8.5, 14, 20, 11, 3));                 // palm
    hand = hand.united(capsule({10.5, 20.5}, {4.5, 14.5}, 5));         // thumb
    QPainterPath wrist;
    wrist.moveTo(9, 22);
    wrist.lineTo(28.5, 20);
    wrist.cubicTo(28.5, 26, 26.5, 28, 25.5, 30.5);
    wrist.lineTo(13.5, 30.5);
    wrist.cubicTo(11.5, 28, 9, 26, 9, 22);
    hand = hand.united(wrist).simplified();

    // A faint shadow keeps the pointer readable on white.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 55));
    p.drawPath(hand.translated(1, 1));

    p.setBrush(Qt::white);
    p.setPen(QPen(Ink, 1.25, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(hand);

    QPen crease(Ink, 1, Qt::SolidLine, Qt::RoundCap);
    p.setPen(crease);
    p.drawLine(QPointF(14.5, 14), QPointF(14.5, 18));
    p.drawLine(QPointF(19.5, 15), QPointF(19.5, 19));
    p.drawLine(QPointF(24.5, 16.5), QPointF(24.5, 20));
    return image;
}

// Qt writes icons only; a cursor differs in the type and in keeping its hot
// spot where an icon's directory entry keeps planes and bit count.
bool writeCursor(const QString &path, const QImage &image, QPoint hotSpot)
{
    QByteArray bytes;
    if (!writeIco(image, &bytes) || bytes.size() < 22)
        return false;
    auto *data = reinterpret_cast<uchar *>(bytes.data());
    qToLittleEndian<quint16>(2, data + 2);
    qToLittleEndian<quint16>(quint16(hotSpot.x()), data + 6 + 4);
    qToLittleEndian<quint16>(quint16(hotSpot.y()), data + 6 + 6);
    return writeFile(path, bytes);
}

// A list row being moved up or down; the pointer's spot is the top left corner.
QImage drawDrag()
{
    QImage image = blank(32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    // The places the row can go.
    QPen ghost(QColor(0x6b, 0x75, 0x80), 1, Qt::DashLine);
    ghost.setDashPattern({2, 2});
    p.setPen(ghost);
    p.setBrush(QColor(255, 255, 255, 150));
    p.drawRoundedRect(QRectF(12.5, 1.5, 18, 6), 1.5, 1.5);
    p.drawRoundedRect(QRectF(12.5, 24.5, 18, 6), 1.5, 1.5);

    // The row itself, lifted.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 60));
    p.drawRoundedRect(QRectF(12.5, 11.5, 18, 10), 2, 2);
    p.setBrush(Qt::white);
    p.setPen(QPen(Ink, 1));
    p.drawRoundedRect(QRectF(11.5, 10.5, 18, 10), 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2f, 0x7d, 0xb8));
    p.drawRoundedRect(QRectF(14, 13, 3, 5), 0.5, 0.5);
    p.setBrush(QColor(0x8a, 0x94, 0x9e));
    p.drawRect(QRectF(19, 13, 8, 1));
    p.drawRect(QRectF(19, 15, 6, 1));
    p.drawRect(QRectF(19, 17, 7, 1));

    // The up-down arrow, outlined in white so it shows on any row colour.
    QPainterPath arrow;
    arrow.moveTo(5.5, 1);
    arrow.lineTo(10, 6.5);
    arrow.lineTo(7, 6.5);
    arrow.lineTo(7, 25.5);
    arrow.lineTo(10, 25.5);
    arrow.lineTo(5.5, 31);
    arrow.lineTo(1, 25.5);
    arrow.lineTo(4, 25.5);
    arrow.lineTo(4, 6.5);
    arrow.lineTo(1, 6.5);
    arrow.closeSubpath();
    p.setPen(QPen(Qt::white, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Ink);
    p.drawPath(arrow);
    p.setPen(Qt::NoPen); // again without the pen: the halo stays outside only
    p.drawPath(arrow);
    return image;
}

// The program icon: a waveform turning into a note on a rounded tile. Lengths
// are rounded to whole pixels at each size so small sizes stay sharp.
void paintIcon(QPainter &p, int size)
{
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    auto px = [&](qreal fraction) { return std::round(fraction * s); };

    const qreal margin = size <= 32 ? 1 : px(0.055);
    const QRectF tile(margin, margin, s - 2 * margin, s - 2 * margin);
    const qreal radius = tile.width() * 0.22;

    if (size >= 48) { // a soft drop shadow; too blurry to help at 32
        for (int i = 3; i >= 1; --i) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 18));
            const qreal grow = i * s / 128.0;
            p.drawRoundedRect(tile.adjusted(-grow, -grow + s / 64, grow, grow + s / 64), radius + grow, radius + grow);
        }
    }

    QLinearGradient face(tile.topLeft(), tile.bottomRight());
    face.setColorAt(0, QColor(0x26, 0xa6, 0x9a));
    face.setColorAt(1, QColor(0x2c, 0x4f, 0x9e));
    p.setBrush(face);
    p.setPen(QPen(QColor(0x1d, 0x3f, 0x7a), size <= 32 ? 1 : s / 96));
    const qreal edge = p.pen().widthF() / 2;
    p.drawRoundedRect(tile.adjusted(edge, edge, -edge, -edge), radius, radius);

    QRadialGradient gloss(QPointF(tile.left() + tile.width() * 0.3, tile.top()), tile.width() * 0.9);
    gloss.setColorAt(0, QColor(255, 255, 255, 60));
    gloss.setColorAt(1, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(gloss);
    p.drawRoundedRect(tile.adjusted(edge * 2, edge * 2, -edge * 2, -edge * 2), radius, radius);

    // The waveform, fading towards the note's colour: fewer, wider bars when
    // there are few pixels.
    QList<qreal> heights;
    if (size >= 128)
        heights = {0.14, 0.30, 0.50, 0.36, 0.46, 0.26, 0.14};
    else if (size >= 48)
        heights = {0.20, 0.46, 0.32, 0.40, 0.16};
    else if (size >= 20)
        heights = {0.25, 0.50, 0.34, 0.19};
    else
        heights = {0.38, 0.62, 0.30};
    const QColor noteColour(0xff, 0xd1, 0x66);
    const qreal waveLeft = px(0.15);
    const qreal waveRight = px(0.53);
    const qreal pitch = (waveRight - waveLeft) / heights.size();
    const qreal bar = std::max<qreal>(size >= 32 ? 2 : 1, std::round(pitch * 0.66));
    const qreal middle = std::round(s * 0.5);
    QLinearGradient fade(waveLeft, 0, waveRight, 0);
    fade.setColorAt(0, Qt::white);
    fade.setColorAt(0.5, Qt::white);
    fade.setColorAt(1, noteColour.lighter(108));
    p.setBrush(fade);
    for (qsizetype i = 0; i < heights.size(); ++i) {
        const qreal h = std::max<qreal>(bar, 2 * std::round(heights[i] * s / 2));
        const qreal x = std::round(waveLeft + i * pitch);
        p.drawRoundedRect(QRectF(x, middle - h / 2, bar, h), bar / 2, bar / 2);
    }

    // The note: an eighth note, the finished tune.
    const qreal stem = std::max<qreal>(2, px(0.05));
    // A 16 px icon has room for a smaller head only.
    const qreal headW = std::max<qreal>(size >= 20 ? 8 : 6, px(0.21));
    const qreal headH = std::max<qreal>(size >= 20 ? 6 : 4.5, px(0.155));
    const QPointF head(px(0.67), px(0.71));
    const qreal stemX = std::round(head.x() + headW / 2 - stem - s * 0.005);
    const qreal stemTop = px(0.22);
    p.setBrush(noteColour);
    p.save();
    p.translate(head);
    p.rotate(-22);
    p.drawEllipse(QRectF(-headW / 2, -headH / 2, headW, headH));
    p.restore();
    p.drawRect(QRectF(stemX, stemTop, stem, head.y() - stemTop));
    const qreal fx = stemX + stem;
    QPainterPath flag(QPointF(stemX, stemTop));
    flag.cubicTo(fx + s * 0.02, stemTop + s * 0.10, fx + s * 0.17, stemTop + s * 0.12, fx + s * 0.10,
                 stemTop + s * 0.31);
    flag.cubicTo(fx + s * 0.12, stemTop + s * 0.21, fx + s * 0.04, stemTop + s * 0.17, fx,
                 stemTop + s * 0.16);
    flag.closeSubpath();
    p.drawPath(flag);
}

QImage drawIcon(int size)
{
    QImage image = blank(size);
    QPainter p(&image);
    paintIcon(p, size);
    return image;
}

// The scalable icon: the same drawing at its largest, as SVG.
bool writeIconSvg(const QString &path)
{
    constexpr int size = 256;
    QSvgGenerator svg;
    svg.setFileName(path);
    svg.setSize(QSize(size, size));
    svg.setViewBox(QRect(0, 0, size, size));
    svg.setTitle(QStringLiteral("Tunemill"));
    QPainter p;
    if (!p.begin(&svg))
        return false;
    paintIcon(p, size);
    return p.end();
}
}

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_pictures <output folder>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.mkpath(QStringLiteral("icons")))
        return 1;

    bool ok = writeCursor(out.filePath(QStringLiteral("HAND-M.CUR")), drawHand(), HandHotSpot);
    QByteArray drag;
    ok = ok && writeIco(drawDrag(), &drag) && writeFile(out.filePath(QStringLiteral("drag.ico")), drag);
    for (int size : {16, 22, 24, 32, 48, 128, 256})
        ok = ok && drawIcon(size).save(out.filePath(QStringLiteral("icons/tunemill-%1.png").arg(size)), "PNG");
    ok = ok && writeIconSvg(out.filePath(QStringLiteral("icons/tunemill.svg")));
    if (!ok)
        std::fprintf(stderr, "make_pictures: could not write into %s\n", argv[1]);
    return ok ? 0 : 1;
}
