// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/encoding/ConversionEngine.h"

#include "core/SystemErrors.h"
#include "core/files/FileWrites.h"
#include "core/files/JobFiles.h"
#include "core/media/SourceRecord.h"
#include "core/media/Tags.h"
#include "core/encoding/ChildProcess.h"
#include "core/encoding/EncoderArguments.h"
#include "core/encoding/EncoderFailure.h"
#include "core/encoding/EncoderLog.h"
#include "core/encoding/JobVerdict.h"
#include "core/encoding/LoudnessPass.h"
#include "core/encoding/MaskedInput.h"

#include <QMetaObject>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <future>
#include <optional>
#include <vector>

namespace {
// The input's digests for its result's record, read while the encoder reads
// the same file: the pages are read from the disk once, and no check waits
// for the digest of a long file. Ends early when the job goes.
class BackgroundDigest {
public:
    explicit BackgroundDigest(int descriptor)
        : digest_(std::async(std::launch::async, [this, descriptor] { return ContentDigest(descriptor, &stop_); }))
    {
    }
    ~BackgroundDigest() { stop_ = true; } // the future then waits for the reading to stop
    Digests take() { return digest_.valid() ? digest_.get() : Digests{}; }

private:
    std::atomic<bool> stop_{false};
    std::future<Digests> digest_;
};
}

// One part of a job encoded in parts, with the file its encoder writes.
struct ConversionEngine::Part {
    Segment segment;
    std::unique_ptr<TemporaryOutput> file; // none until it starts
    ChildProcess *child = nullptr; // deleted later: it may be inside its own signal
    EncoderLog log;
    bool done = false;

    ~Part()
    {
        if (child) {
            child->disconnect();
            delete child; // kills it and waits until it is gone
        }
    }
};

struct ConversionEngine::Active {
    ConversionJob job;
    std::unique_ptr<OpenedInput> input;
    std::unique_ptr<BackgroundDigest> digest; // of `input`: goes before it
    std::optional<KnownDigests> knownDigests; // in its place, for a track of an image already read
    std::optional<struct stat> opened;        // `input` as it was opened, where fstat told
    SourceRecord source; // the input as it was opened, for the result's record
    std::unique_ptr<TemporaryOutput> output;
    std::unique_ptr<TemporaryOutput> encoded; // the encoder's result, while a copy clips its chapters
    ChildProcess *child = nullptr; // the encoder, the join or the copy; deleted later: it may be inside its own signal
    EncoderLog log;
    double shownPosition = 0; // the position last reported on
    std::vector<std::unique_ptr<Part>> parts; // while encoded in parts, until joined
    qint64 joinedSamples = 0;                 // the input's length, once its parts are being joined
    std::unique_ptr<TemporaryOutput> joinList; // the parts' names, as the join reads them
    std::unique_ptr<TemporaryOutput> chapterList; // an album kept whole: its tracks (ChapterList)
    // The input with its tags as padding, where their fields would cost the
    // encoder minutes; the tags still come from `input`.
    std::unique_ptr<TemporaryOutput> maskedInput;
    std::unique_ptr<LoudnessPass> loudness; // when the fit asks for it

    QString encoderInput() const { return maskedInput ? maskedInput->encoderPath() : input->encoderPath(); }
    int encoderInputDescriptor() const { return maskedInput ? maskedInput->descriptor() : input->descriptor(); }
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

template <class Visit>
void ConversionEngine::forEachEncoder(Visit &&visit) const
{
    for (const auto &[row, active] : active_) {
        if (active->child)
            visit(*active->child);
        for (const auto &part : active->parts)
            if (part->child)
                visit(*part->child);
    }
}

void ConversionEngine::startEncoder(ChildProcess *&slot, const QStringList &arguments, const QList<int> &openFiles,
                                    std::function<void(const QByteArray &)> onLine, std::function<void(int)> onEnd)
{
    // In its slot before it starts: a start that fails (no descriptors left)
    // ends at once, inside start(), and its end looks for it there. The slot
    // may be gone by the time start() returns.
    auto *child = new ChildProcess;
    slot = child;
    if (onLine)
        connect(child, &ChildProcess::errorLine, this, std::move(onLine));
    connect(child, &ChildProcess::finished, this, std::move(onEnd));
    child->start(encoder_, arguments, openFiles);
}

void ConversionEngine::pauseEncoders()
{
    forEachEncoder([](ChildProcess &child) { child.signalGroup(SIGSTOP); });
    for (const auto &[row, active] : active_)
        if (active->loudness)
            active->loudness->signal(SIGSTOP);
}

void ConversionEngine::resumeEncoders()
{
    forEachEncoder([](ChildProcess &child) { child.signalGroup(SIGCONT); });
    for (const auto &[row, active] : active_)
        if (active->loudness)
            active->loudness->signal(SIGCONT);
}

void ConversionEngine::startMore()
{
    // The parts of a job started first: its result waits for all of them.
    while (running_ && !stopping_ && !waitingForAnEnd_ && encodersRunning() < maxJobs_) {
        if (startWaitingPart())
            continue;
        if (next_ >= jobs_.size())
            break;
        launch(jobs_[next_++]);
    }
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
        owned->source.within = job.within;
        if (job.track) {
            owned->source.part = job.track->part();
            owned->source.sheetTags = job.track->tagsDigest();
        }
        if (struct stat info{}; ::fstat(owned->input->descriptor(), &info) == 0)
            owned->opened = info;
        // The tracks of an album image share its digests: read once, not once a track.
        if (const auto known = owned->opened ? imageDigests_.constFind(IdentityOf(*owned->opened)) : imageDigests_.constEnd();
            job.track && known != imageDigests_.constEnd() && known->holdFor(*owned->opened))
            owned->knownDigests = *known;
        else
            owned->digest = std::make_unique<BackgroundDigest>(owned->input->descriptor());
        owned->output = std::make_unique<TemporaryOutput>(job.output, job.replaces, ledger_);
        owned->maskedInput = MaskedInputForEncoder(owned->input->descriptor(), job.output, ledger_);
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
        Q_EMIT jobFinished(row, StoppedOutcome());
        return;
    }
    // Once for the whole input, whether it is encoded whole, in parts or
    // again: what it measures is the input's.
    if (job.fit.loudness)
        active.loudness = LoudnessPass::Start(loudnessDecoder_, job, active.encoderInput(), active.encoderInputDescriptor());
    const QList<Segment> segments = segmentsFor(job);
    if (segments.isEmpty()) {
        encodeWhole(row, active);
        return;
    }
    for (const Segment &segment : segments) {
        active.parts.push_back(std::make_unique<Part>());
        active.parts.back()->segment = segment;
    }
    startPart(row, active, 0);
}

int ConversionEngine::encodersRunning() const
{
    int running = 0;
    forEachEncoder([&running](const ChildProcess &) { ++running; });
    return running;
}

QList<Segment> ConversionEngine::segmentsFor(const ConversionJob &job) const
{
    // Parts are cut in the input's own samples, which the encoder keeps only
    // at the AAC rates; audio copied as it is has nothing to encode, and a
    // track is a cut of its own.
    if (job.copyAudio || job.track || !KeptByAac(job.sampleRate) || !(job.seconds > 0))
        return {};
    const int parts = PartsAllowed(maxJobs_, jobs_.size() - next_ + 1, encodersRunning());
    return SegmentsOf(qint64(job.seconds * job.sampleRate), job.sampleRate, parts, segmentRule_);
}

void ConversionEngine::encodeWhole(int row, Active &active)
{
    // A job whose parts went wrong in any way is encoded again as one:
    // whatever the input holds, it then ends as any other.
    active.parts.clear();
    active.joinList.reset();
    active.chapterList.reset(); // written again: the rate its times count in may be known better now
    active.joinedSamples = 0;
    active.log = {};
    active.shownPosition = 0;
    QList<int> descriptors{active.encoderInputDescriptor(), active.output->descriptor()};
    if (!writeChapterList(row, active))
        return;
    if (active.chapterList)
        descriptors << active.chapterList->descriptor();
    startEncoder(active.child,
                 EncoderArguments(active.job, active.encoderInput(), active.output->encoderPath(),
                                  active.chapterList ? active.chapterList->encoderPath() : QString()),
                 descriptors,
                 [this, row](const QByteArray &line) { errorLine(row, line); },
                 [this, row](int result) { encoderFinished(row, result); });
}

bool ConversionEngine::startWaitingPart()
{
    for (auto &[row, active] : active_)
        for (std::size_t index = 0; index < active->parts.size(); ++index)
            if (!active->parts[index]->file) {
                startPart(row, *active, index);
                return true;
            }
    return false;
}

void ConversionEngine::startPart(int row, Active &active, std::size_t index)
{
    Part &part = *active.parts[index];
    try {
        part.file = std::make_unique<TemporaryOutput>(active.job.output, FileIdentity{}, ledger_);
    } catch (const JobFileError &) {
        // No room for a part (descriptors, the disk): one encoder needs none.
        encodeWhole(row, active);
        return;
    }
    startEncoder(part.child,
                 SegmentArguments(active.job, active.encoderInput(), part.file->encoderPath(), part.segment),
                 {active.encoderInputDescriptor(), part.file->descriptor()},
                 [this, row, index](const QByteArray &line) { partLine(row, index, line); },
                 [this, row, index](int result) { partFinished(row, index, result); });
}

void ConversionEngine::partLine(int row, std::size_t index, const QByteArray &line)
{
    const auto found = active_.find(row);
    if (found == active_.end() || index >= found->second->parts.size())
        return;
    found->second->parts[index]->log.read(line);
    showProgress(row, *found->second);
}

void ConversionEngine::partFinished(int row, std::size_t index, int result)
{
    const auto found = active_.find(row);
    if (found == active_.end() || index >= found->second->parts.size())
        return;
    Active &active = *found->second;
    Part &part = *active.parts[index];
    const RunReport report = part.child->report();
    part.child->disconnect(this);
    part.child->deleteLater();
    part.child = nullptr;
    waitingForAnEnd_ = false;
    if (stopping_) {
        if (std::none_of(active.parts.begin(), active.parts.end(), [](const auto &other) { return other->child; }))
            endFailed(row, QStringLiteral("stopped"));
        return;
    }
    // Short of descriptors or processes: the part waits for an encoder to end.
    if (result < 0 && result != -1 && IsShortage(report.startError) && encodersRunning() > 0) {
        part.file.reset(); // to start again
        waitingForAnEnd_ = true;
        return;
    }
    // A part that fails fails its job, as one encoder would (a full disk, a
    // killed encoder).
    if (const QString failed = EncoderFailure(report, result, part.log, active.encoderInput(), part.file->encoderPath());
        !failed.isEmpty()) {
        endFailed(row, failed);
        return;
    }
    // An input shorter than planned, or one with damaged audio (whose note
    // only one encoder over all of it can place), is encoded again whole.
    part.done = part.log.skipped.isEmpty() && part.segment.complete(part.log.samplesEncoded, part.log.framesWritten);
    if (!part.done)
        encodeWhole(row, active);
    else if (std::all_of(active.parts.begin(), active.parts.end(), [](const auto &other) { return other->done; }))
        join(row, active);
    startMore();
    reportProgress();
}

void ConversionEngine::join(int row, Active &active)
{
    QStringList files;
    QList<int> descriptors{active.encoderInputDescriptor(), active.output->descriptor()};
    for (const auto &part : active.parts) {
        files << part->file->encoderPath();
        descriptors << part->file->descriptor();
    }
    try {
        active.joinList = std::make_unique<TemporaryOutput>(active.job.output, FileIdentity{}, ledger_);
        if (!WriteAll(active.joinList->descriptor(), JoinList(files)))
            throw JobFileError(errno, {});
    } catch (const JobFileError &) {
        encodeWhole(row, active); // no room for the list: one encoder needs none
        return;
    }
    descriptors << active.joinList->descriptor();
    if (!writeChapterList(row, active))
        return;
    if (active.chapterList)
        descriptors << active.chapterList->descriptor();
    const Part &last = *active.parts.back();
    active.joinedSamples = last.segment.inputSamples(last.log.samplesEncoded);
    active.log = {};
    startEncoder(active.child,
                 JoinArguments(active.job, active.joinList->encoderPath(), active.encoderInput(),
                               active.output->encoderPath(),
                               active.chapterList ? active.chapterList->encoderPath() : QString(), active.joinedSamples),
                 descriptors, [this, row](const QByteArray &line) { errorLine(row, line); },
                 [this, row](int result) { encoderFinished(row, result); });
}

bool ConversionEngine::writeChapterList(int row, Active &active)
{
    if (active.job.chapters.isEmpty() || active.chapterList)
        return true;
    try {
        active.chapterList = std::make_unique<TemporaryOutput>(active.job.output, FileIdentity{}, ledger_);
        if (!WriteAll(active.chapterList->descriptor(), ChapterList(active.job, active.encoderInput())))
            throw JobFileError(errno, {});
    } catch (const JobFileError &error) {
        active.chapterList.reset();
        endFailed(row, error.reason().isEmpty() ? ReasonForError(error.error()) : error.reason());
        return false;
    }
    return true;
}

void ConversionEngine::endFailed(int row, const QString &reason)
{
    const auto found = active_.find(row);
    if (found == active_.end())
        return;
    const double weight = weightOf(found->second->job);
    active_.erase(found); // its encoders and files go with it
    doneWeight_ += weight;
    Q_EMIT jobFinished(row, stopping_ ? StoppedOutcome() : JobOutcome{.reason = reason});
    startMore();
    reportProgress();
    finishIfDone();
}

bool ConversionEngine::retryLater(const ConversionJob &job, int error)
{
    if (!IsShortage(error) || (active_.empty() && checking_ == 0))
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
    showProgress(row, active);
}

double ConversionEngine::encodedSeconds(const Active &active) const
{
    if (active.joinedSamples > 0)
        return active.job.seconds;
    if (active.parts.empty())
        return active.log.position;
    // Each part's encoder tells its position in the input's time.
    const double rate = active.job.sampleRate;
    double encoded = 0;
    for (const auto &part : active.parts) {
        const double first = part->segment.first / rate;
        const double end = part->segment.isLast() ? active.job.seconds : part->segment.end / rate;
        encoded += std::clamp(part->log.position - first, 0.0, std::max(0.0, end - first));
    }
    return encoded;
}

void ConversionEngine::showProgress(int row, Active &active)
{
    // The encoder reports every few milliseconds: a thousandth of the job is news.
    const double position = encodedSeconds(active);
    const double step = active.job.seconds > 0 ? active.job.seconds / 1000 : 0.5;
    if (position - active.shownPosition < step)
        return;
    active.shownPosition = position;
    if (active.job.seconds > 0)
        Q_EMIT jobProgress(row, std::min(100.0, position / active.job.seconds * 100.0));
    reportProgress();
}

void ConversionEngine::encoderFinished(int row, int result)
{
    const auto found = active_.find(row);
    if (found == active_.end())
        return;
    if (Active &joined = *found->second; joined.joinedSamples > 0 && !joined.encoded) {
        joined.parts.clear(); // their room is the result's now
        joined.joinList.reset();
        // The join must give exactly the input's samples, as one encoder
        // would. One that fails (the parts and the result did not fit on
        // the disk together) leaves the room of the parts to one encoder.
        if (!stopping_
            && (result != 0 || !joined.log.writeError.isEmpty()
                || KeptSamples(joined.output->encoderPath()) != quint64(joined.joinedSamples))) {
            joined.child->disconnect(this);
            joined.child->deleteLater();
            joined.child = nullptr;
            encodeWhole(row, joined);
            return;
        }
        joined.joinedSamples = 0; // from here on a result like any other
    }
    // An encoder not told the input's rate (MediaInfo found none: a cover
    // too large for its look, or too few samples) counted the movie in
    // milliseconds: encoded again, told the rate its track shows, the edit
    // list and gapless note are exact whatever else the input holds.
    if (Active &whole = *found->second; result == 0 && !whole.encoded && !stopping_ && whole.parts.empty()) {
        if (const int rate = UncountedTrackRate(whole.output->encoderPath()); rate > 0 && rate != whole.job.sampleRate) {
            whole.child->disconnect(this);
            whole.child->deleteLater();
            whole.child = nullptr;
            whole.job.sampleRate = rate;
            encodeWhole(row, whole);
            return;
        }
    }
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
    const RunReport report = active->child->report();
    // An encoder that ends before the decoder measuring its input leaves
    // its result to wait for the measure, holding up neither the program
    // nor a core: the next encoder starts.
    // A result kept after a stop is measured too: a later run counts it done.
    if (result == 0 && active->loudness && !active->loudness->ended()) {
        active->child = nullptr; // deleted later already
        LoudnessPass &pass = *active->loudness;
        active_[row] = std::move(active);
        pass.whenEnded(this, [this, row, report] {
            const auto parked = active_.find(row);
            if (parked == active_.end())
                return;
            std::unique_ptr<Active> measured = std::move(parked->second);
            active_.erase(parked);
            check(row, std::move(measured), report, 0);
        });
        startMore();
        return;
    }
    check(row, std::move(active), report, result);
}

void ConversionEngine::check(int row, std::unique_ptr<Active> active, const RunReport &report, int result)
{
    // Its encoder has ended: the next one starts before this result is
    // checked, so that no core waits for the check.
    // Until it is checked its files stay open: a job that meets a shortage
    // meanwhile waits for the check, as for a running encoder.
    ++checking_;
    startMore();
    const Digests digests = active->knownDigests ? active->knownDigests->digests : active->digest->take();
    if (active->job.track && active->opened && !active->knownDigests && !digests.content.isEmpty()) {
        const struct stat &opened = *active->opened;
        imageDigests_.insert(IdentityOf(opened),
                             {digests, IdentityOf(opened), qint64(opened.st_size),
                              qint64(opened.st_mtim.tv_sec) * 1000000000 + opened.st_mtim.tv_nsec,
                              qint64(opened.st_ctim.tv_sec) * 1000000000 + opened.st_ctim.tv_nsec});
    }
    active->source.content = digests.content;
    active->source.audio = digests.audio;
    const std::shared_ptr<const LoudnessMeter> loudness
        = active->loudness && result == 0 ? active->loudness->take() : nullptr;
    JobOutcome outcome = FinishJob(active->job, *active->output, report, result, mediaInfo_,
                                   active->input->encoderPath(), active->log, active->source,
                                   madeThisRun_.value(active->job.output), loudness);
    if (outcome.converted)
        madeThisRun_.insert(active->job.output, active->output->identity());
    if (stopping_ && !outcome.converted)
        outcome = StoppedOutcome();
    active->output.reset(); // a result not taken goes now
    active->loudness.reset();
    active->input.reset();
    --checking_;
    waitingForAnEnd_ = false;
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
    // The copy's own log stays unread: the encoder's, kept, tells what the audio holds.
    startEncoder(copy.child,
                 ChapterClipArguments(copy.encoded->encoderPath(), end, copy.output->encoderPath(), copy.job.sampleRate),
                 {copy.encoded->descriptor(), copy.output->descriptor()}, {},
                 [this, row](int result) { encoderFinished(row, result); });
    return true;
}

void ConversionEngine::reportProgress()
{
    double done = doneWeight_;
    for (const auto &[row, active] : active_)
        if (active->job.seconds > 0)
            done += std::min(1.0, encodedSeconds(*active) / active->job.seconds) * weightOf(active->job);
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
    forEachEncoder([](ChildProcess &child) { child.stop(2000); });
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
        Q_EMIT jobFinished(row, StoppedOutcome());
    Q_EMIT finished(true);
}

void ConversionEngine::killAll()
{
    for (auto &[row, active] : active_) {
        if (active->child)
            active->child->disconnect(this);
        delete active->child; // kills it and waits until it is gone
        active->parts.clear();
        active->output.reset();
        active->loudness.reset();
        active->digest.reset();
        active->input.reset();
    }
    active_.clear();
}
