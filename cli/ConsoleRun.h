// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/CommandLine.h"
#include "core/EventPump.h"
#include "core/run/ConversionBatch.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class LeftoverLedger;

// "tunemill --convert": translates the options into a run and reports what
// it does on standard error.
class ConsoleRun : public QObject {
    Q_OBJECT
public:
    // terminal: whether `err` is a terminal, which gets one line kept up to
    // date. The pump lets signals in while the inputs are found and planned;
    // the clock tells the milliseconds since the program started.
    // encoderProgram: an installed encoder to run where it is; empty: the
    // bundled one. ledger: lists the run's temporary folders for a later
    // start; may be null. signals: Ctrl+Z stops the encoders with the
    // program; may be null. resultStore: where a mirror keeps what it read
    // of its results for the next run (ResultCache); empty: nowhere.
    ConsoleRun(CommandLineOptions options, QTextStream &err, bool terminal, EventPump pump,
               std::function<qint64()> clockMs, QString encoderProgram = {}, LeftoverLedger *ledger = nullptr,
               InterruptSignals *signals = nullptr, QString resultStore = {}, QObject *parent = nullptr);
    ~ConsoleRun() override;

    // Runs to the end and gives the exit status.
    int exec();
    // A signal such as SIGINT: stops the run as "Stop" does; a second one
    // ends the encoders at once and the run with it.
    void interrupt(int signalNumber);

private:
    // The options as a run's choices; nothing when they cannot be (said on err).
    std::optional<BatchChoices> choices();
    void connectReports(ConversionBatch &batch);
    void fileDone(int row, const QString &verdict, const QString &reason, const QString &note = {});
    void dryRunLine(const ConversionJob &job);
    void showProgress(bool force);
    void clearProgressLine();
    void printSummary(const BatchSummary &summary);
    void error(const QString &text);
    // A line of a file's outcome: on a terminal at once, elsewhere with the
    // lines of the next tenth of a second.
    void flushSoon();

    CommandLineOptions options_;
    QTextStream &err_;
    bool terminal_;
    EventPump pump_;
    LeftoverLedger *ledger_;
    InterruptSignals *signals_;
    std::function<qint64()> clockMs_;
    QString encoderProgram_;
    QString resultStore_;
    qint64 lastShownMs_ = -1;
    qint64 startedMs_ = -1;
    bool progressShown_ = false;
    int interruptedBy_ = 0;
    QStringList foldersLeftOut_; // summary lines, as the warnings said them
    QStringList refusals_;       // the same for copies nothing was removed from
    std::unique_ptr<ConversionBatch> batch_;
    QTimer flushTimer_;
};
