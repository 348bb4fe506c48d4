// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>

// Bytes of a file to be read as others: a tag's fields read as padding.
struct ByteMask {
    qint64 offset = 0;
    qint64 length = 0;
    QByteArray bytes; // read in place of the file's own, then zeros to `length`
    qint64 spans = 0; // the bytes of the tag it empties
    qint64 fields = 0; // the fields it empties, when counted (MaskRules)
};

struct MaskRules {
    // An ID3v2 tag keeps its chapter frames (CHAP, CTOC), for a reader that
    // takes the chapters from it.
    bool keepChapters = false;
    // Each mask counts the fields it empties (frames, comments, items).
    bool countFields = false;
};

// Where a file keeps its tags, found in bounded walks, and what makes each
// read as empty space of the same size: an ID3v2 tag's frames at the start
// or in a WAV or AIFF chunk (zeros are its padding), a FLAC file's comment
// and picture blocks (marked padding), an MP4 file's item list (renamed
// "free") and an APE tag at the end (its items counted as none). MediaInfo
// and the encoder look each field of a tag up among all before it: a
// hundred thousand of them take minutes, and none of them is what the
// program asks them.
QList<ByteMask> TagMasks(int descriptor, const MaskRules &rules = {});

// The fields of the comment header of an Ogg Vorbis or Opus stream, which
// no mask can empty: Ogg pages carry checksums. 0 for other files.
qint64 OggCommentFields(int descriptor);

// The bytes of the ID3v2 tags a file starts with: a reader that finds the
// audio without them need not be given them at all.
qint64 LeadingId3Bytes(int descriptor);

// The file's bytes at `offset` (buffer) as the masks have them.
void ApplyMasks(const QList<ByteMask> &masks, qint64 offset, char *buffer, qint64 size);

// The bytes of the tags the masks empty.
qint64 TaggedBytes(const QList<ByteMask> &masks);

// The fields they empty, as counted.
qint64 MaskedFields(const QList<ByteMask> &masks);

// The bytes a tagger leaves alone when it edits the tags around the audio:
// after the leading ID3v2 tags (and a FLAC file's metadata blocks), before
// an APE tag and an ID3v1 tag at the end. Tags inside a container (MP4,
// Ogg, RIFF) lie inside the span. A FLAC file whose stream header carries
// the MD5 of its decoded samples gives that too (all zeros: not computed).
struct UntaggedSpan {
    qint64 start = 0;
    qint64 end = 0;
    QByteArray flacMd5; // 16 bytes, or empty
};
UntaggedSpan UntaggedSpanOf(int descriptor);
// Whether two files hold the same bytes in their untagged spans (the
// audio of an MP3 or FLAC file), whatever their tags; false when either
// cannot be read.
bool SameUntaggedBytes(int first, int second);
