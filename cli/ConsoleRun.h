#pragma once

#include "cli/CommandLine.h"
#include "core/EventPump.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTextStream>

#include <functional>

// One input of a command-line run and, for "--keep-folders", the folder
// below the output folder it belongs in ("Music/Artist/Album"; empty for a
// file named on the command line).
struct FoundInput {
    QString path;
    QString keptFolder;
};

// The inputs the PATHs name, in their order, each file once: a file as given,
// a folder walked as "Add All" walks it with the pattern. A folder that
// cannot be read is told to `warn` and left out.
QList<FoundInput> FindInputs(const QStringList &paths, const QString &pattern,
                             const std::function<void(const QString &)> &warn);

// "tunemill --convert": plans the run as the window does, converts on the
// same engine and reports on standard error.
class CommandLineRun : public QObject {
    Q_OBJECT
public:
    // terminal: whether `err` is a terminal, which gets one line kept up to
    // date. The pump lets signals in while the inputs are looked at; the
    // clock tells the milliseconds since the program started.
    CommandLineRun(CommandLineOptions options, QTextStream &err, bool terminal, EventPump pump,
                   std::function<qint64()> clockMs, QObject *parent = nullptr);
    ~CommandLineRun() override;

    // Runs to the end and gives the exit status.
    int exec();
    // A signal such as SIGINT: stops the run as "Stop" does; a second one
    // ends the encoders at once.
    void interrupt(int signalNumber);

private:
    struct Run;

    int prepare();
    void showProgress(bool force);
    void fileDone(int row, const QString &verdict);
    void clearProgressLine();

    CommandLineOptions options_;
    QTextStream &err_;
    bool terminal_;
    EventPump pump_;
    std::function<qint64()> clockMs_;
    qint64 lastShownMs_ = -1;
    bool progressShown_ = false;
    int interruptedBy_ = 0;
    std::unique_ptr<Run> run_;
};
