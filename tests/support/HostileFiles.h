// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Files made to harm a reader: boxes and frames nested far deeper than any
// real file, tags of a hundred thousand fields. Made here, byte by byte.
#include <QByteArray>
#include <QtEndian>

#include <algorithm>

inline QByteArray BigEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

inline QByteArray Synchsafe(quint32 value)
{
    const char bytes[] = {char((value >> 21) & 0x7f), char((value >> 14) & 0x7f), char((value >> 7) & 0x7f),
                          char(value & 0x7f)};
    return QByteArray(bytes, 4);
}

// An MP4 file whose movie box, the last in the file, gains `depth` user
// data boxes, each inside the one before; empty when the movie is not last.
inline QByteArray WithNestedUserData(const QByteArray &mp4, int depth)
{
    qsizetype at = 0;
    while (at + 8 <= mp4.size()) {
        const quint32 size = qFromBigEndian<quint32>(mp4.constData() + at);
        if (size < 8)
            return {};
        if (mp4.mid(at + 4, 4) == "moov") {
            if (at + size != mp4.size())
                return {};
            QByteArray nested;
            nested.reserve(qsizetype(depth) * 8);
            for (int i = 0; i < depth; ++i)
                nested += BigEndian32(quint32(8 * (depth - i))) + "udta";
            QByteArray out = mp4.left(at) + BigEndian32(size + quint32(nested.size())) + mp4.mid(at + 4) + nested;
            return out;
        }
        at += size;
    }
    return {};
}

// An ID3v2 frame of version 2.3 or 2.4 (which counts its size as the tag does).
inline QByteArray Id3Frame(const char *id, const QByteArray &data, int version = 3)
{
    const quint32 size = quint32(data.size());
    return QByteArray(id, 4) + (version == 4 ? Synchsafe(size) : BigEndian32(size)) + QByteArray(2, '\0') + data;
}

// An ID3v2 tag around the frames.
inline QByteArray Id3Tag(const QByteArray &frames, int version = 3)
{
    return QByteArray("ID3", 3) + char(version) + QByteArray(2, '\0') + Synchsafe(quint32(frames.size())) + frames;
}

// A chapter from `startMs` to `endMs` with its title.
inline QByteArray Id3Chapter(const QByteArray &element, quint32 startMs, quint32 endMs, const QByteArray &title,
                             int version = 3)
{
    return Id3Frame("CHAP",
                    element + '\0' + BigEndian32(startMs) + BigEndian32(endMs) + BigEndian32(0xFFFFFFFF)
                        + BigEndian32(0xFFFFFFFF) + Id3Frame("TIT2", '\x03' + title, version),
                    version);
}

// `depth` chapter frames, each inside the one before, around a title.
inline QByteArray NestedChapters(int depth)
{
    const QByteArray title = Id3Frame("TIT2", QByteArray("\x03" "deep", 5));
    QByteArray heads;
    quint32 inner = quint32(title.size());
    QList<QByteArray> parts;
    parts.reserve(depth);
    for (int i = 0; i < depth; ++i) {
        const QByteArray start = QByteArray("c\0", 2) + QByteArray(16, '\0');
        const quint32 size = quint32(start.size()) + inner;
        parts.append(QByteArray("CHAP") + BigEndian32(size) + QByteArray(2, '\0') + start);
        inner = 10 + size;
    }
    std::reverse(parts.begin(), parts.end());
    heads.reserve(qsizetype(inner));
    for (const QByteArray &part : std::as_const(parts))
        heads += part;
    return heads + title;
}

// A RIFF WAV file with an ID3v2 tag in an "id3 " chunk at its end.
inline QByteArray WithId3Chunk(const QByteArray &wav, const QByteArray &tag)
{
    QByteArray chunk = QByteArray("id3 ") + QByteArray(4, '\0') + tag;
    qToLittleEndian(quint32(tag.size()), chunk.data() + 4);
    if (tag.size() & 1)
        chunk += '\0';
    QByteArray out = wav + chunk;
    qToLittleEndian(quint32(out.size() - 8), out.data() + 4);
    return out;
}

// `count` user text frames, each its own field.
inline QByteArray ManyId3Fields(int count, int version = 3)
{
    QByteArray frames;
    for (int i = 0; i < count; ++i)
        frames += Id3Frame("TXXX", QByteArray("\0field", 6) + QByteArray::number(i) + '\0' + "value "
                                       + QByteArray::number(i), version);
    return frames;
}

// A FLAC file with a comment block of `count` fields after its stream
// information; empty when it is no FLAC file.
inline QByteArray WithManyVorbisComments(const QByteArray &flac, int count)
{
    if (!flac.startsWith("fLaC") || flac.size() < 8)
        return {};
    QByteArray comments;
    const auto little32 = [](quint32 value) {
        QByteArray bytes(4, '\0');
        qToLittleEndian(value, bytes.data());
        return bytes;
    };
    comments += little32(4) + "made" + little32(quint32(count));
    for (int i = 0; i < count; ++i) {
        const QByteArray field = "FIELD" + QByteArray::number(i) + "=value " + QByteArray::number(i);
        comments += little32(quint32(field.size())) + field;
    }
    const quint32 infoLength = (quint32(uchar(flac[5])) << 16) | (quint32(uchar(flac[6])) << 8) | uchar(flac[7]);
    const bool infoLast = uchar(flac[4]) & 0x80;
    QByteArray out = flac.left(8 + qsizetype(infoLength));
    out[4] = char(uchar(out[4]) & 0x7f);
    const quint32 size = quint32(comments.size());
    out += char((infoLast ? 0x80 : 0) | 4);
    out += char((size >> 16) & 0xff);
    out += char((size >> 8) & 0xff);
    out += char(size & 0xff);
    return out + comments + flac.mid(8 + qsizetype(infoLength));
}
