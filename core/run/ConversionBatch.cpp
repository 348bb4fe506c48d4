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
#include "core/run/FindInputs.h"
#include "core/run/RunPlan.h"

#include <QDir>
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
    try {
        mediaInfo_ = std::make_unique<MediaInfoLibrary>(tools_.mediaInfoLibrary);
    } catch (const Failure &failure) {
        Q_EMIT stepFailed(BatchStep::MediaInfo, failure);
    }

    QStringList inputs;
    QStringList rowFolders;
    findInputs(choices, inputs, rowFolders);
    if (stopRequested() || inputs.isEmpty())
        return finish();

    plan(choices, inputs, rowFolders);
    if (phase_ == BatchPhase::Finished)
        return;
    settleRows(choices);
    if (stopRequested())
        return finish();

    QList<ConversionJob> runnable;
    for (const ConversionJob &job : std::as_const(jobs_))
        if (!settledRows_[job.row])
            runnable.append(job);
    if (runnable.isEmpty())
        return finish();
    if (!mediaInfo_) {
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
    engine_ = new ConversionEngine(encoderProgram, mediaInfo_.get(), choices.jobs, tools_.ledger);
    engine_->setSegmentRule(tools_.segments);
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
        settle(row, outcome);
    });
    connect(engine_, &ConversionEngine::finished, this, &ConversionBatch::finish);
    if (tools_.signals) {
        connect(tools_.signals, &InterruptSignals::suspending, engine_, &ConversionEngine::pauseEncoders);
        connect(tools_.signals, &InterruptSignals::resumed, engine_, &ConversionEngine::resumeEncoders);
    }
    engine_->start(runnable);
}

void ConversionBatch::findInputs(const BatchChoices &choices, QStringList &inputs, QStringList &rowFolders)
{
    phase_ = BatchPhase::Finding;
    if (!choices.walkFolders) {
        inputs = choices.paths;
    } else {
        const QList<FoundInput> found = FindInputs(
            choices.paths, choices.pattern, [this](const QString &text) { Q_EMIT warning(text); }, tools_.pump,
            [this] { return stopRequested(); },
            [this](const QString &folder, const QString &reason) { Q_EMIT folderLeftOut(folder, reason); },
            choices.besideInput ? QString() : choices.outputFolder);
        for (const FoundInput &input : found) {
            inputs << input.path;
            if (choices.keepFolders)
                rowFolders << (input.keptFolder.isEmpty() ? choices.outputFolder
                                                          : choices.outputFolder + QLatin1Char('/') + input.keptFolder);
        }
    }
    summary_.rows = int(inputs.size());
}

void ConversionBatch::plan(const BatchChoices &choices, const QStringList &inputs, const QStringList &rowFolders)
{
    phase_ = BatchPhase::Planning;
    InputProbe probe(mediaInfo_.get());
    // Asked once, and only when some row needs it.
    bool constantAsked = false;
    std::optional<qint16> constant;
    auto constantRate = [&]() -> qint16 {
        if (!constantAsked) {
            constantAsked = true;
            if (choices.constantKbps)
                constant = choices.constantKbps();
        }
        if (!constant)
            throw Failure(ErrorNumber::Overflow);
        return *constant;
    };
    InputQuestions questions;
    questions.rateOf = [&](const QString &input) -> std::optional<QString> {
        try {
            if (choices.inputsOwnRate) {
                const QString counted = MpegAverageBitRate(input);
                return AudioBitRateOrFallback(counted.isEmpty() ? probe.facts(input).bitRate : counted, constantRate);
            }
            return RateText(constantRate());
        } catch (const Failure &) {
            return std::nullopt; // no rate, or one MediaInfo gives that is no number
        }
    };
    questions.lengthOf = [&](const QString &input) { return probe.length(input, choices.inputsOwnRate); };
    // The input's own rate for AAC audio is the audio itself.
    questions.copiesAudio = [&](const QString &input) { return choices.inputsOwnRate && probe.facts(input).aac; };
    questions.rateAsked = [&]() -> QString {
        try {
            return RecordedRate(choices.inputsOwnRate, choices.inputsOwnRate ? 0 : constantRate());
        } catch (const Failure &) {
            return {};
        }
    };
    const RunChoices where{choices.besideInput, choices.outputFolder, rowFolders, choices.overwrite,
                           choices.skipExisting};
    try {
        jobs_ = PlanRun(inputs, where, questions, &tools_.pump, [this] { return stopRequested(); });
    } catch (const Failure &failure) {
        Q_EMIT stepFailed(BatchStep::Plan, failure);
        return finish();
    }
    settledRows_ = QList<bool>(jobs_.size(), false);
    Q_EMIT planned(jobs_);
}

void ConversionBatch::settleRows(const BatchChoices &choices)
{
    phase_ = BatchPhase::Preparing;
    QSet<QString> madeFolders; // the kept folders below the output folder, each made once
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
        if (!choices.keepFolders)
            continue;
        const QString folder = FolderOfPath(job.output);
        if (madeFolders.contains(folder))
            continue;
        if (QDir().mkpath(folder))
            madeFolders.insert(folder);
        else
            settle(job.row,
                   {false, QStringLiteral("its folder %1 could not be made").arg(QuotedIfUnprintable(folder))});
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
            if (outcome.earlier)
                ++summary_.earlier;
            if (!outcome.note.isEmpty())
                damaged_.insert(row, {jobs_[row].input, outcome.note});
        } else {
            failures_.insert(row, {jobs_[row].input, outcome.reason});
        }
    }
    Q_EMIT rowFinished(row, outcome);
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
