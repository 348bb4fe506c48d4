// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/media/MediaInfo.h"
#include "core/encoding/ConversionJob.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class EventPump;
class ResultCache;

// Where a run's results go, taken once when it starts: changes made during
// the run apply to the next one.
struct RunChoices {
    bool besideInput = false; // else every result goes to outputFolder
    QString outputFolder;
    // One folder per row in place of outputFolder, for results that keep the
    // folders they were found in; empty when every row uses outputFolder.
    QStringList rowFolders;
    bool overwrite = false;    // any file at a result's name is replaced, not only this input's result
    bool skipExisting = false; // a row whose result stands finished (PlannedOutput::finished) at this rate is not converted
    // How a folder's disk takes case (see OutputPlanner); FolderIgnoresCase when not given.
    std::function<bool(const QString &folder)> ignoresCase;
    ResultCache *results = nullptr; // see OutputPlanner
    ResultFit fit;                  // given to every row
    // A row's wanted output below its folder (OutputPlanner::plan), from its
    // place in the run and its input, ending with `ending`; empty, or none
    // given: the input's name.
    std::function<QString(int row, const QString &input, const QString &ending)> relativeName;
    // Inputs of these formats, by their names' endings, are copied as they
    // are (ConversionJob::copied), each to a result of its own ending.
    QList<CopiedFormat> copiedFormats;
    // The track of its input each row is, where its input is an album image
    // cut by a cue sheet (ConversionJob::track); none for the rest.
    QList<std::optional<TrackCut>> rowTracks;
    QList<QList<TrackCut>> rowChapters; // an album kept whole: its tracks, as its chapters
};

// What the plan asks of an input: its "-ab" value (nothing when none can be
// found) and its duration and sample rate (0 when unknown).
struct InputQuestions {
    std::function<std::optional<QString>(const QString &input)> rateOf;
    std::function<AudioLength(const QString &input)> lengthOf;
    // Whether the input's audio is copied as it is; never when not given.
    std::function<bool(const QString &input)> copiesAudio;
    // The rate asked, as a result's record keeps it (RecordedRate); empty
    // when there is none. Asked only when a row needs it.
    std::function<QString()> rateAsked;
    // Asked of a row about to be encoded, its output and rate asked planned,
    // before anything else: true when it needs no encoder after all (an
    // earlier result of its audio takes its place, ConversionJob::updates).
    std::function<bool(ConversionJob &row)> spared;
    // Whether an input to be copied as it is holds the format its name says
    // (HoldsCopiedFormat); one that does not is encoded. Not given: its
    // name is trusted.
    std::function<bool(const QString &input, CopiedFormat format)> holdsFormat;
};

// Plans every row: its output and "(2)" name, or why it is skipped (not a
// regular file, its output would be an input or have too long a name, a
// format the encoder has no part for, no bit rate), or that an earlier run
// converted it; such a row is decided from the files' records alone, without
// asking its rate or length. The same rows
// and choices give the same plan whatever runs it afterwards. The pump lets
// events through while a long list is looked at; once `stopped` answers
// true the plan ends there, with the rows planned so far.
// The rest of a row to be encoded, its output planned: its rate, length and
// format, or why it is skipped (a format the encoder has no part for, no
// bit rate).
void PlanEncoding(ConversionJob &row, const InputQuestions &questions);

QList<ConversionJob> PlanRun(const QStringList &inputs, const RunChoices &choices, const InputQuestions &questions,
                             EventPump *pump = nullptr, const std::function<bool()> &stopped = {});
