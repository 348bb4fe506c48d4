// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/run/ConversionBatch.h"
#include "core/media/InputFormats.h"
#include "core/encoding/EncoderFailure.h"

#include "core/system/InterruptSignals.h"
#include "core/files/FileChecks.h"
#include "core/files/PathHelpers.h"
#include "core/files/PortableNames.h"
#include "core/media/BitRate.h"
#include "core/media/MediaInfo.h"
#include "core/media/SourceRecord.h"
#include "core/media/Tags.h"
#include "core/encoding/ConversionEngine.h"
#include "core/encoding/CopyAsItIs.h"
#include "core/encoding/Encoder.h"
#include "core/encoding/ResultUpdate.h"
#include "core/run/Albums.h"
#include "core/run/FindInputs.h"
#include "core/run/OutputNames.h"
#include "core/run/Playlists.h"
#include "core/run/RunPlan.h"

#include <QDir>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <utility>

ConversionBatch::ConversionBatch(Tools tools, QObject *parent)
    : QObject(parent)
    , tools_(std::move(tools))
{
}

ConversionBatch::~ConversionBatch()
{
    // Disconnected first: whatever the engine sends while it is deleted reaches no slot of a batch
    // that is being destroyed.
    if (engine_) {
        engine_->disconnect(this);
        delete engine_; // kills its encoders and removes their files
    }
}

// The stages run in order, each after a check for a stop: find inputs, cut albums, plan, then
// either count a dry run or settle the rows that need no encoder and hand the rest to the engine.
// Every way out ends in finish, either directly or by the engine's finished signal.
void ConversionBatch::start(BatchChoices choices)
{
    // A batch runs once: a call while it runs, or after it has finished, does nothing.
    if (phase_ != BatchPhase::Idle)
        return;
    choices_ = choices;
    // Asked of the disk once, before any name below it is made.
    portableOut_ = !choices.besideInput
        && (choices.portableNames || FolderNeedsPortableNames(choices.outputFolder));

    QStringList inputs;
    QStringList rowFolders;
    findInputs(choices, inputs, rowFolders);
    // The probe is given a way to the library rather than the library itself, so MediaInfo is
    // loaded only when a question needs it.
    probe_ = std::make_unique<InputProbe>([this] { return mediaInfo(); });
    // Only a mirror keeps its results' records in the store; otherwise the cache gets no store
    // path.
    results_ = std::make_unique<ResultCache>(choices.mirror ? tools_.resultStore : QString());
    // Each mirror's copy is loaded before albums are looked for, since knownWhole answers from
    // this cache.
    for (const MirrorFolder &folder : std::as_const(mirrorFolders_))
        results_->load(folder.copy);
    if (choices.albumImages != AlbumImages::Whole && !stopRequested())
        findAlbums(choices.albumImages, inputs, rowFolders);
    // A mirror of a folder without audio still looks at its copy.
    if (stopRequested() || (inputs.isEmpty() && !choices.mirror))
        return finish();

    plan(choices, inputs, rowFolders);
    // A plan that failed has already finished the batch.
    if (phase_ == BatchPhase::Finished)
        return;
    Q_EMIT planned(jobs_);
    if (stopRequested())
        return finish();
    if (choices.dryRun) {
        countDryRun();
        return finish();
    }
    settleRows(choices);
    if (stopRequested())
        return finish();

    // Rows that settleRows decided (earlier, skipped, copied, updated, or left without their
    // folder) are not encoded. An update that fell back to encoding is still unsettled, so it goes
    // here.
    QList<ConversionJob> runnable;
    for (const ConversionJob &job : std::as_const(jobs_))
        if (!settledRows_[job.row])
            runnable.append(job);
    if (runnable.isEmpty())
        return finish();
    // Loaded here if no plan question needed it. Without it, every runnable row fails with the
    // same reason.
    if (!mediaInfo()) {
        failRunnableRows(QStringLiteral("the result could not be checked without libmediainfo"));
        return finish();
    }
    QString encoderProgram;
    try {
        // A given program is used where it is installed; otherwise an image is deployed, and
        // encoder_ keeps it until finish.
        if (!tools_.encoderProgram.isEmpty()) {
            encoderProgram = InstalledEncoder(tools_.encoderProgram);
        } else {
            const QByteArray image = tools_.encoderImage ? tools_.encoderImage() : EncoderImageForThisSystem();
            encoder_ = std::make_unique<DeployedEncoder>(image);
            encoderProgram = encoder_->program();
        }
    } catch (const Failure &failure) {
        Q_EMIT stepFailed(BatchStep::Encoder, failure);
        failRunnableRows(QStringLiteral("the encoder could not be prepared"));
        return finish();
    }

    phase_ = BatchPhase::Encoding;
    engine_ = new ConversionEngine(encoderProgram, mediaInfo(), choices.jobs, tools_.ledger);
    engine_->setSegmentRule(tools_.segments);
    engine_->setLoudnessDecoder(tools_.loudnessDecoder);
    // Counts the rows each input folder has to encode. collectLoudness counts them down, and the
    // folder's albums get their figures when the last one ends: twelve runnable rows in one folder
    // start at 12.
    if (choices.fit.loudness)
        for (const ConversionJob &job : std::as_const(runnable))
            ++encodingInFolder_[FolderOfPath(job.input)];
    connect(engine_, &ConversionEngine::jobStarted, this, [this](int row) {
        if (!running_.contains(row)) // a job that waited out a shortage starts again
            running_.append(row);
        Q_EMIT rowStarted(row);
    });
    connect(engine_, &ConversionEngine::jobProgress, this, &ConversionBatch::rowProgress);
    connect(engine_, &ConversionEngine::progressChanged, this, [this](double percent) {
        percent_ = percent;
        Q_EMIT progressChanged(percent);
    });
    // The result is examined before the row is settled and before its loudness is collected.
    connect(engine_, &ConversionEngine::jobFinished, this, [this](int row, const JobOutcome &outcome) {
        running_.removeOne(row);
        // Read now, while its pages are fresh, so the next mirror need not.
        if (outcome.converted && choices_.mirror && results_)
            results_->examine(jobs_[row].output);
        settle(row, outcome);
        collectLoudness(row, outcome);
    });
    connect(engine_, &ConversionEngine::finished, this, &ConversionBatch::finish);
    // While the program is suspended its encoders pause with it, and they resume when it does.
    if (tools_.signals) {
        connect(tools_.signals, &InterruptSignals::suspending, engine_, &ConversionEngine::pauseEncoders);
        connect(tools_.signals, &InterruptSignals::resumed, engine_, &ConversionEngine::resumeEncoders);
    }
    engine_->start(runnable);
}

const MediaInfoLibrary *ConversionBatch::mediaInfo()
{
    // Loaded when first needed: a run that converts nothing needs none.
    if (!mediaInfoTried_) {
        mediaInfoTried_ = true;
        try {
            mediaInfo_ = std::make_unique<MediaInfoLibrary>(tools_.mediaInfoLibrary);
        } catch (const Failure &failure) {
            Q_EMIT stepFailed(BatchStep::MediaInfo, failure);
        }
    }
    return mediaInfo_.get();
}

void ConversionBatch::findInputs(const BatchChoices &choices, QStringList &inputs, QStringList &rowFolders)
{
    phase_ = BatchPhase::Finding;
    // Given paths are the inputs themselves. The per-row lists of folders, kept folders and
    // mirrors then stay empty, and their readers fall back through value().
    if (!choices.walkFolders) {
        inputs = choices.paths;
    } else {
        QHash<QString, int> mirrorByName;
        if (choices.mirror) {
            // Each given path that is a folder becomes a mirror, its copy under the output folder
            // by the folder's own name (portable where the output needs it). mirrorByName finds
            // the mirror by that name.
            for (const QString &given : choices.paths) {
                const QString folder = AbsoluteCleanPath(given);
                const QString name = FileNameOfPath(folder, QLatin1Char('/'));
                if (name.isEmpty() || IsFolder(folder) != true)
                    continue;
                mirrorByName.insert(name, int(mirrorFolders_.size()));
                mirrorFolders_.append(
                    {folder, choices.outputFolder + QLatin1Char('/') + (portableOut_ ? PortableName(name) : name)});
            }
        }
        // A folder that could not be read may hold the sources of results
        // that look gone.
        const auto notWhole = [this](const QString &folder) {
            // A failure inside a mirror's folder marks that mirror alone. One in no mirror's
            // folder, or a warning that names none, marks every mirror. With mirrors /a and /b, a
            // failure in /a/x leaves /b read whole, while one in /c leaves neither.
            bool placed = false;
            for (MirrorFolder &mirror : mirrorFolders_) {
                if (folder == mirror.folder || folder.startsWith(mirror.folder + QLatin1Char('/'))) {
                    mirror.readWhole = false;
                    placed = true;
                }
            }
            for (MirrorFolder &mirror : mirrorFolders_)
                mirror.readWhole = mirror.readWhole && placed;
        };
        // Playlists are collected only where results go to an output folder.
        const QList<FoundInput> found = FindInputs(
            choices.paths, choices.pattern,
            [this, notWhole](const QString &text) {
                notWhole({});
                Q_EMIT warning(text);
            },
            tools_.pump, [this] { return stopRequested(); },
            [this, notWhole](const QString &folder, const QString &reason) {
                notWhole(folder);
                Q_EMIT folderLeftOut(folder, reason);
            },
            choices.besideInput ? QString() : choices.outputFolder,
            choices.playlists && !choices.besideInput ? &playlists_ : nullptr);
        // The files of a folder come together: their folder's texts are made once.
        QString lastKept;
        QString lastRowFolder = choices.outputFolder;
        int lastMirror = -1;
        for (const FoundInput &input : found) {
            const int row = int(inputs.size());
            inputs << input.path;
            // Texts are remade only when the kept folder changes. A kept folder "Music/Rock"
            // belongs to the mirror named "Music", and one at the top belongs to none.
            if (input.keptFolder != lastKept) {
                lastKept = input.keptFolder;
                lastRowFolder = lastKept.isEmpty() ? choices.outputFolder
                                                   : choices.outputFolder + QLatin1Char('/') + lastKept;
                lastMirror = lastKept.isEmpty() ? -1 : mirrorByName.value(lastKept.section(QLatin1Char('/'), 0, 0), -1);
            }
            // Without keepFolders these lists stay empty, while mirrorOfRow_ always gets one entry
            // per row.
            if (choices.keepFolders) {
                rowFolders << lastRowFolder;
                keptFolders_ << lastKept;
            }
            const int mirror = lastMirror;
            mirrorOfRow_ << mirror;
            if (mirror >= 0)
                mirrorFolders_[mirror].rows << row;
        }
    }
    summary_.rows = int(inputs.size());
}

void ConversionBatch::findAlbums(AlbumImages albumImages, QStringList &inputs, QStringList &rowFolders)
{
    // The length is asked only of an input whose sheet has tracks. knownWhole answers from the
    // result cache loaded in start.
    AlbumFinder albums([this](const QString &input) { return probe_->length(input, false); },
                       [this](const QString &input) { return results_->knownWhole(input); });
    QStringList splitInputs, splitFolders, splitKept;
    QList<int> splitMirror;
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        tools_.pump();
        // Once stopped, the inputs left get an empty lookup: each stays one whole row, and the
        // lists stay parallel.
        const AlbumLookup album = stopRequested() ? AlbumLookup{} : albums.find(inputs[i]);
        if (!album.refusal.isEmpty()) {
            const QString sheet = album.sheet == inputs[i]
                ? QStringLiteral("the cue sheet in %1").arg(ShellQuoted(album.sheet))
                : QStringLiteral("the cue sheet %1").arg(ShellQuoted(album.sheet));
            Q_EMIT warning(QStringLiteral("%1 is not used: %2; %3 is converted whole")
                               .arg(sheet, album.refusal, ShellQuoted(inputs[i])));
        }
        // With chapters, each input keeps its single row, and its tracks go into rowChapters_, one
        // entry per row.
        if (albumImages == AlbumImages::Chapters) {
            rowChapters_ << album.tracks;
            continue;
        }
        // Otherwise each track becomes a row of its own. Inputs A.flac of three tracks and b.mp3
        // become rows A, A, A, b, with givenRowOf_ 0, 0, 0, 1, and rowTracks_ holds the three
        // tracks and then none.
        const qsizetype rows = album.tracks.isEmpty() ? 1 : album.tracks.size();
        for (qsizetype track = 0; track < rows; ++track) {
            givenRowOf_ << int(i);
            splitInputs << inputs[i];
            // These guards keep the split lists as empty as the lists they come from.
            if (i < rowFolders.size())
                splitFolders << rowFolders[i];
            if (i < keptFolders_.size())
                splitKept << keptFolders_[i];
            splitMirror << mirrorOfRow_.value(i, -1);
            rowTracks_ << (album.tracks.isEmpty() ? std::nullopt : std::optional(album.tracks[track]));
        }
    }
    if (albumImages == AlbumImages::Chapters)
        return;
    inputs = splitInputs;
    rowFolders = splitFolders;
    keptFolders_ = splitKept;
    mirrorOfRow_ = splitMirror;
    // Row numbers have moved, so each mirror's rows are counted again from mirrorOfRow_.
    for (MirrorFolder &folder : mirrorFolders_)
        folder.rows.clear();
    for (qsizetype row = 0; row < mirrorOfRow_.size(); ++row)
        if (mirrorOfRow_[row] >= 0)
            mirrorFolders_[mirrorOfRow_[row]].rows << int(row);
    summary_.rows = int(inputs.size());
}

void ConversionBatch::plan(const BatchChoices &choices, const QStringList &inputs, const QStringList &rowFolders)
{
    phase_ = BatchPhase::Planning;
    // Asked once, and only when some row needs it.
    auto constantRate = [this]() -> qint16 {
        if (!constantAsked_) {
            constantAsked_ = true;
            if (choices_.constantKbps)
                constant_ = choices_.constantKbps();
        }
        if (!constant_)
            throw Failure(ErrorNumber::Overflow);
        return *constant_;
    };
    InputProbe &probe = *probe_;
    const bool ownRate = choices.inputsOwnRate;
    // With the inputs' own rates, the MPEG average counted from the file is used, else MediaInfo's
    // bit rate, each passed through AudioBitRateOrFallback with the constant rate. Otherwise the
    // constant rate alone is used.
    questions_.rateOf = [&probe, ownRate, constantRate](const QString &input) -> std::optional<QString> {
        try {
            if (ownRate) {
                const QString counted = MpegAverageBitRate(input);
                return AudioBitRateOrFallback(counted.isEmpty() ? probe.facts(input).bitRate : counted, constantRate);
            }
            return RateText(constantRate());
        } catch (const Failure &) {
            return std::nullopt; // no rate, or one MediaInfo gives that is no number
        }
    };
    questions_.lengthOf = [&probe, ownRate](const QString &input) { return probe.length(input, ownRate); };
    // The input's own rate for AAC audio is the audio itself.
    questions_.copiesAudio = [&probe, ownRate](const QString &input) { return ownRate && probe.facts(input).aac; };
    questions_.holdsFormat = [&probe](const QString &input, CopiedFormat format) {
        return HoldsCopiedFormat(probe.facts(input), format);
    };
    // The text of the rate asked and of the fit, or empty when no constant rate can be had.
    questions_.rateAsked = [ownRate, constantRate, fit = choices.fit]() -> QString {
        try {
            return RecordedRate(ownRate, ownRate ? 0 : constantRate()) + fit.recorded();
        } catch (const Failure &) {
            return {};
        }
    };
    RunChoices where{choices.besideInput, choices.outputFolder, rowFolders, choices.overwrite,
                     choices.skipExisting};
    where.results = results_.get();
    where.fit = choices.fit;
    if (!choices.besideInput)
        where.copiedFormats = choices.copiedFormats;
    where.rowTracks = rowTracks_;
    where.rowChapters = rowChapters_;
    // When a naming function is needed, it also puts each name below its kept folder
    // (belowOutputFolder), so the per-row folders are cleared.
    if ((where.relativeName = relativeNames(choices, inputs)))
        where.rowFolders.clear(); // the names hold the kept folders
    // Even the hidden file that asks a disk how it takes case is a write.
    if (choices.dryRun)
        where.ignoresCase = FolderSeemsToIgnoreCase;
    std::unique_ptr<MirrorPlan> mirror;
    // A copy: spared refers to the mirror plan, which ends with this call, while questions_
    // outlives it and plans encoding again in settleWithoutEncoder.
    InputQuestions questions = questions_;
    if (choices.mirror) {
        mirror = std::make_unique<MirrorPlan>(mirrorFolders_, inputs, *results_, tools_.pump,
                                              [this] { return stopRequested(); });
        questions.spared = [this, &mirror](ConversionJob &row) {
            return mirror->spare(row, mirrorOfRow_.value(row.row, -1));
        };
    }
    // A plan that throws is reported and ends the batch; start sees the phase and goes no further.
    try {
        jobs_ = PlanRun(inputs, where, questions, &tools_.pump, [this] { return stopRequested(); });
    } catch (const Failure &failure) {
        Q_EMIT stepFailed(BatchStep::Plan, failure);
        return finish();
    }
    // A stopped plan leaves mirrorPlanned_ false, and then nothing is removed from any copy and
    // the cache is not saved.
    if (mirror && !stopRequested()) {
        mirror->finish();
        mirrorPlanned_ = true;
        for (const MirrorFolder &folder : std::as_const(mirrorFolders_))
            if (!folder.refusal.isEmpty())
                Q_EMIT removalsRefused(folder.copy, folder.folder, folder.refusal);
    }
    // Where a source sits in its folder, kept in its result for a mirror
    // that cannot tell it from the result's own place.
    for (ConversionJob &job : jobs_)
        if (const QString kept = keptFolders_.value(job.row); !kept.isEmpty())
            job.within = kept.section(QLatin1Char('/'), 1);
    // One flag per job, indexed by its row.
    settledRows_ = QList<bool>(jobs_.size(), false);
}

bool ConversionBatch::portableBeside(const QString &input)
{
    const QString folder = FolderOfPath(input, QLatin1Char('/'));
    // The disk of each folder beside an input is asked once.
    auto known = portableFolders_.constFind(folder);
    if (known == portableFolders_.constEnd())
        known = portableFolders_.insert(folder, choices_.portableNames || FolderNeedsPortableNames(folder));
    return *known;
}

std::function<QString(int, const QString &, const QString &)>
ConversionBatch::relativeNames(const BatchChoices &choices, const QStringList &inputs)
{
    // No function is made when names need nothing: no pattern, no portable names, no album tracks,
    // and no folder beside an input that needs portable names.
    const bool tracks = std::any_of(rowTracks_.cbegin(), rowTracks_.cend(), [](const auto &track) { return track.has_value(); });
    if (!choices.names && !choices.portableNames && !portableOut_ && !tracks && !(choices.besideInput && [&] {
            for (const QString &input : inputs)
                if (portableBeside(input))
                    return true;
            return false;
        }()))
        return {};
    // Counted from the disk's top, where a device's own limit counts.
    const QString outputFolder = AbsoluteCleanPath(choices.outputFolder);
    // Counted below the mount point: an output /media/card/Music on /media/card has depth 6
    // ("/Music"). The limit is what is left of PortablePathLimit, less one more, and never below
    // 64.
    const int outputDepth = choices.portableNames || choices.besideInput
        ? 0
        : int(outputFolder.size() - MountPointOf(outputFolder).size());
    portablePathLimit_ = std::max(64, PortablePathLimit - outputDepth - 1);
    return [this, inputs](int row, const QString &input, const QString &ending) -> QString {
        QString name;
        if (choices_.names) {
            // Read a few ahead: one child reads many.
            if (row >= nameTags_.size())
                nameTags_ << ReadNameTags(inputs.mid(nameTags_.size(), std::max<qsizetype>(64, row + 1 - nameTags_.size())),
                                          [this] { return stopRequested(); });
            NameTags tags = nameTags_.value(row);
            // A track's cue tags replace the file's own, so each track of an album image is named
            // by its own title and number.
            if (const std::optional<TrackCut> &track = rowTracks_.value(row))
                for (auto tag = track->tags.constBegin(); tag != track->tags.constEnd(); ++tag)
                    tags.insert(tag.key(), tag.value());
            name = choices_.names->render(tags, input);
        } else {
            // Without a pattern, "Album.flac" gives "Album", and its track 3 titled "Intro" gives
            // "Album - 03 - Intro".
            name = StripExtension(FileNameOfPath(input, QLatin1Char('/')));
            if (const std::optional<TrackCut> &track = rowTracks_.value(row))
                name = TrackFileStem(name, *track);
        }
        name += ending;
        // Beside the input, only the name is returned, portable where its folder needs it.
        if (choices_.besideInput)
            return portableBeside(input) ? PortablePath(name) : name;
        return belowOutputFolder(keptFolders_.value(row), name);
    };
}

QString ConversionBatch::belowOutputFolder(const QString &keptFolder, const QString &name) const
{
    // Names from tags make their own folders below DIR/NAME.
    const QString kept = !choices_.keepFolders ? QString()
                       : choices_.names        ? keptFolder.section(QLatin1Char('/'), 0, 0)
                                               : keptFolder;
    // With names, only the first part of the kept folder stays ("Music/Rock" becomes "Music");
    // without keepFolders none of it stays. The joined path is shortened to the portable limit
    // when the output needs it.
    const QString below = kept.isEmpty() ? name : kept + QLatin1Char('/') + name;
    return portableOut_ ? PortablePath(below, portablePathLimit_) : below;
}

void ConversionBatch::settleRows(const BatchChoices &choices)
{
    phase_ = BatchPhase::Preparing;
    QSet<QString> madeFolders; // the kept folders below the output folder, each made once
    QList<int> withoutEncoder;
    // Updates and copies are only collected here; they are done after the loop, in
    // settleWithoutEncoder.
    const auto ready = [&](const ConversionJob &job) {
        if (job.updates || job.copied)
            withoutEncoder << job.row;
    };
    for (const ConversionJob &job : std::as_const(jobs_)) {
        tools_.pump();
        if (stopRequested())
            return;
        // A result made earlier counts as converted without any work.
        if (job.earlier) {
            settle(job.row, {.converted = true, .earlier = true});
            continue;
        }
        if (!job.runs()) {
            settle(job.row, {.reason = job.skipReason, .skipped = true});
            continue;
        }
        // Without kept folders or names, every result lies in the output folder itself, so no
        // folder is made here.
        if (!choices.keepFolders && !choices.names) {
            ready(job);
            continue;
        }
        const QString folder = FolderOfPath(job.output);
        // Each folder is made at most once; if it cannot be made, the row fails with the folder's
        // name.
        if (madeFolders.contains(folder) || QDir().mkpath(folder)) {
            madeFolders.insert(folder);
            ready(job);
        } else {
            settle(job.row,
                   {false, QStringLiteral("its folder %1 could not be made").arg(QuotedIfUnprintable(folder))});
        }
    }
    settleWithoutEncoder(withoutEncoder);
}

void ConversionBatch::settleWithoutEncoder(const QList<int> &rows)
{
    for (const int row : rows) {
        tools_.pump();
        if (stopRequested())
            return;
        ConversionJob &job = jobs_[row];
        // Started and settled here, one after the other, before the engine exists.
        Q_EMIT rowStarted(row);
        if (job.copied) {
            settle(row, CopyAsItIs(job, tools_.ledger, results_.get()));
            continue;
        }
        const std::optional<JobOutcome> outcome = UpdateResult(job, [this] { return mediaInfo(); }, tools_.ledger, results_.get());
        // UpdateResult gives nothing when the result is not what the plan saw. The row is then
        // planned again for encoding and, left unsettled, goes to the engine in start, unless the
        // new plan skips it.
        if (!outcome) {
            // Not what the plan saw: encoded after all.
            job.updates.reset();
            job.movesFrom.clear();
            job.knownDigests.reset();
            PlanEncoding(job, questions_);
            if (!job.skipReason.isEmpty())
                settle(row, {.reason = job.skipReason, .skipped = true});
            continue;
        }
        // A moved result in a mirror leaves its old file in the copy to be removed. A failure to
        // remove it is recorded, but the row still counts as converted.
        if (outcome->converted && outcome->moved && mirrorOfRow_.value(row, -1) >= 0) {
            const QString copy = mirrorFolders_[mirrorOfRow_[row]].copy;
            if (const QString reason = RemoveResult(job.movesFrom, job.movesFromIdentity, copy); !reason.isEmpty()) {
                summary_.notRemoved << RowFailure{job.movesFrom, reason};
                Q_EMIT resultNotRemoved(job.movesFrom, reason);
            }
        }
        settle(row, *outcome);
    }
}

void ConversionBatch::writePlaylists()
{
    // Nothing is written after a stop or in a dry run.
    if (!choices_.playlists || stopRequested_ || choices_.dryRun)
        return;
    // The copies of playlists that are gone go as results do.
    if (choices_.mirror && mirrorPlanned_) {
        for (const MirrorFolder &folder : std::as_const(mirrorFolders_)) {
            // Nothing goes from a folder that is not all there (an unmounted disk).
            if (!folder.refusal.isEmpty() || !folder.readWhole || folder.rows.isEmpty())
                continue;
            for (const QString &path :
                 GonePlaylistsOfFolder(folder.folder, folder.copy, tools_.pump, [this] { return stopRequested(); }))
                if (removeFromCopy(path, IdentityAt(path), folder.copy))
                    Q_EMIT resultRemoved(path);
        }
    }
    RealPaths realPaths;
    QHash<QString, QStringList> resultsOfInput; // an album image's tracks in their order
    // Converted rows are taken in row order, so an album image's tracks follow one another in
    // their cut's order. Inputs are keyed through realPaths.
    QList<int> converted(convertedRows_.cbegin(), convertedRows_.cend());
    std::sort(converted.begin(), converted.end());
    for (const int row : std::as_const(converted))
        resultsOfInput[realPaths.key(jobs_[row].input)] << jobs_[row].output;
    const auto resultsOf = [&](const QString &input) { return resultsOfInput.value(realPaths.key(input)); };
    QHash<QString, QString> playlistTargets; // target -> the playlist written there
    for (const FoundInput &playlist : std::as_const(playlists_)) {
        // Where a file of its folder would go.
        const QString target = choices_.outputFolder + QLatin1Char('/')
            + belowOutputFolder(playlist.keptFolder,
                                StripExtension(FileNameOfPath(playlist.path, QLatin1Char('/'))) + QStringLiteral(".m3u8"));
        const QString named = QStringLiteral("the playlist %1").arg(ShellQuoted(playlist.path));
        // list.m3u and list.m3u8 of one folder would both be list.m3u8.
        if (const auto first = playlistTargets.constFind(target); first != playlistTargets.constEnd()) {
            Q_EMIT warning(QStringLiteral("%1 was not written: %2 is the copy of %3")
                               .arg(named, ShellQuoted(target), ShellQuoted(*first)));
            continue;
        }
        // The first playlist to reach a target keeps it. Its folder is made before the playlist is
        // written.
        playlistTargets.insert(target, playlist.path);
        QDir().mkpath(FolderOfPath(target, QLatin1Char('/')));
        // Given the kept folder without its first part, or nothing when the playlist lies at the
        // top.
        const WrittenPlaylist written
            = WritePlaylist(playlist.path, target, resultsOf,
                            playlist.keptFolder.isEmpty() ? std::nullopt
                                                          : std::optional(playlist.keptFolder.section(QLatin1Char('/'), 1)));
        for (const QString &entry : written.leftOut)
            Q_EMIT warning(QStringLiteral("%1: %2 names no converted file and is left out")
                               .arg(named, ShellQuoted(entry)));
        if (written.written)
            Q_EMIT playlistWritten(playlist.path, target);
        else
            Q_EMIT warning(QStringLiteral("%1 was not written: %2").arg(named, written.error));
    }
}

void ConversionBatch::removeGoneResults()
{
    // Only a planned mirror removes anything, and not after a stop or in a dry run.
    if (!choices_.mirror || !mirrorPlanned_ || stopRequested_ || choices_.dryRun)
        return;
    for (const MirrorFolder &folder : std::as_const(mirrorFolders_)) {
        if (!folder.refusal.isEmpty())
            continue;
        // Results whose sources are gone go from every copy the plan did not refuse.
        for (const MirroredResult &result : folder.removals)
            if (removeFromCopy(result.path, result.identity, folder.copy))
                Q_EMIT resultRemoved(result.path);
    }
    // Only once the new result stands: a row that failed keeps the old one.
    for (const MirrorFolder &folder : std::as_const(mirrorFolders_)) {
        for (const auto &[row, result] : folder.superseded) {
            const QString &by = jobs_[row].output;
            // A result whose name is unchanged is the new result itself, so it stays.
            if (convertedRows_.contains(row) && !by.isEmpty() && by != result.path
                && removeFromCopy(result.path, result.identity, folder.copy))
                Q_EMIT resultSuperseded(result.path, by);
        }
    }
}

bool ConversionBatch::removeFromCopy(const QString &path, const FileIdentity &identity, const QString &copy)
{
    // Each removal is counted either way: in removed, or in notRemoved with its reason.
    const QString reason = RemoveResult(path, identity, copy);
    if (reason.isEmpty()) {
        ++summary_.removed;
        return true;
    }
    summary_.notRemoved << RowFailure{path, reason};
    Q_EMIT resultNotRemoved(path, reason);
    return false;
}

void ConversionBatch::countDryRun()
{
    // Counts what a real run would, without touching the disk. A row with a skip reason fails and
    // the rest convert; an update counts as moved when it has a file to move from, and as retagged
    // otherwise.
    for (const ConversionJob &job : std::as_const(jobs_)) {
        ++summary_.settled;
        if (!job.skipReason.isEmpty()) {
            failures_.insert(job.row, {job.input, job.skipReason});
            continue;
        }
        ++summary_.converted;
        countKind(job.row, {.converted = true,
                            .earlier = job.earlier,
                            .moved = job.updates && !job.movesFrom.isEmpty(),
                            .retagged = job.updates && job.movesFrom.isEmpty()});
    }
    for (const MirrorFolder &folder : std::as_const(mirrorFolders_)) {
        if (!mirrorPlanned_ || !folder.refusal.isEmpty())
            continue;
        for (const MirroredResult &result : folder.removals) {
            ++summary_.removed;
            Q_EMIT resultRemoved(result.path);
        }
        for (const auto &[row, result] : folder.superseded) {
            // A row that will not run, or whose result keeps its name, supersedes nothing.
            if (!jobs_[row].runs() || jobs_[row].output == result.path)
                continue;
            ++summary_.removed;
            Q_EMIT resultSuperseded(result.path, jobs_[row].output);
        }
    }
}

void ConversionBatch::failRunnableRows(const QString &reason)
{
    // Every job not yet settled fails with the one reason given.
    for (const ConversionJob &job : std::as_const(jobs_))
        if (!settledRows_[job.row])
            settle(job.row, {false, reason});
}

void ConversionBatch::settle(int row, const JobOutcome &ended)
{
    // A file neither named nor read as audio was never music (a picture, a
    // log): left out, not failed.
    JobOutcome outcome = ended;
    // For example, a "cover.jpg" that reads as no audio is skipped, while a "song.mp3" that does
    // fails with its reason.
    if (!outcome.converted && !outcome.stopped && !outcome.skipped && ReadsAsNoAudio(outcome.reason)
        && !IsAudioFileName(jobs_[row].input))
        outcome = {.reason = QStringLiteral("not an audio file"), .skipped = true};
    // A stopped row is not decided: a later run converts it.
    if (!outcome.stopped) {
        // Only here is a row marked settled, so failRunnableRows and the runnable list pass it
        // over.
        settledRows_[row] = true;
        ++summary_.settled;
        if (outcome.converted) {
            ++summary_.converted;
            convertedRows_.insert(row);
            countKind(row, outcome);
            if (!outcome.note.isEmpty())
                damaged_.insert(row, {jobs_[row].input, outcome.note});
        } else {
            failures_.insert(row, {jobs_[row].input, outcome.reason});
        }
    }
    // Sent for every row, stopped ones too.
    Q_EMIT rowFinished(row, outcome);
}

void ConversionBatch::collectLoudness(int row, const JobOutcome &outcome)
{
    const QString folder = FolderOfPath(jobs_[row].input);
    const auto left = encodingInFolder_.find(folder);
    // Only folders counted in start are handled, that is, only where the fit asks for loudness.
    if (left == encodingInFolder_.end())
        return;
    // Only tracks of an album are kept: a state is worth its memory only there.
    if (outcome.converted && outcome.loudness) {
        const QString output = jobs_[row].output;
        // An album here means its album and album artist tags; a result with no album tag takes no
        // part.
        if (AlbumName name = AlbumOfResult(output); !name.album.isEmpty())
            albumTracks_[folder].append({row, IdentityAt(output), std::move(name), outcome.loudness});
    }
    // A stopped row leaves its albums without figures: the run that
    // converts it gives them.
    if (outcome.stopped) {
        // Once the folder is erased, its later rows return at once above, and none of its albums
        // is written.
        encodingInFolder_.erase(left);
        albumTracks_.remove(folder);
        return;
    }
    // A failed row counts down too: with three rows, the albums are written when the third ends.
    if (--*left > 0)
        return;
    encodingInFolder_.erase(left);
    writeAlbums(folder);
}

void ConversionBatch::writeAlbums(const QString &folder)
{
    // A failed row is not in the album as it ends up: the others are
    // measured together without it.
    const QList<AlbumTrack> tracks = albumTracks_.take(folder);
    // Tracks are grouped by album and album artist, so two albums in one folder get figures of
    // their own.
    QList<AlbumName> albums;
    for (const AlbumTrack &track : tracks)
        if (!albums.contains(track.name))
            albums.append(track.name);
    for (const AlbumName &album : std::as_const(albums)) {
        std::vector<const LoudnessMeter *> meters;
        for (const AlbumTrack &track : tracks)
            if (track.name == album)
                meters.push_back(track.loudness.get());
        const LoudnessFigures figures = AlbumFigures(meters);
        // Figures that cannot be used (silence) are written to none of the album's tracks.
        if (!figures.usable())
            continue;
        for (const AlbumTrack &track : tracks) {
            if (track.name != album)
                continue;
            const QString output = jobs_[track.row].output;
            const QString reason = AddAlbumLoudness(output, track.made, figures, mediaInfo(), tools_.ledger);
            // A stop ends the writing, and the tracks and albums left get no figures.
            if (reason == StoppedOutcome().reason)
                return;
            if (!reason.isEmpty())
                Q_EMIT warning(QStringLiteral("%1 has no album loudness: %2").arg(QuotedIfUnprintable(output), reason));
        }
    }
}

void ConversionBatch::countKind(int row, const JobOutcome &converted)
{
    // One kind per row, in this order. A row encoded plainly counts in none of these, only as
    // converted.
    if (converted.earlier)
        ++summary_.earlier;
    else if (converted.moved)
        ++summary_.moved;
    else if (converted.retagged)
        ++summary_.retagged;
    else if (jobs_[row].copyAudio || jobs_[row].copied)
        ++summary_.copied;
}

void ConversionBatch::stop()
{
    // This is the flag every stage checks through stopRequested; stop and abort differ only in
    // what they ask of the engine.
    stopRequested_ = true;
    if (engine_)
        engine_->stop();
}

void ConversionBatch::abort()
{
    stopRequested_ = true;
    if (engine_)
        engine_->abort();
}

void ConversionBatch::finish()
{
    // Reached both directly and by the engine's finished signal; only the first call does
    // anything.
    if (phase_ == BatchPhase::Finished)
        return;
    // Removals come first, then playlists, then the cache is saved, all before the summary is
    // sent.
    removeGoneResults();
    writePlaylists();
    if (results_ && mirrorPlanned_ && !choices_.dryRun)
        results_->save();
    phase_ = BatchPhase::Finished;
    summary_.stopped = stopRequested_;
    summary_.failures = failures_.values(); // in row order, not in the order files ended
    summary_.damaged = damaged_.values();
    if (engine_) {
        engine_->disconnect(this);
        // Deleted later rather than now, since finish may run inside the engine's own finished
        // signal.
        engine_->deleteLater();
        engine_ = nullptr;
    }
    encoder_.reset(); // the encoder goes now, from memory or its folder
    mediaInfo_.reset();
    running_.clear();
    Q_EMIT finished(summary_);
}

QString ConversionBatch::runningFilesText(int maxName) const
{
    if (running_.isEmpty())
        return {};
    // Only the last row started is named, shortened to maxName with "..." at its end. A maxName of
    // 10 turns "VeryLongTrackName.flac" into "VeryLon...", and with three running " and 2 more"
    // follows.
    QString text = FileNameOfPath(jobs_[running_.last()].input);
    // A maxName of 3 or less shortens nothing.
    if (maxName > 3 && text.size() > maxName) {
        qsizetype kept = maxName - 3;
        kept -= text.at(kept - 1).isHighSurrogate() ? 1 : 0; // never half a character
        text = text.left(kept) + QStringLiteral("...");
    }
    text = QuotedIfUnprintable(text);
    if (running_.size() > 1)
        text += QStringLiteral(" and %1 more").arg(running_.size() - 1);
    return text;
}
