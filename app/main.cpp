// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CommandLine.h"
#include "gui/Dialogs.h"
#include "gui/Form1.h"
#include "core/system/InterruptSignals.h"
#include "core/system/StandardDescriptors.h"
#include "core/files/FileNameBytes.h"
#include "core/files/Leftovers.h"
#include "core/media/ResultCache.h"
#include "core/files/PathHelpers.h"
#include "core/settings/Settings.h"
#include "cli/ConsoleRun.h"
#include "core/media/ResultCache.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QScreen>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <optional>

#include <unistd.h>

namespace {
// Chosen by the build: an installed ffmpeg, or empty for the bundled images.
QString encoderProgram()
{
    return QStringLiteral(TUNEMILL_ENCODER_PROGRAM);
}

// Where this run lists its temporary folders, once what killed runs left is
// gone; said when the folder of the user's choice cannot be used.
QString prepareLedger(const RunIdentity &self)
{
    const LedgerFolders folders =
        ChooseLedgerFolders({DefaultLedgerFolder(), qEnvironmentVariable("HOME"),
                             qEnvironmentVariable("XDG_RUNTIME_DIR"), QDir::tempPath()});
    if (!folders.warning.isEmpty())
        std::fprintf(stderr, "tunemill: %s\n", qPrintable(folders.warning));
    for (const QString &folder : folders.clear)
        RemoveLeftovers(folder, self);
    return folders.folder;
}

QStringList argumentsOf(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << NameFromBytes(argv[i]); // a name that is not UTF-8 keeps its bytes
    return arguments;
}

// --convert, --help and --version need no display: no GUI application is made.
int runWithoutWindow(int argc, char *argv[], const CommandLine &line)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tunemill"));
    QTextStream err(stderr);
    switch (line.mode) {
    case CommandLine::Mode::Help:
        return PrintToStandardOutput(CommandLineHelp());
    case CommandLine::Mode::Version:
        return PrintToStandardOutput(CommandLineVersion(encoderProgram()));
    case CommandLine::Mode::Error:
        err << "tunemill: " << line.error << '\n' << CommandLineHelpPointer() << '\n';
        return 2;
    default:
        break;
    }
    QElapsedTimer clock;
    clock.start();
    InterruptSignals signals;
    const RunIdentity self = RunIdentityOfThisProcess();
    // A dry run writes nothing, not even the list of its temporary folders.
    std::optional<LeftoverLedger> ledger;
    if (!line.options.dryRun)
        ledger.emplace(prepareLedger(self), self);
    ConsoleRun run(line.options, err, ::isatty(STDERR_FILENO) == 1,
                   EventPump([] { QCoreApplication::processEvents(); }), [&clock] { return clock.elapsed(); },
                   encoderProgram(), ledger ? &*ledger : nullptr, &signals, DefaultResultStore());
    QObject::connect(&signals, &InterruptSignals::interrupted, &run, &ConsoleRun::interrupt);
    return run.exec();
}
}

int main(int argc, char *argv[])
{
    OpenStandardDescriptors();
    // A reader gone from the other end of a pipe (| head) stops the messages,
    // not the run: writes then fail instead of killing the program.
    ::signal(SIGPIPE, SIG_IGN);

    const QStringList arguments = argumentsOf(argc, argv);
    if (const CommandLine given = ParseCommandLine(arguments); RunsWithoutWindow(given))
        return runWithoutWindow(argc, argv, given);
    if (!DisplayGiven(arguments, QProcessEnvironment::systemEnvironment())) {
        std::fprintf(stderr, "tunemill: %s\n", qPrintable(NoDisplayMessage()));
        return 2;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tunemill"));
    // Qt has taken its own options (-platform, ...) out by now.
    const CommandLine line = ParseCommandLine(QCoreApplication::arguments().mid(1));
    if (line.mode != CommandLine::Mode::Window) {
        QTextStream(stderr) << "tunemill: " << line.error << '\n' << CommandLineHelpPointer() << '\n';
        return 2;
    }

    PlatformSettingsStore settings;
    QtDialogs dialogs;
    InterruptSignals signals;
    // What runs of a killed program left goes before this one makes its own.
    const RunIdentity self = RunIdentityOfThisProcess();
    LeftoverLedger ledger(prepareLedger(self), self);
    Form1Services services{settings, dialogs, ProgramDataFolder(QCoreApplication::applicationDirPath()),
                           [] { return QRandomGenerator::global()->generateDouble(); },
                           [](const QUrl &url) { return QDesktopServices::openUrl(url); },
                           EventPump([] { QCoreApplication::processEvents(); })};
    services.ledger = &ledger;
    services.signals = &signals;
    services.encoderProgram = encoderProgram();
    Form1 window(services);
    // Connected before start-up lets any event in.
    QObject::connect(&signals, &InterruptSignals::interrupted, &window, &Form1::onInterrupted);
    window.onLoad();
    if (const QScreen *screen = window.screen())
        window.move(screen->availableGeometry().center() - window.rect().center());
    window.show();
    dialogs.keepRoomForBoxes();
    if (!line.windowPaths.isEmpty())
        window.OpenPaths(line.windowPaths);
    return app.exec();
}
