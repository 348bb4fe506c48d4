// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/media/Nesting.h"

#include <QByteArray>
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
    qint64 got = 0;
    while (got < size) {
        const ssize_t n = ::pread(descriptor, data.data() + got, size_t(size - got), off_t(offset + got));
        if (n <= 0)
            break;
        got += n;
    }
    data.resize(got);
    return data;
}

qint64 fileSize(int descriptor)
{
    struct stat info{};
    return ::fstat(descriptor, &info) == 0 ? qint64(info.st_size) : 0;
}

quint32 be32(const char *p)
{
    return qFromBigEndian<quint32>(p);
}

quint32 synchsafe(const char *p)
{
    return TagLib::ID3v2::SynchData::toUInt(TagLib::ByteVector(p, 4));
}

// 0xFF 0x00 read as 0xFF, as an unsynchronised tag stores it.
QByteArray resynchronised(const QByteArray &data)
{
    const TagLib::ByteVector decoded =
        TagLib::ID3v2::SynchData::decode(TagLib::ByteVector(data.constData(), uint(data.size())));
    return QByteArray(decoded.data(), qsizetype(decoded.size()));
}

bool isContainer(const char *type)
{
    // The boxes TagLib's MP4::Atom opens.
    static const char *const containers[] = {"moov", "udta", "mdia", "meta", "ilst", "stbl",
                                             "minf", "moof", "traf", "trak", "stsd"};
    return std::any_of(std::begin(containers), std::end(containers),
                       [type](const char *name) { return std::memcmp(type, name, 4) == 0; });
}

// Frames one after another, each embedding frames of its own when it is a
// chapter or a table of contents; depth counts how far in.
bool framesTooDeep(const QByteArray &frames, int version, bool tagUnsynchronised, int depth)
{
    if (depth > MostId3Nesting)
        return true;
    qsizetype at = 0;
    while (at + 10 <= frames.size()) {
        const char *header = frames.constData() + at;
        if (header[0] == '\0')
            break; // padding
        const quint32 size = version == 4 ? synchsafe(header + 4) : be32(header + 4);
        const auto flags = uchar(header[9]);
        const bool chapter = std::memcmp(header, "CHAP", 4) == 0, contents = std::memcmp(header, "CTOC", 4) == 0;
        if (size > frames.size() - at - 10)
            break; // TagLib stops at a frame that runs past the tag
        if (chapter || contents) {
            const bool hidden = version == 4 ? (flags & 0x0c) : (flags & 0xc0);
            if (hidden)
                return true;
            QByteArray body = frames.mid(at + 10, size);
            qsizetype skip = 0;
            if (version == 4) {
                if (flags & 0x40)
                    skip += 1; // group
                if (flags & 0x01)
                    skip += 4; // data length
                if ((flags & 0x02) || tagUnsynchronised)
                    body = resynchronised(body.mid(skip)), skip = 0;
            } else if (flags & 0x20) {
                skip += 1;
            }
            qsizetype inner = body.indexOf('\0', skip); // the element's name
            if (inner < 0)
                return false;
            ++inner;
            if (chapter) {
                inner += 16; // start and end times and offsets
            } else {
                if (inner + 2 > body.size())
                    return false;
                const int entries = uchar(body[inner + 1]);
                inner += 2;
                for (int i = 0; i < entries && inner >= 0 && inner < body.size(); ++i) {
                    inner = body.indexOf('\0', inner);
                    if (inner >= 0)
                        ++inner;
                }
                if (inner < 0)
                    return false;
            }
            if (inner < body.size() && framesTooDeep(body.mid(inner), version, tagUnsynchronised, depth + 1))
                return true;
        }
        at += 10 + size;
    }
    return false;
}

// The tag at `offset` ("ID3" there) and its length in the file; -1 for none.
qint64 tagTooDeep(int descriptor, qint64 offset, bool &tooDeep)
{
    const QByteArray header = readAt(descriptor, offset, 10);
    if (header.size() < 10 || !header.startsWith("ID3"))
        return -1;
    const int version = header[3];
    const auto flags = uchar(header[5]);
    const quint32 size = synchsafe(header.constData() + 6);
    const qint64 length = 10 + qint64(size) + ((flags & 0x10) ? 10 : 0);
    // Only 2.3 and 2.4 know chapters.
    if (version != 3 && version != 4)
        return length;
    QByteArray body = readAt(descriptor, offset + 10, size);
    const bool unsynchronised = flags & 0x80;
    if (unsynchronised && version == 3)
        body = resynchronised(body);
    qsizetype start = 0;
    if (flags & 0x40 && body.size() >= 4) // an extended header
        start = version == 4 ? synchsafe(body.constData()) : 4 + be32(body.constData());
    tooDeep = tooDeep || framesTooDeep(body.mid(start), version, unsynchronised && version == 4, 1);
    return length;
}

// TagLib takes the first "ID3" before an MPEG stream's first frame.
qint64 firstId3(int descriptor, qint64 from, qint64 size)
{
    constexpr qint64 block = 1 << 20;
    for (qint64 at = from; at < size; at += block - 2) {
        const QByteArray data = readAt(descriptor, at, std::min(block, size - at));
        if (const qsizetype found = data.indexOf("ID3"); found >= 0)
            return at + found;
        if (data.size() < block)
            break;
    }
    return -1;
}
}

bool Mp4NestedTooDeep(int descriptor)
{
    const qint64 size = fileSize(descriptor);
    qint64 ends[MostMp4Nesting + 1];
    int depth = 0;
    qint64 at = 0;
    while (at + 8 <= size) {
        while (depth > 0 && at >= ends[depth - 1])
            --depth;
        const QByteArray header = readAt(descriptor, at, 16);
        if (header.size() < 8)
            break;
        qint64 length = be32(header.constData());
        const char *type = header.constData() + 4;
        if (length == 1 && header.size() == 16)
            length = qint64(qFromBigEndian<quint64>(header.constData() + 8));
        else if (length == 0)
            length = size - at;
        if (length < 8)
            break; // TagLib stops here too
        if (!isContainer(type)) {
            at += length;
            continue;
        }
        if (depth == MostMp4Nesting)
            return true;
        ends[depth++] = at + length;
        at += (be32(header.constData()) == 1 ? 16 : 8) + (std::memcmp(type, "meta", 4) == 0 ? 4 : 0)
            + (std::memcmp(type, "stsd", 4) == 0 ? 8 : 0);
    }
    return false;
}

bool Id3NestedTooDeep(int descriptor)
{
    const qint64 size = fileSize(descriptor);
    const QByteArray head = readAt(descriptor, 0, 12);
    bool tooDeep = false;
    if (head.startsWith("RIFF") || head.startsWith("RIFX") || head.startsWith("FORM")) {
        const bool little = head.startsWith("RIFF");
        qint64 at = 12;
        for (int chunks = 0; chunks < 65536 && at + 8 <= size && !tooDeep; ++chunks) {
            const QByteArray chunk = readAt(descriptor, at, 8);
            if (chunk.size() < 8)
                break;
            const quint32 length = little ? qFromLittleEndian<quint32>(chunk.constData() + 4) : be32(chunk.constData() + 4);
            if (chunk.startsWith("id3 ") || chunk.startsWith("ID3 "))
                tagTooDeep(descriptor, at + 8, tooDeep);
            at += 8 + length + (length & 1);
        }
        return tooDeep;
    }
    qint64 at = 0;
    for (int tags = 0; tags < 64 && !tooDeep; ++tags) {
        const qint64 length = tagTooDeep(descriptor, at, tooDeep);
        if (length < 0)
            break;
        at += length;
    }
    // Formats of their own hold a tag only at their start.
    const QByteArray magic = readAt(descriptor, at, 4);
    for (const char *own : {"fLaC", "OggS", "MAC ", "wvpk", "TTA1", "MPCK", "MP+"})
        if (magic.startsWith(own))
            return tooDeep;
    if (const qint64 found = tooDeep ? -1 : firstId3(descriptor, at, size); found >= 0)
        tagTooDeep(descriptor, found, tooDeep);
    return tooDeep;
}
