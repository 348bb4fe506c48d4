#pragma once

#include "core/ChildProcess.h"
#include "core/InputFormats.h"
#include "core/JobFiles.h"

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

    bool runs() const { return skipReason.isEmpty(); }
};

// What became of a row: converted, or not and why, in words a person reads.
struct JobOutcome {
    bool converted = false;
    QString reason;
    bool stopped = false; // ended by a stop, which is no failure of the file
    bool skipped = false; // decided by the plan: no encoder ran
    bool earlier = false; // converted by an earlier run and left as it was
};

// The encoder's arguments for one job writing to `output`. A write error
// (a full disk) fails the encoder instead of ending the file quietly. Its
// position comes as "out_time_us=" lines on standard output.
// With the input's sample rate known, the result's edit list counts in
// samples, so it says to the sample which ones are the input's. What the
// input's name tells (FormatByName) comes in `named`.
QStringList EncoderArguments(const QString &input, const QString &rate, const QString &output, int sampleRate = 0,
                             const NamedFormat &named = {});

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

// The plain words for a system error number.
QString ReasonForError(int error);

// The verdict on a finished encoder run: a job is converted only after a
// normal exit with code 0, a result MediaInfo accepts and the rename onto the
// final name. Without MediaInfo nothing can be checked, so nothing counts.
// madeThisRun: the result this run already put at the final name, if any.
// Before the check, the input's tags go into the result (CarryTags); inputName
// is the input as the user named it.
JobOutcome FinishJob(TemporaryOutput &output, const RunReport &report, int exitCode,
                     const MediaInfoLibrary *mediaInfo, const QString &encoderInput,
                     const FileIdentity &madeThisRun = {}, const QString &inputName = {});
