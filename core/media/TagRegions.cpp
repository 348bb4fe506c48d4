// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/media/TagRegions.h"

#include "core/media/TagPlaces.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

// A tag's frame headers read a window at a time: a tag of many small frames
// costs one read per window, not one per frame.
class WindowReader {
public:
    explicit WindowReader(int descriptor)
        : fd_(descriptor)
    {
    }
    QByteArray at(qint64 offset, qint64 size)
    {
        if (offset < start_ || offset + size > start_ + window_.size()) {
            if (size > WindowBytes)
                return BytesAt(fd_, offset, size);
            window_ = BytesAt(fd_, offset, WindowBytes);
            start_ = offset;
        }
        return window_.mid(offset - start_, size);
    }

private:
    static constexpr qint64 WindowBytes = 1 << 20;
    int fd_;
    qint64 start_ = 0;
    QByteArray window_;
};

// More chapter frames than this are no chapters of a real file: the tag is
// then left as it is.
constexpr qint64 MostKeptChapterBytes = 16 << 20;

// The ID3v2 tag at `at` (its 10-byte header given, `body` bytes after it)
// with its frames counted and, by the rules, only its chapter frames left:
// its flags without an extended header, its size as it was, the frames
// kept; zeros, its padding, fill the rest. False where its frames cannot be
// walked as they are stored (2.3's unsynchronisation of the whole tag,
// 2.2's compression).
bool id3Mask(int descriptor, qint64 at, const QByteArray &header, qint64 body, const MaskRules &rules, ByteMask &mask)
{
    const int version = header[3];
    const auto flags = uchar(header[5]);
    if (version < 2 || version > 4 || (version == 3 && (flags & 0x80)) || (version == 2 && (flags & 0x40)))
        return false;
    const qint64 end = at + 10 + body;
    qint64 pos = at + 10;
    if (version > 2 && (flags & 0x40)) {
        const QByteArray extended = BytesAt(descriptor, pos, 4);
        if (extended.size() < 4)
            return false;
        pos += version == 4 ? qint64(SynchsafeAt(extended.constData())) : 4 + qint64(qFromBigEndian<quint32>(extended.constData()));
    }
    const qint64 headerSize = version == 2 ? 6 : 10;
    QByteArray kept;
    qint64 frames = 0;
    WindowReader reader(descriptor);
    while (pos + headerSize <= end) {
        const QByteArray head = reader.at(pos, headerSize);
        if (head.size() < headerSize || head[0] == '\0')
            break; // padding
        const qint64 size = version == 2 ? (qint64(uchar(head[3])) << 16) | (qint64(uchar(head[4])) << 8) | uchar(head[5])
            : version == 4               ? qint64(SynchsafeAt(head.constData() + 4))
                                         : qint64(qFromBigEndian<quint32>(head.constData() + 4));
        if (size > end - pos - headerSize)
            break; // readers stop at a frame that runs past the tag
        ++frames;
        if (rules.keepChapters && version > 2 && (head.startsWith("CHAP") || head.startsWith("CTOC"))) {
            if (kept.size() + headerSize + size > MostKeptChapterBytes)
                return false;
            kept += BytesAt(descriptor, pos, headerSize + size);
        }
        pos += headerSize + size;
    }
    mask = {at + 5, 5 + body, char(flags & ~0x40) + header.mid(6, 4) + kept, body, frames};
    return true;
}

// The boxes directly inside [from, end), up to `most`.
qint64 boxesIn(int descriptor, qint64 from, qint64 end, qint64 most)
{
    WindowReader reader(descriptor);
    qint64 boxes = 0;
    while (boxes < most && from + 8 <= end) {
        const QByteArray header = reader.at(from, 16);
        if (header.size() < 8)
            break;
        qint64 length = qFromBigEndian<quint32>(header.constData());
        if (length == 1 && header.size() == 16)
            length = qint64(qFromBigEndian<quint64>(header.constData() + 8));
        else if (length == 0)
            length = end - from;
        if (length < 8)
            break;
        ++boxes;
        from += length;
    }
    return boxes;
}

// The fields of a FLAC comment block at `at` (its 4-byte header there).
qint64 commentFields(int descriptor, qint64 at, qint64 length)
{
    const QByteArray vendor = BytesAt(descriptor, at + 4, 4);
    if (vendor.size() < 4)
        return 0;
    const qint64 vendorLength = qFromLittleEndian<quint32>(vendor.constData());
    if (vendorLength + 8 > length)
        return 0;
    const QByteArray count = BytesAt(descriptor, at + 8 + vendorLength, 4);
    return count.size() < 4 ? 0 : std::min<qint64>(qFromLittleEndian<quint32>(count.constData()), length / 4);
}

// The item lists inside [from, end) at most `depth` boxes down the path
// moov/udta/meta/ilst (or meta/ilst at the top).
void mp4Lists(int descriptor, qint64 from, qint64 end, int depth, const MaskRules &rules, QList<ByteMask> &masks)
{
    for (int boxes = 0; boxes < 4096 && from + 8 <= end; ++boxes) {
        const QByteArray header = BytesAt(descriptor, from, 16);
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
            masks.append({from + 4, 4, QByteArrayLiteral("free"), length,
                          rules.countFields ? boxesIn(descriptor, from + content, from + length, qint64(1) << 24) : 0});
        else if (depth > 0 && (type == "moov" || type == "udta" || type == "meta"))
            mp4Lists(descriptor, from + content + (type == "meta" ? 4 : 0), from + length, depth - 1, rules, masks);
        from += length;
    }
}
}

QList<ByteMask> TagMasks(int descriptor, const MaskRules &rules)
{
    const qint64 size = SizeOf(descriptor);
    QList<ByteMask> masks;
    // Zeros in place of a tag's frames: padding, as far as the tag goes.
    const auto id3 = [&](const TagSpan &tag) {
        const QByteArray header = BytesAt(descriptor, tag.offset, 10);
        const qint64 body = std::min<qint64>(SynchsafeAt(header.constData() + 6), tag.end - tag.offset - 10);
        if (ByteMask walked; body > 0 && (rules.keepChapters || rules.countFields)
            && id3Mask(descriptor, tag.offset, header, body, rules, walked))
            masks.append(walked);
        else if (body > 0 && !rules.keepChapters)
            masks.append({tag.offset + 10, body, {}, body});
    };
    if (const std::optional<QList<TagSpan>> chunks = ChunkId3Tags(descriptor)) {
        for (const TagSpan &tag : *chunks)
            id3(tag);
        return masks;
    }
    const QList<TagSpan> leading = LeadingId3Tags(descriptor);
    for (const TagSpan &tag : leading)
        id3(tag);
    qint64 at = leading.isEmpty() ? 0 : leading.last().end;
    const QByteArray magic = BytesAt(descriptor, at, 8);
    if (magic.startsWith("fLaC")) {
        at += 4;
        for (int blocks = 0; blocks < 4096 && at + 4 <= size; ++blocks) {
            const QByteArray block = BytesAt(descriptor, at, 4);
            if (block.size() < 4)
                break;
            const auto head = uchar(block[0]);
            const int type = head & 0x7f;
            const qint64 length = (qint64(uchar(block[1])) << 16) | (qint64(uchar(block[2])) << 8) | uchar(block[3]);
            if (type == 4 || type == 6) // comments, pictures
                masks.append({at, 1, QByteArray(1, char((head & 0x80) | 1)), length,
                              !rules.countFields ? 0 : type == 4 ? commentFields(descriptor, at, length) : 1});
            at += 4 + length;
            if (head & 0x80)
                break;
        }
    } else if (magic.mid(4, 4) == "ftyp") {
        mp4Lists(descriptor, 0, size, 3, rules, masks);
    }
    // An APE tag at the end, or before an ID3v1 tag there: its footer's
    // count of items, 0 in the mask, is all its readers go by.
    for (const qint64 end : {size, size - 128}) {
        const QByteArray footer = end >= 32 ? BytesAt(descriptor, end - 32, 32) : QByteArray();
        if (footer.size() == 32 && footer.startsWith("APETAGEX")) {
            const qint64 tagBytes = qFromLittleEndian<quint32>(footer.constData() + 12);
            masks.append({end - 16, 4, QByteArray(4, '\0'), tagBytes,
                          rules.countFields ? qint64(qFromLittleEndian<quint32>(footer.constData() + 16)) : 0});
            break;
        }
        if (end != size || BytesAt(descriptor, size - 128, 3) != "TAG")
            break;
    }
    return masks;
}

UntaggedSpan UntaggedSpanOf(int descriptor)
{
    UntaggedSpan span{LeadingId3Bytes(descriptor), SizeOf(descriptor), {}};
    if (BytesAt(descriptor, span.start, 4) == "fLaC") {
        qint64 at = span.start + 4;
        for (int blocks = 0; blocks < 4096 && at + 4 <= span.end; ++blocks) {
            const QByteArray block = BytesAt(descriptor, at, 4);
            if (block.size() < 4)
                break;
            const auto head = uchar(block[0]);
            const qint64 length = (qint64(uchar(block[1])) << 16) | (qint64(uchar(block[2])) << 8) | uchar(block[3]);
            if ((head & 0x7f) == 0 && length >= 34) {
                const QByteArray md5 = BytesAt(descriptor, at + 4 + 18, 16);
                if (md5.size() == 16 && md5.count('\0') != 16)
                    span.flacMd5 = md5;
            }
            at += 4 + length;
            if (head & 0x80)
                break;
        }
        span.start = std::min(at, span.end);
    }
    // As taggers leave them: the APE tag, then the ID3v1 tag last.
    if (span.end - span.start >= 128 && BytesAt(descriptor, span.end - 128, 3) == "TAG")
        span.end -= 128;
    const QByteArray footer = span.end - span.start >= 32 ? BytesAt(descriptor, span.end - 32, 32) : QByteArray();
    if (footer.size() == 32 && footer.startsWith("APETAGEX")) {
        // The size counts the items and the footer; a header, when
        // flagged, comes before them.
        qint64 tagBytes = qFromLittleEndian<quint32>(footer.constData() + 12);
        if (qFromLittleEndian<quint32>(footer.constData() + 20) & 0x80000000u)
            tagBytes += 32;
        if (tagBytes >= 32 && tagBytes <= span.end - span.start)
            span.end -= tagBytes;
    }
    return span;
}

bool SameUntaggedBytes(int first, int second)
{
    const UntaggedSpan a = UntaggedSpanOf(first), b = UntaggedSpanOf(second);
    if (a.end - a.start != b.end - b.start || a.end < a.start)
        return false;
    constexpr qint64 block = 1 << 20;
    for (qint64 done = 0; done < a.end - a.start; done += block) {
        const qint64 size = std::min(block, a.end - a.start - done);
        const QByteArray one = BytesAt(first, a.start + done, size);
        if (one.size() != size || one != BytesAt(second, b.start + done, size))
            return false;
    }
    return true;
}

qint64 OggCommentFields(int descriptor)
{
    // The first page holds the identification header alone; the comment
    // header starts the second.
    const QByteArray first = BytesAt(descriptor, 0, 27 + 255);
    if (first.size() < 28 || !first.startsWith("OggS"))
        return 0;
    const int firstSegments = uchar(first[26]);
    if (first.size() < 27 + firstSegments)
        return 0;
    qint64 firstLength = 27 + firstSegments;
    for (int i = 0; i < firstSegments; ++i)
        firstLength += uchar(first[27 + i]);
    const QByteArray second = BytesAt(descriptor, firstLength, 27 + 255 + 64 * 1024);
    if (second.size() < 28 || !second.startsWith("OggS") || second.size() < 27 + uchar(second[26]))
        return 0;
    const QByteArray packet = second.mid(27 + uchar(second[26]));
    qsizetype at = 0;
    if (packet.startsWith("\x03vorbis"))
        at = 7;
    else if (packet.startsWith("OpusTags"))
        at = 8;
    else
        return 0;
    if (packet.size() < at + 4)
        return 0;
    at += 4 + qsizetype(qFromLittleEndian<quint32>(packet.constData() + at)); // the vendor
    if (at < 0 || packet.size() < at + 4)
        return 0;
    return qFromLittleEndian<quint32>(packet.constData() + at);
}

qint64 LeadingId3Bytes(int descriptor)
{
    const QList<TagSpan> leading = LeadingId3Tags(descriptor);
    return leading.isEmpty() ? 0 : leading.last().end;
}

void ApplyMasks(const QList<ByteMask> &masks, qint64 offset, char *buffer, qint64 size)
{
    for (const ByteMask &mask : masks) {
        const qint64 from = std::max(offset, mask.offset), to = std::min(offset + size, mask.offset + mask.length);
        if (from >= to)
            continue;
        const qint64 given = std::clamp(mask.offset + mask.bytes.size(), from, to);
        if (given > from)
            std::memcpy(buffer + (from - offset), mask.bytes.constData() + (from - mask.offset), size_t(given - from));
        if (to > given)
            std::memset(buffer + (given - offset), 0, size_t(to - given));
    }
}

qint64 TaggedBytes(const QList<ByteMask> &masks)
{
    qint64 bytes = 0;
    for (const ByteMask &mask : masks)
        bytes += mask.spans;
    return bytes;
}

qint64 MaskedFields(const QList<ByteMask> &masks)
{
    qint64 fields = 0;
    for (const ByteMask &mask : masks)
        fields += mask.fields;
    return fields;
}
