// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/encoding/ChildProcess.h"
#include "core/media/InputFormats.h"
#include "core/files/JobFiles.h"
#include "core/encoding/Segments.h"
#include "core/media/SourceRecord.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class MediaInfoLibrary;

// One row of a run, planned before any encoder starts: what the encoder
// reads, the final name of its result, the "-ab" value and the input's
// length; or, for a row that is not converted, why.
struct ConversionJob {
    int row = 0;         // its place in the run, handed back in every signal
    QString input;
    QString output;      // the final name; empty when the row is skipped
    QString rate;        // the encoder's "-ab" value
    double seconds = 0;  // the input's duration, 0 when unknown
    int sampleRate = 0;  // the input's, in Hz; 0 when unknown
    NamedFormat named;   // what the encoder is told of the input by its name
    QString skipReason;  // empty when the row is converted
    FileIdentity replaces; // what stood at `output` when planned: the one file it may replace
    bool copyAudio = false;  // the input's AAC audio goes into the result as it is: no "-ab", no loss
    QString rateAsked;       // the rate as the result's record keeps it (RecordedRate)
    bool earlier = false;    // its result stands from an earlier run, complete, of this input unchanged, at this rate

    bool runs() const { return skipReason.isEmpty() && !earlier; }
};

// What became of a row: converted, or not and why, in words a person reads.
struct JobOutcome {
    bool converted = false;
    QString reason;
    bool stopped = false; // ended by a stop, which is no failure of the file
    bool skipped = false; // decided by the plan: no encoder ran
    bool earlier = false; // converted by an earlier run and left as it was
    QString note;         // converted, but from a damaged input: how ("the input ends early at 0:16")
};

// What the encoder tells of its run as it goes, from its error stream, where
// its progress reports come too: in one stream, a decoding error comes
// after the report of the position the encoder had reached.
struct EncoderLog {
    double position = 0;   // the end of the audio written so far, in seconds
    bool ended = false;    // its last report came: the position is the result's end
    QList<double> skipped; // where each part it could not decode was, in seconds
    QString writeError;    // its line on a result it could not write; without
                           // -xerror it may still end with code 0
    // Its closing count, told only by an encoder of a part (its log is
    // verbose): the samples it encoded and the frames it wrote. -1: untold.
    qint64 samplesEncoded = -1;
    qint64 framesWritten = -1;

    // Reads one line of the encoder's error stream.
    void read(const QByteArray &line);
};

// The encoder's arguments for one job writing to `output`. A part of the
// input that does not decode is skipped and named in its error stream, as
// is its position, every few milliseconds, as "out_time_us=" lines (see
// EncoderLog). A write error still fails it.
// With the input's sample rate known, the result's edit list counts in
// samples, so it says to the sample which ones are the input's. What the
// input's name tells (FormatByName) comes with the job, and an AAC input the
// job copies (copyAudio) is not encoded again: its rate goes unused.
QStringList EncoderArguments(const ConversionJob &job, const QString &input, const QString &output);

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
QStringList JoinArguments(const ConversionJob &job, const QString &list, const QString &input, const QString &output,
                          qint64 inputSamples);

// The arguments that copy an encoder's result to `output` cut at `end`
// seconds, the audio's end: chapters past it end there too.
QStringList ChapterClipArguments(const QString &encoded, const QString &end, const QString &output, int sampleRate = 0);

// Empty when MediaInfo reads the file as a complete MPEG-4 file with AAC
// audio and a duration; otherwise why not.
QString OutputProblem(const MediaInfoLibrary &mediaInfo, const QString &path);

// Why an encoder run failed, in plain words: the crash first, then the common
// causes by name (disk full, permission denied, no audio, a format it cannot
// decode, damaged audio, file name too long), else the encoder's own last
// line without its "file:<path>: " prefix. No memory address, component
// name or prompt ever reaches a person.
QString ReadableReason(const RunReport &report, int exitCode, const QStringList &paths = {});

// Why an encoder run that wrote `output` failed, in plain words; empty when
// it ended well: a normal exit with code 0 and no write error.
QString EncoderFailure(const RunReport &report, int exitCode, const EncoderLog &log, const QString &encoderInput,
                       const QString &output);

// The verdict on a finished encoder run: a job is converted only after a
// normal exit with code 0, a result MediaInfo accepts whose length is what
// the encoder reported writing, and the rename onto the final name. Without
// MediaInfo nothing can be checked, so nothing counts. An input too short
// for MediaInfo to give its result a length is refused. Before the check,
// the input's tags and the record of the input (`source`, as it was
// opened) go into the result (CarryTags); a result that cannot keep its
// record fails. Parts skipped, or an input shorter than the job's planned
// length, are the outcome's note.
// madeThisRun: the result this run already put at the final name, if any.
JobOutcome FinishJob(const ConversionJob &job, TemporaryOutput &output, const RunReport &report, int exitCode,
                     const MediaInfoLibrary *mediaInfo, const QString &encoderInput, const EncoderLog &log,
                     const SourceRecord &source, const FileIdentity &madeThisRun = {});

// The note on a converted input from where the encoder skipped parts, the
// result's length and the input's declared one (0 when unknown); empty for
// an input without damage.
QString DamageNote(const QList<double> &skipped, double resultSeconds, double declaredSeconds);
