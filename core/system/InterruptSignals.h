// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>

// Turns SIGINT, SIGTERM and SIGHUP into a Qt signal delivered by the event
// loop, where it is safe to act on (a signal handler may do next to
// nothing). The handlers are put back as they were when this goes.
// Ctrl+Z (SIGTSTP) stops the program as usual, with suspending() just
// before and resumed() once it is continued: children in process groups of
// their own do not hear the terminal and must be stopped with it. A SIGTSTP
// ignored from the start stays ignored.
class InterruptSignals : public QObject {
    Q_OBJECT
public:
    explicit InterruptSignals(QObject *parent = nullptr);
    ~InterruptSignals() override;
    InterruptSignals(const InterruptSignals &) = delete;
    InterruptSignals &operator=(const InterruptSignals &) = delete;

Q_SIGNALS:
    void interrupted(int signalNumber);
    void suspending();
    void resumed();

private:
    void suspendHere();

    std::unique_ptr<QSocketNotifier> notifier_;
};
