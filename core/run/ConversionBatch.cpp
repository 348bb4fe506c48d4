// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/run/ConversionBatch.h"

#include "core/system/InterruptSignals.h"
#include "core/files/FileChecks.h"
#include "core/files/PathHelpers.h"
#include "core/media/BitRate.h"
#include "core/media/MediaInfo.h"
#include "core/media/SourceRecord.h"
#include "core/encoding/ConversionEngine.h"
#include "core/encoding/Encoder.h"
#include "core/encoding/ResultUpdate.h"
#include "core/run/FindInputs.h"
#include "core/run/OutputNames.h"
#include "core/run/RunPlan.h"

#include <QDir>
#include <QHash>
#include <QSet>

#include <utility>

ConversionBatch::ConversionBatch(Tools tools, QObject *parent)
    : QObject(parent)
    , tools_(std::move(tools))
{
}

ConversionBatch::~ConversionBatch()
{
    if (engine_) {
        engine_->disconnect(this);
        delete engine_; // kills its encoders and removes their files
    }
}

void ConversionBatch::start(BatchChoices choices)
{
    if (phase_ != BatchPhase::Idle)
        return;
    choices_ = choices;

    QStringList inputs;
    QStringList rowFolders;
    findInputs(choices, inputs, rowFolders);
    // A mirror of a folder without audio still looks at its copy.
    if (stopRequested() || (inputs.isEmpty() && !choices.mirror))
        return finish();

    plan(choices, inputs, rowFolders);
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

    QList<ConversionJob> runnable;
    for (const ConversionJob &job : std::as_const(jobs_))
        if (!settledRows_[job.row])
            runnable.append(job);
    if (runnable.isEmpty())
        return finish();
    if (!mediaInfo()) {
        failRunnableRows(QStringLiteral("the result could not be checked without libmediainfo"));
        return finish();
    }
    QString encoderProgram;
    try {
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
    connect(engine_, &ConversionEngine::jobFinished, this, [this](int row, const JobOutcome &outcome) {
        running_.removeOne(row);
        // Read now, while its pages are fresh, so the next mirror need not.
        if (outcome.converted && choices_.mirror && results_)
            results_->examine(jobs_[row].output);
        settle(row, outcome);
        collectLoudness(row, outcome);
    });
    connect(engine_, &ConversionEngine::finished, this, &ConversionBatch::finish);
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
    if (!choices.walkFolders) {
        inputs = choices.paths;
    } else {
        QHash<QString, int> mirrorByName;
        if (choices.mirror) {
            for (const QString &given : choices.paths) {
                const QString folder = AbsoluteCleanPath(given);
                const QString name = FileNameOfPath(folder, QLatin1Char('/'));
                if (name.isEmpty() || IsFolder(folder) != true)
                    continue;
                mirrorByName.insert(name, int(mirrorFolders_.size()));
                mirrorFolders_.append({folder, choices.outputFolder + QLatin1Char('/') + name});
            }
        }
        // A folder that could not be read may hold the sources of results
        // that look gone.
        const auto notWhole = [this](const QString &folder) {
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
            choices.besideInput ? QString() : choices.outputFolder);
        for (const FoundInput &input : found) {
            const int row = int(inputs.size());
            inputs << input.path;
            if (choices.keepFolders)
                rowFolders << (input.keptFolder.isEmpty() ? choices.outputFolder
                                                          : choices.outputFolder + QLatin1Char('/') + input.keptFolder);
            const int mirror = input.keptFolder.isEmpty()
                                 ? -1
                                 : mirrorByName.value(input.keptFolder.section(QLatin1Char('/'), 0, 0), -1);
            mirrorOfRow_ << mirror;
            if (mirror >= 0)
                mirrorFolders_[mirror].rows << row;
        }
    }
    summary_.rows = int(inputs.size());
}

void ConversionBatch::plan(const BatchChoices &choices, const QStringList &inputs, const QStringList &rowFolders)
{
    phase_ = BatchPhase::Planning;
    probe_ = std::make_unique<InputProbe>([this] { return mediaInfo(); });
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
    questions_.rateAsked = [ownRate, constantRate, fit = choices.fit]() -> QString {
        try {
            return RecordedRate(ownRate, ownRate ? 0 : constantRate()) + fit.recorded();
        } catch (const Failure &) {
            return {};
        }
    };
    RunChoices where{choices.besideInput, choices.outputFolder, rowFolders, choices.overwrite,
                     choices.skipExisting};
    results_ = std::make_unique<ResultCache>(choices.mirror ? tools_.resultStore : QString());
    for (const MirrorFolder &folder : std::as_const(mirrorFolders_))
        results_->load(folder.copy);
    where.results = results_.get();
    where.fit = choices.fit;
    // Even the hidden file that asks a disk how it takes case is a write.
    if (choices.dryRun)
        where.ignoresCase = FolderSeemsToIgnoreCase;
    std::unique_ptr<MirrorPlan> mirror;
    InputQuestions questions = questions_;
    if (choices.mirror) {
        mirror = std::make_unique<MirrorPlan>(mirrorFolders_, inputs, *results_, tools_.pump,
                                              [this] { return stopRequested(); });
        questions.spared = [this, &mirror](ConversionJob &row) {
            return mirror->spare(row, mirrorOfRow_.value(row.row, -1));
        };
    }
    try {
        jobs_ = PlanRun(inputs, where, questions, &tools_.pump, [this] { return stopRequested(); });
    } catch (const Failure &failure) {
        Q_EMIT stepFailed(BatchStep::Plan, failure);
        return finish();
    }
    if (mirror && !stopRequested()) {
        mirror->finish();
        mirrorPlanned_ = true;
        for (const MirrorFolder &folder : std::as_const(mirrorFolders_))
            if (!folder.refusal.isEmpty())
                Q_EMIT removalsRefused(folder.copy, folder.folder, folder.refusal);
    }
    settledRows_ = QList<bool>(jobs_.size(), false);
}

void ConversionBatch::settleRows(const BatchChoices &choices)
{
    phase_ = BatchPhase::Preparing;
    QSet<QString> madeFolders; // the kept folders below the output folder, each made once
    QList<int> updates;
    const auto ready = [&](const ConversionJob &job) {
        if (job.updates)
            updates << job.row;
    };
    for (const ConversionJob &job : std::as_const(jobs_)) {
        tools_.pump();
        if (stopRequested())
            return;
        if (job.earlier) {
            settle(job.row, {.converted = true, .earlier = true});
            continue;
        }
        if (!job.runs()) {
            settle(job.row, {.reason = job.skipReason, .skipped = true});
            continue;
        }
        if (!choices.keepFolders) {
            ready(job);
            continue;
        }
        const QString folder = FolderOfPath(job.output);
        if (madeFolders.contains(folder) || QDir().mkpath(folder)) {
            madeFolders.insert(folder);
            ready(job);
        } else {
            settle(job.row,
                   {false, QStringLiteral("its folder %1 could not be made").arg(QuotedIfUnprintable(folder))});
        }
    }
    updateResults(updates);
}

void ConversionBatch::updateResults(const QList<int> &rows)
{
    for (const int row : rows) {
        tools_.pump();
        if (stopRequested())
            return;
        ConversionJob &job = jobs_[row];
        Q_EMIT rowStarted(row);
        const std::optional<JobOutcome> outcome = UpdateResult(job, [this] { return mediaInfo(); }, tools_.ledger, results_.get());
        if (!outcome) {
            // Not what the plan saw: encoded after all.
            job.updates.reset();
            job.movesFrom.clear();
            PlanEncoding(job, questions_);
            if (!job.skipReason.isEmpty())
                settle(row, {.reason = job.skipReason, .skipped = true});
            continue;
        }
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

void ConversionBatch::removeGoneResults()
{
    if (!choices_.mirror || !mirrorPlanned_ || stopRequested_ || choices_.dryRun)
        return;
    for (const MirrorFolder &folder : std::as_const(mirrorFolders_)) {
        if (!folder.refusal.isEmpty())
            continue;
        for (const MirroredResult &result : folder.removals) {
            if (const QString reason = RemoveResult(result.path, result.identity, folder.copy); reason.isEmpty()) {
                ++summary_.removed;
                Q_EMIT resultRemoved(result.path);
            } else {
                summary_.notRemoved << RowFailure{result.path, reason};
                Q_EMIT resultNotRemoved(result.path, reason);
            }
        }
    }
}

void ConversionBatch::countDryRun()
{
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
    }
}

void ConversionBatch::failRunnableRows(const QString &reason)
{
    for (const ConversionJob &job : std::as_const(jobs_))
        if (!settledRows_[job.row])
            settle(job.row, {false, reason});
}

void ConversionBatch::settle(int row, const JobOutcome &outcome)
{
    // A stopped row is not decided: a later run converts it.
    if (!outcome.stopped) {
        settledRows_[row] = true;
        ++summary_.settled;
        if (outcome.converted) {
            ++summary_.converted;
            countKind(row, outcome);
            if (!outcome.note.isEmpty())
                damaged_.insert(row, {jobs_[row].input, outcome.note});
        } else {
            failures_.insert(row, {jobs_[row].input, outcome.reason});
        }
    }
    Q_EMIT rowFinished(row, outcome);
}

void ConversionBatch::collectLoudness(int row, const JobOutcome &outcome)
{
    const QString folder = FolderOfPath(jobs_[row].input);
    const auto left = encodingInFolder_.find(folder);
    if (left == encodingInFolder_.end())
        return;
    // Only tracks of an album are kept: a state is worth its memory only there.
    if (outcome.converted && outcome.loudness) {
        const QString output = jobs_[row].output;
        if (AlbumName name = AlbumOfResult(output); !name.album.isEmpty())
            albumTracks_[folder].append({row, IdentityAt(output), std::move(name), outcome.loudness});
    }
    // A stopped row leaves its albums without figures: the run that
    // converts it gives them.
    if (outcome.stopped) {
        encodingInFolder_.erase(left);
        albumTracks_.remove(folder);
        return;
    }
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
        if (!figures.usable())
            continue;
        for (const AlbumTrack &track : tracks) {
            if (track.name != album)
                continue;
            const QString output = jobs_[track.row].output;
            const QString reason = AddAlbumLoudness(output, track.made, figures, mediaInfo(), tools_.ledger);
            if (reason == StoppedOutcome().reason)
                return;
            if (!reason.isEmpty())
                Q_EMIT warning(QStringLiteral("%1 has no album loudness: %2").arg(QuotedIfUnprintable(output), reason));
        }
    }
}

void ConversionBatch::countKind(int row, const JobOutcome &converted)
{
    if (converted.earlier)
        ++summary_.earlier;
    else if (converted.moved)
        ++summary_.moved;
    else if (converted.retagged)
        ++summary_.retagged;
    else if (jobs_[row].copyAudio)
        ++summary_.copied;
}

void ConversionBatch::stop()
{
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
    if (phase_ == BatchPhase::Finished)
        return;
    removeGoneResults();
    if (results_ && mirrorPlanned_ && !choices_.dryRun)
        results_->save();
    phase_ = BatchPhase::Finished;
    summary_.stopped = stopRequested_;
    summary_.failures = failures_.values(); // in row order, not in the order files ended
    summary_.damaged = damaged_.values();
    if (engine_) {
        engine_->disconnect(this);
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
    QString text = FileNameOfPath(jobs_[running_.last()].input);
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
