// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// TagLib follows nested MP4 boxes and ID3v2 chapter frames by recursion,
// with no limit of its own (1.13): a file nesting them a hundred thousand
// deep ends the reader on its stack. These walks look first, in bounded
// depth and memory, so that such a file is never handed over.

// Deeper than any real file nests: the audio's sample description lies
// eight boxes down, a tag's value six.
inline constexpr int MostMp4Nesting = 32;
// Chapters and tables of contents hold titles and pictures, not each other.
inline constexpr int MostId3Nesting = 4;

// Whether the MP4 boxes TagLib reads open inside one another deeper than
// MostMp4Nesting. Reads with pread: the descriptor's position is kept.
bool Mp4NestedTooDeep(int descriptor);

// Whether an ID3v2 tag where TagLib looks for one (at the start, inside a
// RIFF or AIFF chunk, before an MPEG stream's first frame) nests chapter
// frames deeper than MostId3Nesting, or hides them where no walk can
// count them (compressed or encrypted).
bool Id3NestedTooDeep(int descriptor);
