// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTimer>

// What happened to a child, beyond its exit code.
struct RunReport {
    bool started = false;
    bool crashed = false;
    QStringList lastErrorLines; // the end of its error stream, progress reports left out
    int startError = 0;         // the system's error number when it did not start
};

// What an encoder may take for itself (its heap and its threads' stacks):
// a damaged header can ask the resampler for gigabytes, and several
// encoders run at once. Real files need a few tens of megabytes.
inline constexpr qint64 EncoderMemoryBytes = 1LL << 30;

// Added to a start failure's error number, so the result is always negative.
inline constexpr int StartFailureBase = -2147221504;

// The one place that starts an encoder: the child reads no input, its error
// stream is drained and its last lines kept, its standard output goes
// nowhere, and its end is judged once. Nothing here waits:
// finished() comes through the event loop.
class ChildProcess : public QObject {
    Q_OBJECT
public:
    explicit ChildProcess(QObject *parent = nullptr);
    // A child still running is killed and collected.
    ~ChildProcess() override;

    // openFiles: descriptors of this program the child inherits under the
    // same numbers (it opens them as /proc/self/fd/N); nothing else is.
    void start(const QString &program, const QStringList &arguments, const QList<int> &openFiles = {});
    bool isRunning() const { return process_.state() != QProcess::NotRunning; }
    const RunReport &report() const { return report_; }

    // Asks the child to end; kills it if it has not ended after graceMs.
    void stop(int graceMs = 2000);
    // Kills the child at once and waits until it is gone.
    void kill();
    // Waits until the child ends by itself; finished() comes before it returns.
    void waitForEnd();
    // Sends a signal to the child's process group (SIGSTOP, SIGCONT, ...).
    void signalGroup(int signalNumber);

Q_SIGNALS:
    // Every line of its error stream, in order, progress reports included.
    void errorLine(const QByteArray &line);
    // Once per start: the exit code; StartFailureBase + error number when the
    // program did not start; -1 when it crashed or was killed.
    void finished(int result);

private:
    void drainErrors(bool atEnd);
    void end(int result);

    QProcess process_;
    RunReport report_;
    QByteArray pendingErrors_;
    QString program_;
    QTimer killTimer_;
    bool ended_ = true;
};
