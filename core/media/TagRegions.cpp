// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/media/TagRegions.h"

#include <QtEndian>

#include <taglib/id3v2synchdata.h>

#include <algorithm>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {
QByteArray readAt(int descriptor, qint64 offset, qint64 size)
{
    QByteArray data(size, Qt::Uninitialized);
    const ssize_t got = ::pread(descriptor, data.data(), size_t(size), off_t(offset));
    data.resize(got > 0 ? got : 0);
    return data;
}

quint32 synchsafe(const char *p)
{
    return TagLib::ID3v2::SynchData::toUInt(TagLib::ByteVector(p, 4));
}

// The item lists inside [from, end) at most `depth` boxes down the path
// moov/udta/meta/ilst (or meta/ilst at the top).
void mp4Lists(int descriptor, qint64 from, qint64 end, int depth, QList<ByteMask> &masks)
{
    for (int boxes = 0; boxes < 4096 && from + 8 <= end; ++boxes) {
        const QByteArray header = readAt(descriptor, from, 16);
        if (header.size() < 8)
            return;
        qint64 length = qFromBigEndian<quint32>(header.constData());
        qint64 content = 8;
        if (length == 1 && header.size() == 16) {
            length = qint64(qFromBigEndian<quint64>(header.constData() + 8));
            content = 16;
        } else if (length == 0) {
            length = end - from;
        }
        if (length < content || from + length > end)
            return;
        const QByteArray type = header.mid(4, 4);
        if (type == "ilst")
            masks.append({from + 4, 4, QByteArrayLiteral("free"), length});
        else if (depth > 0 && (type == "moov" || type == "udta" || type == "meta"))
            mp4Lists(descriptor, from + content + (type == "meta" ? 4 : 0), from + length, depth - 1, masks);
        from += length;
    }
}
}

QList<ByteMask> TagMasks(int descriptor)
{
    struct stat info{};
    if (::fstat(descriptor, &info) != 0)
        return {};
    const qint64 size = info.st_size;
    QList<ByteMask> masks;
    qint64 at = 0;
    for (int tags = 0; tags < 16; ++tags) {
        const QByteArray header = readAt(descriptor, at, 10);
        if (header.size() < 10 || !header.startsWith("ID3"))
            break;
        const qint64 body = std::min<qint64>(synchsafe(header.constData() + 6), size - at - 10);
        // Zeros in place of the frames: padding, as far as the tag goes.
        if (body > 0)
            masks.append({at + 10, body, {}, body});
        at += 10 + body + ((header[5] & 0x10) ? 10 : 0);
    }
    const QByteArray magic = readAt(descriptor, at, 8);
    if (magic.startsWith("fLaC")) {
        at += 4;
        for (int blocks = 0; blocks < 4096 && at + 4 <= size; ++blocks) {
            const QByteArray block = readAt(descriptor, at, 4);
            if (block.size() < 4)
                break;
            const auto head = uchar(block[0]);
            const int type = head & 0x7f;
            const qint64 length = (qint64(uchar(block[1])) << 16) | (qint64(uchar(block[2])) << 8) | uchar(block[3]);
            if (type == 4 || type == 6) // comments, pictures
                masks.append({at, 1, QByteArray(1, char((head & 0x80) | 1)), length});
            at += 4 + length;
            if (head & 0x80)
                break;
        }
    } else if (magic.mid(4, 4) == "ftyp") {
        mp4Lists(descriptor, 0, size, 3, masks);
    }
    return masks;
}

void ApplyMasks(const QList<ByteMask> &masks, qint64 offset, char *buffer, qint64 size)
{
    for (const ByteMask &mask : masks) {
        const qint64 from = std::max(offset, mask.offset), to = std::min(offset + size, mask.offset + mask.length);
        if (from >= to)
            continue;
        if (mask.bytes.isEmpty())
            std::memset(buffer + (from - offset), 0, size_t(to - from));
        else
            std::memcpy(buffer + (from - offset), mask.bytes.constData() + (from - mask.offset), size_t(to - from));
    }
}

qint64 TaggedBytes(const QList<ByteMask> &masks)
{
    qint64 bytes = 0;
    for (const ByteMask &mask : masks)
        bytes += mask.spans;
    return bytes;
}
