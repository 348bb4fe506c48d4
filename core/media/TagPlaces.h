// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

// Reading a file's bytes where its tags are, for the walks that look before
// a parser does (Nesting, TagRegions). Reads use pread: the descriptor's
// position is kept.

// `size` bytes at `offset`, fewer at the file's end: never more than the
// file holds, whatever a header claims.
QByteArray BytesAt(int descriptor, qint64 offset, qint64 size);

qint64 SizeOf(int descriptor);

// An ID3v2 size: seven bits to a byte (TagLib's SynchData).
quint32 SynchsafeAt(const char *bytes);

// Where an ID3v2 tag lies: from its header to its end (its footer too),
// never past the end of what holds it.
struct TagSpan {
    qint64 offset = 0;
    qint64 end = 0;
};

// The ID3v2 tags a file starts with, one after another, as readers skip
// them to find the audio.
QList<TagSpan> LeadingId3Tags(int descriptor);

// The ID3v2 tags in the "id3 " (or "ID3 ") chunks of a RIFF or AIFF file,
// each ending with its chunk; nullopt for a file of neither kind.
std::optional<QList<TagSpan>> ChunkId3Tags(int descriptor);
