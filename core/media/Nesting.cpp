// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/media/Nesting.h"

#include "core/media/TagPlaces.h"

#include <QByteArray>
#include <QtEndian>

#include <taglib/id3v2synchdata.h>

#include <algorithm>
#include <cstring>

namespace {
quint32 be32(const char *p)
{
    return qFromBigEndian<quint32>(p);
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
    // Compares only the four type bytes, because type points into a box header and is not a
    // terminated string.
    return std::any_of(std::begin(containers), std::end(containers),
                       [type](const char *name) { return std::memcmp(type, name, 4) == 0; });
}

// Frames one after another, each embedding frames of its own when it is a
// chapter or a table of contents; depth counts how far in.
bool framesTooDeep(const QByteArray &frames, int version, bool tagUnsynchronised, int depth)
{
    // The outermost frame list is depth 1, so with MostId3Nesting at 4 a fifth level of embedded
    // frames counts as too deep.
    if (depth > MostId3Nesting)
        return true;
    qsizetype at = 0;
    while (at + 10 <= frames.size()) {
        const char *header = frames.constData() + at;
        if (header[0] == '\0')
            break; // padding
        const quint32 size = version == 4 ? SynchsafeAt(header + 4) : be32(header + 4);
        const auto flags = uchar(header[9]);
        const bool chapter = std::memcmp(header, "CHAP", 4) == 0, contents = std::memcmp(header, "CTOC", 4) == 0;
        // Compared against the bytes left rather than computing at + size, so a huge size cannot
        // overflow; the loop condition keeps that remainder non-negative.
        if (size > frames.size() - at - 10)
            break; // TagLib stops at a frame that runs past the tag
        if (chapter || contents) {
            // These are the compression and encryption flag bits of each version: such a body
            // cannot be walked here, so it counts as too deep.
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
                // The skipped bytes are dropped before decoding, so skip starts again at 0 in the
                // decoded body; a 2.3 tag's unsynchronisation was already undone whole in
                // tagTooDeep.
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
                // An ID "ch0" takes bytes 0 to 3 with its zero, so the embedded frames start at 4
                // + 16 = 20.
                inner += 16; // start and end times and offsets
            } else {
                if (inner + 2 > body.size())
                    return false;
                // A table of contents has a flags byte and then an entry count before its
                // zero-terminated child IDs, which the loop steps over one by one.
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
            // Whatever follows the fixed fields is embedded frames, walked one level deeper with
            // the same version and tag-wide unsynchronisation.
            if (inner < body.size() && framesTooDeep(body.mid(inner), version, tagUnsynchronised, depth + 1))
                return true;
        }
        at += 10 + size;
    }
    return false;
}

bool tagTooDeep(int descriptor, const TagSpan &tag)
{
    const QByteArray header = BytesAt(descriptor, tag.offset, 10);
    if (header.size() < 10)
        return false;
    const int version = header[3];
    const auto flags = uchar(header[5]);
    // Only 2.3 and 2.4 know chapters.
    if (version != 3 && version != 4)
        return false;
    // The synchsafe size from header bytes 6 to 9 is capped at the span's end, so a tag claiming
    // more reads no further.
    QByteArray body = BytesAt(descriptor, tag.offset + 10, std::min<qint64>(SynchsafeAt(header.constData() + 6), tag.end - tag.offset - 10));
    const bool unsynchronised = flags & 0x80;
    // In 2.3 the unsynchronisation flag covers the whole tag, so it is undone once here; in 2.4 it
    // applies per frame and is passed down instead.
    if (unsynchronised && version == 3)
        body = resynchronised(body);
    qsizetype start = 0;
    if (flags & 0x40 && body.size() >= 4) // an extended header
        start = version == 4 ? SynchsafeAt(body.constData()) : 4 + be32(body.constData());
    return framesTooDeep(body.mid(start), version, unsynchronised && version == 4, 1);
}

// TagLib takes the first "ID3" before an MPEG stream's first frame.
qint64 firstId3(int descriptor, qint64 from, qint64 size)
{
    // Reads 1 MiB at a time, stepping back 2 bytes each time so an "ID3" split across two reads is
    // still found: reads start at 0, 1048574, 2097148.
    constexpr qint64 block = 1 << 20;
    for (qint64 at = from; at < size; at += block - 2) {
        const QByteArray data = BytesAt(descriptor, at, std::min(block, size - at));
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
    const qint64 size = SizeOf(descriptor);
    // Holds the end offset of each open container; depth is checked before every push, so the
    // array never overflows.
    qint64 ends[MostMp4Nesting + 1];
    int depth = 0;
    qint64 at = 0;
    while (at + 8 <= size) {
        while (depth > 0 && at >= ends[depth - 1])
            --depth;
        const QByteArray header = BytesAt(descriptor, at, 16);
        if (header.size() < 8)
            break;
        qint64 length = be32(header.constData());
        const char *type = header.constData() + 4;
        // A size of 1 means a 64-bit size follows the type, and 0 means the box runs to the file's
        // end.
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
        // Steps into the container past its header: 8 bytes, or 16 with a 64-bit size, plus meta's
        // 4-byte version and flags, and stsd's version, flags and 4-byte entry count.
        at += (be32(header.constData()) == 1 ? 16 : 8) + (std::memcmp(type, "meta", 4) == 0 ? 4 : 0)
            + (std::memcmp(type, "stsd", 4) == 0 ? 8 : 0);
    }
    return false;
}

bool Id3NestedTooDeep(int descriptor)
{
    const auto anyTooDeep = [descriptor](const QList<TagSpan> &tags) {
        return std::any_of(tags.begin(), tags.end(), [descriptor](const TagSpan &tag) { return tagTooDeep(descriptor, tag); });
    };
    // When the file has a RIFF or AIFF chunk for tags, those tags alone are checked and nothing
    // else is searched.
    if (const std::optional<QList<TagSpan>> chunks = ChunkId3Tags(descriptor))
        return anyTooDeep(*chunks);
    const QList<TagSpan> leading = LeadingId3Tags(descriptor);
    if (anyTooDeep(leading))
        return true;
    const qint64 at = leading.isEmpty() ? 0 : leading.last().end;
    // Formats of their own hold a tag only at their start.
    const QByteArray magic = BytesAt(descriptor, at, 4);
    for (const char *own : {"fLaC", "OggS", "MAC ", "wvpk", "TTA1", "MPCK", "MP+"})
        if (magic.startsWith(own))
            return false;
    const qint64 size = SizeOf(descriptor);
    const qint64 found = firstId3(descriptor, at, size);
    // The tag found is given a span up to the file's end, and its own header size bounds it
    // further in tagTooDeep.
    return found >= 0 && tagTooDeep(descriptor, {found, size});
}
