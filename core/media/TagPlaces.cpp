// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/media/TagPlaces.h"

#include <QtEndian>

#include <taglib/id3v2synchdata.h>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

// Reads in a loop because pread may return fewer bytes than asked; a read of 0 (end of file) or an
// error stops it, and the result is cut to what was read. Only sizes over 64 KiB are clamped to
// what lies past `offset`.
QByteArray BytesAt(int descriptor, qint64 offset, qint64 size)
{
    // A header may claim far more than the file holds: never allocated.
    if (size > 64 * 1024)
        size = std::clamp<qint64>(SizeOf(descriptor) - offset, 0, size);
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

qint64 SizeOf(int descriptor)
{
    struct stat info{};
    // A failed fstat counts as an empty file, so the walks below find no tags.
    return ::fstat(descriptor, &info) == 0 ? qint64(info.st_size) : 0;
}

quint32 SynchsafeAt(const char *bytes)
{
    return TagLib::ID3v2::SynchData::toUInt(TagLib::ByteVector(bytes, 4));
}

namespace {
// The tag at `offset`, if one is there, within `end`.
std::optional<TagSpan> id3At(int descriptor, qint64 offset, qint64 end)
{
    const QByteArray header = BytesAt(descriptor, offset, 10);
    if (header.size() < 10 || !header.startsWith("ID3"))
        return std::nullopt;
    // Ten header bytes plus the synchsafe body size, plus a ten-byte footer when flag 0x10 is set:
    // size bytes 00 00 02 01 give 257, so the tag spans 267 bytes, or 277 with a footer.
    const qint64 length = 10 + qint64(SynchsafeAt(header.constData() + 6)) + ((header[5] & 0x10) ? 10 : 0);
    return TagSpan{offset, std::min(end, offset + length)};
}
}

QList<TagSpan> LeadingId3Tags(int descriptor)
{
    const qint64 size = SizeOf(descriptor);
    QList<TagSpan> tags;
    // At most 64 tags; each one advances `at` by at least ten bytes, so the walk always ends.
    for (qint64 at = 0; tags.size() < 64;) {
        const std::optional<TagSpan> tag = id3At(descriptor, at, size);
        if (!tag)
            break;
        tags.append(*tag);
        at = tag->end;
    }
    return tags;
}

std::optional<QList<TagSpan>> ChunkId3Tags(int descriptor)
{
    const QByteArray head = BytesAt(descriptor, 0, 12);
    if (!head.startsWith("RIFF") && !head.startsWith("RIFX") && !head.startsWith("FORM"))
        return std::nullopt;
    // RIFF sizes are little-endian; RIFX and FORM (AIFF) sizes are big-endian.
    const bool little = head.startsWith("RIFF");
    const qint64 size = SizeOf(descriptor);
    QList<TagSpan> tags;
    qint64 at = 12;
    for (int chunks = 0; chunks < 65536 && at + 8 <= size; ++chunks) {
        const QByteArray chunk = BytesAt(descriptor, at, 8);
        if (chunk.size() < 8)
            break;
        const qint64 length = little ? qFromLittleEndian<quint32>(chunk.constData() + 4)
                                     : qFromBigEndian<quint32>(chunk.constData() + 4);
        // What follows the chunk is audio: its tag ends with it.
        if (chunk.startsWith("id3 ") || chunk.startsWith("ID3 "))
            if (const std::optional<TagSpan> tag = id3At(descriptor, at + 8, std::min(size, at + 8 + length)))
                tags.append(*tag);
        // Chunks are padded to an even length: a 5-byte chunk puts the next one 14 bytes further
        // on.
        at += 8 + length + (length & 1);
    }
    return tags;
}
