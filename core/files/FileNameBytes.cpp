// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/FileNameBytes.h"

#include <QFile>

namespace {
constexpr char16_t RawByteBase = 0xDC00;

bool isRawByte(char16_t c)
{
    return char16_t(c - (RawByteBase + 0x80)) <= 0x7F;
}

// The length of the UTF-8 sequence the lead byte opens; 0 for no lead byte.
int sequenceLength(uchar lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}
}

QString NameFromBytes(const QByteArray &bytes)
{
    const QString decoded = QFile::decodeName(bytes);
    if (QFile::encodeName(decoded) == bytes)
        return decoded;
    QString text;
    text.reserve(bytes.size());
    qsizetype at = 0;
    while (at < bytes.size()) {
        const int length = sequenceLength(uchar(bytes[at]));
        if (length > 0 && at + length <= bytes.size()) {
            // Overlong forms, surrogates and code points past U+10FFFF do not
            // come back as the same bytes.
            const QByteArray sequence = bytes.mid(at, length);
            const QString piece = QString::fromUtf8(sequence);
            if (piece.toUtf8() == sequence) {
                text += piece;
                at += length;
                continue;
            }
        }
        text += QChar(char16_t(RawByteBase + uchar(bytes[at])));
        ++at;
    }
    return text;
}

bool HoldsRawBytes(const QString &name)
{
    // Every character looked at, no early end: the compiler checks many at
    // once, and a run asks this of every path several times.
    const char16_t *text = reinterpret_cast<const char16_t *>(name.utf16());
    const qsizetype size = name.size();
    unsigned raw = 0;
    for (qsizetype i = 0; i < size; ++i)
        raw |= unsigned(isRawByte(text[i]));
    return raw != 0;
}

QString NotUtf8Reason()
{
    return QStringLiteral("the name is not valid UTF-8");
}
