// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/Pointers.h"

#include "core/Failure.h"

#include <QFile>
#include <QImageReader>
#include <QPixmap>
#include <QtEndian>

namespace {
// A CUR file's first directory entry keeps the hot spot where an icon keeps
// its planes and bit count.
QPoint hotSpotOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {0, 0};
    const QByteArray head = file.read(6 + 16);
    if (head.size() < 22)
        return {0, 0};
    const auto *bytes = reinterpret_cast<const uchar *>(head.constData());
    const quint16 type = qFromLittleEndian<quint16>(bytes + 2);
    if (type != 2)
        return {0, 0};
    return {qFromLittleEndian<quint16>(bytes + 6 + 4), qFromLittleEndian<quint16>(bytes + 6 + 6)};
}
}

QCursor LoadCursorFile(const QString &path)
{
    QImage image = QImageReader(path).read();
    if (image.isNull()) // a .cur name is not always recognised by content alone
        image = QImageReader(path, "ico").read();
    if (image.isNull())
        throw Failure(ErrorNumber::InvalidPicture);
    const QPoint hot = hotSpotOf(path);
    return QCursor(QPixmap::fromImage(image), hot.x(), hot.y());
}
