// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/EventPump.h"
#include "core/Failure.h"
#include "core/files/PortableNames.h"
#include "core/media/Tags.h"
#include "core/encoding/ConversionJob.h"
#include "core/encoding/Segments.h"
#include "core/run/FindInputs.h"
#include "core/run/Mirror.h"
#include "core/run/NamePattern.h"
#include "core/run/RunPlan.h"
#include "core/run/RunMessages.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class ConversionEngine;
class DeployedEncoder;
class InterruptSignals;
class LeftoverLedger;
class MediaInfoLibrary;

// What becomes of an album image with a cue sheet (AlbumFinder).
enum class AlbumImages {
    Whole,    // one result, as any other input: no sheet is looked for
    Tracks,   // one result per track
    Chapters, // one result, its tracks as chapters
};

// What one run is asked to do, as one value: each face translates its own
// choices into it.
struct BatchChoices {
    QStringList paths;
    // Each folder among the paths is searched with its sub-folders for the
    // pattern, as "Add All" searches; otherwise every path is one input, as
    // the window's rows are. No pattern: the music (see MusicAmong).
    bool walkFolders = false;
    QString pattern;
    bool besideInput = true;  // else every result goes to outputFolder
    QString outputFolder;
    bool keepFolders = false; // a walked file's result keeps its folder below outputFolder/NAME
    // Each input's own rate, or constantKbps for every file. The constant is
    // asked once, and only when some input needs it; nothing: no rate.
    bool inputsOwnRate = true;
    std::function<std::optional<qint16>()> constantKbps;
    // A result that records this input, unchanged, at this rate, with all
    // its audio, counts as converted.
    bool skipExisting = false;
    // Any file at a result's name is replaced, not only this input's result.
    bool overwrite = false;
    int jobs = 1;              // encoders at once
    // Each walked folder's copy (outputFolder/NAME) is kept in step with it:
    // earlier results of the same audio are moved or retagged in place of
    // an encoder, and those of gone sources removed at the end (see
    // MirrorPlan). Needs keepFolders and skipExisting.
    bool mirror = false;
    // Everything is found and planned, and nothing written: rows are
    // planned() and removals told, and the summary counts what would be done.
    bool dryRun = false;
    // What every result is made to fit beyond its audio.
    ResultFit fit;
    // Each result named from its source's tags, below the folder it goes
    // to (with keepFolders, outputFolder/NAME); none: the source's name.
    std::optional<NamePattern> names;
    // Names any disk takes (PortableName), as an output folder on a FAT,
    // exFAT or NTFS disk gets them anyway.
    bool portableNames = false;
    // Inputs of these formats are copied as they are, not encoded again
    // (CopyAsItIs); only with an output folder.
    QList<CopiedFormat> copiedFormats;
    // What an album image with a cue sheet (beside it or inside it) becomes.
    AlbumImages albumImages = AlbumImages::Whole;
    // The playlists found in walked folders go to the output folder, where
    // their results go, each entry naming its result (WritePlaylist).
    bool playlists = false;
};

// The parts of a run that fail as a whole, for the face to report.
enum class BatchStep { MediaInfo, Plan, Encoder };

// Where a run is.
enum class BatchPhase { Idle, Finding, Planning, Preparing, Encoding, Finished };

struct BatchSummary {
    int rows = 0;      // inputs found, or given
    int settled = 0;   // rows decided one way or another
    int converted = 0; // including those converted earlier
    int earlier = 0;
    int copied = 0;    // converted by copying AAC audio, or the whole file, as it is
    int moved = 0;     // an earlier result moved to the row's place
    int retagged = 0;  // an earlier result given the row's tags
    int removed = 0;   // results of gone sources
    QList<RowFailure> notRemoved; // such results, and why they stay
    QList<RowFailure> refusals;   // copies nothing was removed from, and why
    QList<RowFailure> failures; // in row order, skipped rows included
    QList<RowFailure> damaged;  // converted from a damaged input, with its note, in row order
    bool stopped = false;
};

// One run from the inputs to the summary: finds the inputs, plans every row,
// makes the encoder ready where nobody else can change it, converts on the
// engine, counts, and lets the encoder go at the end. An object runs once.
class ConversionBatch : public QObject {
    Q_OBJECT
public:
    struct Tools {
        // The bundled encoder for this system; may throw Failure.
        std::function<QByteArray()> encoderImage;
        QString mediaInfoLibrary = QStringLiteral("mediainfo");
        // Lets events in (a stop among them) while inputs are found and planned.
        EventPump pump;
        // Lists the run's temporary folders while they exist, for a later
        // start to remove if this program is killed; none when null.
        LeftoverLedger *ledger = nullptr;
        // An encoder installed on the system (/usr/bin/ffmpeg), run where it
        // is, in place of the bundled one; empty: the bundled one.
        QString encoderProgram;
        // Ctrl+Z: the encoders stop and go on with the program; none when null.
        InterruptSignals *signals = nullptr;
        // When a long input is encoded in parts at once.
        SegmentRule segments;
        // A private folder where a mirror keeps what it read of its results
        // for the next run (ResultCache); empty: nowhere.
        QString resultStore;
        // The FFmpeg that decodes inputs for their loudness (see
        // LoudnessPass): the bundled encoder writes AAC alone.
        QString loudnessDecoder = QStringLiteral("/usr/bin/ffmpeg");
    };

    explicit ConversionBatch(Tools tools, QObject *parent = nullptr);
    // A run still going on ends at once, without signals.
    ~ConversionBatch() override;

    // Finds and plans synchronously, letting events through the pump, then
    // returns with the encoders going. finished() comes exactly once, maybe
    // before start() returns.
    void start(BatchChoices choices);
    // No further row starts; running encoders end, their files go. Acts at
    // the next file or folder in every phase, and nothing is made after it.
    void stop();
    // The same at once: encoders killed and their files and folder gone.
    // While encoding, finished() has come when it returns; while finding or
    // planning it comes as soon as the current file is done.
    void abort();

    BatchPhase phase() const { return phase_; }
    const QList<ConversionJob> &jobs() const { return jobs_; }
    int settled() const { return summary_.settled; }
    int rowCount() const { return summary_.rows; }
    double percent() const { return percent_; }
    // The input a row was made from, counted as found before album images
    // became their tracks: a face that lists an album as one row shows its
    // tracks' rows there.
    int givenRow(int row) const { return givenRowOf_.value(row, row); }
    // "song.wav and 2 more": the file started last and how many others are
    // going on; empty when none is. A name longer than maxName is cut (never
    // inside a character), and quoted when it holds an unprintable one.
    QString runningFilesText(int maxName = -1) const;

Q_SIGNALS:
    // A failure of the walk itself while finding inputs.
    void warning(const QString &text);
    // A folder left out while finding inputs: it cannot be read or named.
    void folderLeftOut(const QString &folder, const QString &reason);
    void stepFailed(BatchStep step, const Failure &failure);
    // Every planned row, skipped ones with their reason.
    void planned(const QList<ConversionJob> &jobs);
    void rowStarted(int row);
    void rowProgress(int row, double percent);
    // Once per row: skipped, converted earlier, converted, failed or stopped.
    void rowFinished(int row, const JobOutcome &outcome);
    // The share of the run's audio encoded, 0..100; never goes back.
    void progressChanged(double percent);
    void finished(const BatchSummary &summary);
    // A result removed because its source is gone; in a dry run, one that
    // would be.
    void resultRemoved(const QString &path);
    void resultNotRemoved(const QString &path, const QString &reason);
    // A result removed because its source, encoded again, has its result
    // under another name now (`by`); in a dry run, one that would be.
    void resultSuperseded(const QString &path, const QString &by);
    // Nothing is removed from a folder's copy: the folder is not all there.
    void removalsRefused(const QString &copy, const QString &folder, const QString &reason);
    // A playlist written (or found already as it would be written).
    void playlistWritten(const QString &source, const QString &target);

private:
    bool stopRequested() const { return stopRequested_; }
    const MediaInfoLibrary *mediaInfo();
    void findInputs(const BatchChoices &choices, QStringList &inputs, QStringList &rowFolders);
    // Each album image among the inputs becomes its tracks, each a row of
    // its own in place of the image's, or is given them as chapters (see
    // AlbumFinder).
    void findAlbums(AlbumImages albumImages, QStringList &inputs, QStringList &rowFolders);
    void plan(const BatchChoices &choices, const QStringList &inputs, const QStringList &rowFolders);
    void settleRows(const BatchChoices &choices);
    // The rows' wanted outputs below the output folder (or beside their
    // inputs), when names are made from tags or for any disk; none else.
    std::function<QString(int row, const QString &input, const QString &ending)>
    relativeNames(const BatchChoices &choices, const QStringList &inputs);
    bool portableBeside(const QString &input);
    // Where a file of a walked folder (its FoundInput::keptFolder) named
    // `name` goes below the output folder, as the choices place it.
    QString belowOutputFolder(const QString &keptFolder, const QString &name) const;
    // Removes a result or playlist from a mirror's copy, counted; when it
    // cannot be, says why (resultNotRemoved).
    bool removeFromCopy(const QString &path, const FileIdentity &identity, const QString &copy);
    void failRunnableRows(const QString &reason);
    // The rows that need no encoder: earlier results brought up to date,
    // and inputs copied as they are.
    void settleWithoutEncoder(const QList<int> &rows);
    void removeGoneResults();
    void writePlaylists();
    void countDryRun();
    // Which kind of converted row it was: earlier, moved, retagged or copied.
    void countKind(int row, const JobOutcome &converted);
    void settle(int row, const JobOutcome &outcome);
    // Keeps a row's loudness for its album; once every encoded row of its
    // folder has ended, gives that folder's albums their figures.
    void collectLoudness(int row, const JobOutcome &outcome);
    void writeAlbums(const QString &folder);
    void finish();

    Tools tools_;
    BatchPhase phase_ = BatchPhase::Idle;
    bool stopRequested_ = false;
    std::unique_ptr<MediaInfoLibrary> mediaInfo_;
    bool mediaInfoTried_ = false;
    std::unique_ptr<DeployedEncoder> encoder_;
    ConversionEngine *engine_ = nullptr; // deleted later: it may be inside its own signal
    QList<ConversionJob> jobs_;
    QList<bool> settledRows_;
    QList<int> running_; // in the order they started
    BatchSummary summary_;
    QMap<int, RowFailure> failures_;
    QMap<int, RowFailure> damaged_;
    double percent_ = 0;
    BatchChoices choices_;
    QList<MirrorFolder> mirrorFolders_;
    std::unique_ptr<ResultCache> results_;
    // What the plan asks of inputs, kept for a row encoded after all.
    std::unique_ptr<InputProbe> probe_;
    InputQuestions questions_;
    bool constantAsked_ = false;
    std::optional<qint16> constant_;
    QList<int> mirrorOfRow_;  // the index of the row's folder in mirrorFolders_, or -1
    QStringList keptFolders_; // with keepFolders, each row's FoundInput::keptFolder
    QList<std::optional<TrackCut>> rowTracks_; // each row's, where its input is an album image
    QList<QList<TrackCut>> rowChapters_;        // each row's album tracks, kept as its chapters
    QList<int> givenRowOf_;                     // each row's input before albums were split
    bool portableOut_ = false; // the output folder's names are portable ones
    int portablePathLimit_ = PortablePathLimit; // below the output folder
    QHash<QString, bool> portableFolders_; // beside their inputs: by folder, asked once
    QList<NameTags> nameTags_; // the rows' so far, read as the plan comes to them
    QList<FoundInput> playlists_;
    QSet<int> convertedRows_;
    bool mirrorPlanned_ = false;
    // A result measured this run, for its album's figures.
    struct AlbumTrack {
        int row = 0;
        FileIdentity made; // the result put at the row's output
        AlbumName name;
        std::shared_ptr<const LoudnessMeter> loudness;
    };
    QHash<QString, QList<AlbumTrack>> albumTracks_; // by the inputs' folder
    QHash<QString, int> encodingInFolder_;          // rows of the folder the engine has yet to end
};
