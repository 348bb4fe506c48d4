// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/media/SourceRecord.h"

#include <QList>
#include <QString>

#include <optional>

struct InputFacts;

// Formats a device plays that a run may copy as they are instead of
// encoding them again (--copy-formats). Only formats whose tags lie outside
// the audio's bytes are offered: the copy's record goes into such a tag, and
// the copy is then proved to hold the very bytes of the input's audio. In
// Ogg files the comments lie inside the audio's pages, so no such proof is
// possible there.
enum class CopiedFormat { Mp3, Flac };

// The format a user names ("mp3", any case); none for another.
std::optional<CopiedFormat> CopiedFormatNamed(const QString &name);
// "mp3, flac": every name CopiedFormatNamed takes.
QString CopiedFormatNames();
QString NameOfCopiedFormat(CopiedFormat format);
// The format a file's name says it holds: its ending ("song.MP3").
std::optional<CopiedFormat> CopiedFormatOfName(const QString &path);
// Whether MediaInfo's facts of a file say it holds that format: an MP3 named
// ".mp3" that holds WAV audio is encoded, not copied.
bool HoldsCopiedFormat(const InputFacts &facts, CopiedFormat format);

// The rate a copy's record keeps: no rate was asked of it.
inline constexpr char CopiedRate[] = "copy";

// Writes a copy's record into its tag (an ID3v2 tag for MP3, the Vorbis
// comment for FLAC), changing nothing else: the tags it holds stay as they
// are, an ID3v2.3 tag stays one. False when it could not be saved. Parses
// the file: run it contained.
bool WriteCopyRecord(const QString &path, CopiedFormat format, const SourceRecord &record);
// The record a copy holds; none for a file without one. Run it contained.
std::optional<SourceRecord> ReadCopyRecord(const QString &path, CopiedFormat format);
// The same, read in a contained child: what stands at a result's name may
// be anybody's file. None too when the child fails.
std::optional<SourceRecord> RecordOfCopy(const QString &path, CopiedFormat format);
