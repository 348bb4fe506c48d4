// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/encoding/ConversionJob.h"
#include "core/encoding/Segments.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The encoder's arguments for one job writing to `output`. A part of the
// input that does not decode is skipped and named in its error stream, as
// is its position, every few milliseconds, as "out_time_us=" lines (see
// EncoderLog). A write error still fails it.
// With the input's sample rate known, the result's edit list counts in
// samples, so it says to the sample which ones are the input's. What the
// input's name tells (FormatByName) comes with the job, and an AAC input the
// job copies (copyAudio) is not encoded again: its rate goes unused.
// An album kept whole (ConversionJob::chapters) gets its tracks as its
// chapters from `chapterList` (ChapterList), in place of the input's own.
QStringList EncoderArguments(const ConversionJob &job, const QString &input, const QString &output,
                             const QString &chapterList = {});

// The tracks of an album kept whole as a list the encoder reads beside the
// input (the concat demuxer's "chapter" lines, in seconds); their titles go
// in its arguments.
QByteArray ChapterList(const ConversionJob &job, const QString &input);

// Whether an input of this name's format gives timestamps that count its
// samples, so that seeking to a track lands on its very first sample.
bool SeeksToTheSample(const QString &input);

// The sample rates the AAC encoder keeps; any other is converted.
bool KeptByAac(int sampleRate);

// The arguments for one part of a job's input (see Segment): the encoder
// reads the part with its lead-in and run-out, cut by counting decoded
// samples (exact for every format), and writes its frames to `output` (NUT,
// which keeps them as they are) with those two dropped. Its closing count
// comes in its error stream.
QStringList SegmentArguments(const ConversionJob &job, const QString &input, const QString &output, const Segment &segment);

// The list of the parts' files, in their order, as the join reads it.
QByteArray JoinList(const QStringList &parts);

// The arguments that join the parts' frames, read through `list` (JoinList)
// as one stream with the encoder's own configuration, into the job's M4A:
// numbered from the priming frame on and the last one ending at the input's
// last sample, so the edit list and the gapless note are those of one
// encoder over the whole input. Its tags and chapters come from the input.
QStringList JoinArguments(const ConversionJob &job, const QString &list, const QString &input, const QString &output, const QString &chapterList,
                          qint64 inputSamples);

// The arguments that decode the job's input for its loudness (see
// LoudnessPass): its first audio, every channel at its own rate, as Sun AU
// of 32-bit float samples to the inherited descriptor `pipe`.
QStringList LoudnessArguments(const ConversionJob &job, const QString &input, int pipe);

// The arguments that copy an encoder's result to `output` cut at `end`
// seconds, the audio's end: chapters past it end there too.
QStringList ChapterClipArguments(const QString &encoded, const QString &end, const QString &output, int sampleRate = 0);
