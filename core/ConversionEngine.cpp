// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ConversionEngine.h"

#include "core/Failure.h"
#include "core/ChildProcess.h"
#include "core/Tags.h"

#include <QMetaObject>

#include <algorithm>
#include <csignal>

int JobCount(const QString &stored, int cores)
{
    bool ok = false;
    const int jobs = stored.trimmed().toInt(&ok);
    if (ok && jobs >= 1)
        return std::min(jobs, 64);
    return std::max(1, cores);
}

struct ConversionEngine::Active {
    ConversionJob job;
    std::unique_ptr<OpenedInput> input;
    SourceRecord source; // the input as it was opened, for the result's record
    std::unique_ptr<TemporaryOutput> output;
    std::unique_ptr<TemporaryOutput> encoded; // the encoder's result, while a copy clips its chapters
    ChildProcess *child = nullptr; // deleted later: it may be inside its own signal
    EncoderLog log;
    double shownPosition = 0; // the position last reported on
};

ConversionEngine::ConversionEngine(QString encoder, const MediaInfoLibrary *mediaInfo, int maxJobs,
                                   LeftoverLedger *ledger, QObject *parent)
    : QObject(parent)
    , encoder_(std::move(encoder))
    , mediaInfo_(mediaInfo)
    , maxJobs_(std::max(1, maxJobs))
    , ledger_(ledger)
{
}

ConversionEngine::~ConversionEngine()
{
    killAll();
}

void ConversionEngine::start(QList<ConversionJob> jobs)
{
    jobs_.clear();
    for (ConversionJob &job : jobs)
        if (job.runs())
            jobs_.append(std::move(job));
    next_ = 0;
    madeThisRun_.clear();
    doneWeight_ = shown_ = 0;
    running_ = true;
    stopping_ = false;
    // Files of unknown length weigh as much as an average one.
    double known = 0;
    int counted = 0;
    for (const ConversionJob &job : std::as_const(jobs_))
        if (job.seconds > 0) {
            known += job.seconds;
            ++counted;
        }
    meanSeconds_ = counted ? known / counted : 1.0;
    totalWeight_ = 0;
    for (const ConversionJob &job : std::as_const(jobs_))
        totalWeight_ += weightOf(job);
    QMetaObject::invokeMethod(this, [this] {
        startMore();
        finishIfDone();
    }, Qt::QueuedConnection);
}

double ConversionEngine::weightOf(const ConversionJob &job) const
{
    return job.seconds > 0 ? job.seconds : meanSeconds_;
}

void ConversionEngine::pauseEncoders()
{
    for (const auto &[row, active] : active_)
        if (active->child)
            active->child->signalGroup(SIGSTOP);
}

void ConversionEngine::resumeEncoders()
{
    for (const auto &[row, active] : active_)
        if (active->child)
            active->child->signalGroup(SIGCONT);
}

void ConversionEngine::startMore()
{
    while (running_ && !stopping_ && !waitingForAnEnd_ && int(active_.size()) < maxJobs_ && next_ < jobs_.size())
        launch(jobs_[next_++]);
}

void ConversionEngine::launch(const ConversionJob &job)
{
    const int row = job.row;
    auto owned = std::make_unique<Active>();
    owned->job = job;
    // The files first: when the program has run short of descriptors the
    // job waits for a running encoder to end instead of failing.
    try {
        owned->input = std::make_unique<OpenedInput>(job.input);
        owned->source = RecordOfOpenInput(job.input, owned->input->descriptor(), job.rateAsked);
        owned->output = std::make_unique<TemporaryOutput>(job.output, job.replaces, ledger_);
    } catch (const JobFileError &error) {
        if (retryLater(job, error.error()))
            return;
        Q_EMIT jobStarted(row);
        if (!running_)
            return;
        doneWeight_ += weightOf(job);
        Q_EMIT jobFinished(row, {false, error.reason()});
        return;
    }
    Active &active = *owned;
    active_[row] = std::move(owned);
    Q_EMIT jobStarted(row);
    // A handler of that signal may have ended the run (then this job ended
    // with it) or stopped it.
    if (!running_)
        return;
    if (stopping_) {
        active_.erase(row);
        doneWeight_ += weightOf(job);
        Q_EMIT jobFinished(row, {false, QStringLiteral("stopped"), true});
        return;
    }
    active.child = new ChildProcess;
    ChildProcess *child = active.child;
    connect(child, &ChildProcess::errorLine, this, [this, row](const QByteArray &line) { errorLine(row, line); });
    connect(child, &ChildProcess::finished, this, [this, row](int result) { encoderFinished(row, result); });
    child->start(encoder_,
                 EncoderArguments(job, active.input->encoderPath(), active.output->encoderPath()), false,
                 {active.input->descriptor(), active.output->descriptor()});
}

bool ConversionEngine::retryLater(const ConversionJob &job, int error)
{
    if (!IsShortage(error) || active_.empty())
        return false;
    jobs_.insert(next_, job);
    waitingForAnEnd_ = true;
    return true;
}

void ConversionEngine::errorLine(int row, const QByteArray &line)
{
    const auto found = active_.find(row);
    if (found == active_.end())
        return;
    Active &active = *found->second;
    active.log.read(line);
    // The encoder reports every few milliseconds: a thousandth of the job is news.
    const double step = active.job.seconds > 0 ? active.job.seconds / 1000 : 0.5;
    if (active.log.position - active.shownPosition < step)
        return;
    active.shownPosition = active.log.position;
    if (active.job.seconds > 0)
        Q_EMIT jobProgress(row, std::min(100.0, active.log.position / active.job.seconds * 100.0));
    reportProgress();
}

void ConversionEngine::encoderFinished(int row, int result)
{
    const auto found = active_.find(row);
    if (found == active_.end())
        return;
    std::unique_ptr<Active> active = std::move(found->second);
    active_.erase(found);
    active->child->deleteLater();
    waitingForAnEnd_ = false;
    if (result < 0 && result != -1 && retryLater(active->job, active->child->report().startError)) {
        active.reset(); // its files go before the next try
        startMore();
        return;
    }
    if (result == 0 && !active->encoded && !stopping_ && clipChapters(row, active))
        return;
    // Its encoder has ended: the next one starts before this result is
    // checked, so that no core waits for the check.
    startMore();
    JobOutcome outcome = FinishJob(active->job, *active->output, active->child->report(), result, mediaInfo_,
                                   active->input->encoderPath(), active->log, active->source,
                                   madeThisRun_.value(active->job.output));
    if (outcome.converted)
        madeThisRun_.insert(active->job.output, active->output->identity());
    if (stopping_ && !outcome.converted)
        outcome = {false, QStringLiteral("stopped"), true};
    active->output.reset(); // a result not taken goes now
    doneWeight_ += weightOf(active->job);
    Q_EMIT jobFinished(row, outcome);
    startMore();
    reportProgress();
    finishIfDone();
}

bool ConversionEngine::clipChapters(int row, std::unique_ptr<Active> &active)
{
    // The muxer writes chapters before the audio's length is known, so only
    // the finished result can tell where they must end.
    const QString end = AudioEndIfOutlasted(active->output->encoderPath());
    if (end.isEmpty())
        return false;
    std::unique_ptr<TemporaryOutput> clipped;
    try {
        clipped = std::make_unique<TemporaryOutput>(active->job.output, active->job.replaces, ledger_);
    } catch (const JobFileError &) {
        return false; // the longer result still holds all the audio
    }
    active->encoded = std::move(active->output);
    active->output = std::move(clipped);
    Active &copy = *active;
    active_[row] = std::move(active);
    copy.child = new ChildProcess;
    // The copy's own log stays unread: the encoder's, kept, tells what the audio holds.
    connect(copy.child, &ChildProcess::finished, this, [this, row](int result) { encoderFinished(row, result); });
    copy.child->start(encoder_,
                      ChapterClipArguments(copy.encoded->encoderPath(), end, copy.output->encoderPath(), copy.job.sampleRate),
                      false, {copy.encoded->descriptor(), copy.output->descriptor()});
    return true;
}

void ConversionEngine::reportProgress()
{
    double done = doneWeight_;
    for (const auto &[row, active] : active_)
        if (active->job.seconds > 0)
            done += std::min(1.0, active->log.position / active->job.seconds) * weightOf(active->job);
    const double percent = totalWeight_ > 0 ? std::min(100.0, done / totalWeight_ * 100.0) : 100.0;
    if (percent > shown_) {
        shown_ = percent;
        Q_EMIT progressChanged(percent);
    }
}

void ConversionEngine::finishIfDone()
{
    if (!running_ || !active_.empty() || (!stopping_ && next_ < jobs_.size()))
        return;
    running_ = false;
    if (!stopping_ && shown_ < 100) {
        shown_ = 100;
        Q_EMIT progressChanged(100);
    }
    Q_EMIT finished(stopping_);
}

void ConversionEngine::stop()
{
    if (!running_ || stopping_)
        return;
    stopping_ = true;
    for (const auto &[row, active] : active_)
        if (active->child)
            active->child->stop(2000);
    if (active_.empty())
        QMetaObject::invokeMethod(this, [this] { finishIfDone(); }, Qt::QueuedConnection);
}

void ConversionEngine::abort()
{
    if (!running_)
        return;
    stopping_ = true;
    QList<int> ended;
    for (const auto &[row, active] : active_)
        ended << row;
    killAll();
    running_ = false;
    for (int row : std::as_const(ended))
        Q_EMIT jobFinished(row, {false, QStringLiteral("stopped"), true});
    Q_EMIT finished(true);
}

void ConversionEngine::killAll()
{
    for (auto &[row, active] : active_) {
        if (active->child)
            active->child->disconnect(this);
        delete active->child; // kills it and waits until it is gone
        active->output.reset();
        active->input.reset();
    }
    active_.clear();
}
