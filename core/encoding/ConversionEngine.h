// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/encoding/ConversionJob.h"
#include "core/encoding/Segments.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>

class ChildProcess;
class LeftoverLedger;
struct RunReport;
class MediaInfoLibrary;

// Runs a batch of jobs with up to maxJobs encoders at once, each writing to
// its own temporary output that only a checked success renames. Nothing here
// waits: it reports through signals as the encoders go.
class ConversionEngine : public QObject {
    Q_OBJECT
public:
    // mediaInfo checks the results; without it nothing counts as converted.
    // The ledger, when given, lists the temporary folders while they exist.
    ConversionEngine(QString encoder, const MediaInfoLibrary *mediaInfo, int maxJobs,
                     LeftoverLedger *ledger = nullptr, QObject *parent = nullptr);
    // Encoders still running are killed and their temporary files removed.
    ~ConversionEngine() override;

    // When a long input is encoded in parts at once: when fewer inputs are
    // left than encoders allowed (see SegmentRule).
    void setSegmentRule(const SegmentRule &rule) { segmentRule_ = rule; }
    // The FFmpeg that decodes an input for its loudness, where a job's fit
    // asks for it (see LoudnessPass); empty: no job is measured.
    void setLoudnessDecoder(const QString &decoder) { loudnessDecoder_ = decoder; }

    // Starts the jobs that run, in their order; the first signal comes from
    // the event loop.
    void start(QList<ConversionJob> jobs);
    // No further job starts; running encoders are asked to end and killed
    // after 2 s; their temporary files go. finished(true) follows.
    void stop();
    // The same at once: encoders killed and their files gone before it
    // returns, then jobFinished for each as stopped and finished(true). A run
    // ends exactly once, whichever of these comes first.
    void abort();
    // Stops the running encoders where they are (the program is being
    // suspended) and lets them go on.
    void pauseEncoders();
    void resumeEncoders();

Q_SIGNALS:
    void jobStarted(int row);
    // The share of the job's audio encoded so far, 0..100.
    void jobProgress(int row, double percent);
    // The share of the whole run's audio encoded so far, 0..100; never goes back.
    void progressChanged(double percent);
    void jobFinished(int row, const JobOutcome &outcome);
    void finished(bool stopped);

private:
    struct Part;
    struct Active;

    // Every encoder running now: the jobs' own, their parts' and copies'.
    template <class Visit>
    void forEachEncoder(Visit &&visit) const;
    // Starts an encoder, put in `slot` first, whose error lines (unless
    // onLine is empty) and end come back to this engine.
    void startEncoder(ChildProcess *&slot, const QStringList &arguments, const QList<int> &openFiles,
                      std::function<void(const QByteArray &)> onLine, std::function<void(int)> onEnd);
    void startMore();
    void launch(const ConversionJob &job);
    // The encoders running now, parts' and copies' included: what maxJobs bounds.
    int encodersRunning() const;
    // The parts the job about to start is encoded in (see PartsAllowed).
    QList<Segment> segmentsFor(const ConversionJob &job) const;
    void encodeWhole(int row, Active &active);
    // Starts a waiting part of a running job; false when none waits.
    bool startWaitingPart();
    void startPart(int row, Active &active, std::size_t index);
    void partLine(int row, std::size_t index, const QByteArray &line);
    void partFinished(int row, std::size_t index, int result);
    void join(int row, Active &active);
    // An album kept whole gets its chapter list once; false: the row failed and is gone.
    bool writeChapterList(int row, Active &active);
    // A job ended before its result (stopped, or a part failed): its
    // encoders killed, its files gone.
    void endFailed(int row, const QString &reason);
    void showProgress(int row, Active &active);
    double encodedSeconds(const Active &active) const;
    // Puts a job that met a shortage back to wait for a running encoder to
    // end or a result's check; false when there is none to wait for (or no
    // shortage).
    bool retryLater(const ConversionJob &job, int error);
    // A result whose chapters outlast its audio is copied once more, cut at
    // the audio's last sample; false when it needs no copy or gets none.
    bool clipChapters(int row, std::unique_ptr<Active> &active);
    void encoderFinished(int row, int result);
    // Checks a job's result once its encoder and any measure of its input
    // have ended, and reports it.
    void check(int row, std::unique_ptr<Active> active, const RunReport &report, int result);
    void errorLine(int row, const QByteArray &line);
    void reportProgress();
    void finishIfDone();
    void killAll();
    double weightOf(const ConversionJob &job) const;

    QString encoder_;
    const MediaInfoLibrary *mediaInfo_;
    int maxJobs_;
    LeftoverLedger *ledger_;
    SegmentRule segmentRule_;
    QString loudnessDecoder_;
    QList<ConversionJob> jobs_;
    qsizetype next_ = 0;
    std::map<int, std::unique_ptr<Active>> active_; // by row
    QHash<QString, FileIdentity> madeThisRun_;       // final name -> the result put there
    QHash<FileIdentity, KnownDigests> imageDigests_; // album images whose tracks were read, by file
    double meanSeconds_ = 1;
    double totalWeight_ = 0;
    double doneWeight_ = 0;
    double shown_ = 0;
    bool running_ = false;
    bool stopping_ = false;
    bool waitingForAnEnd_ = false; // a start met a shortage
    int checking_ = 0;             // results being checked, their files still open
};
