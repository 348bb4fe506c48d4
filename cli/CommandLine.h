// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/media/CopiedFormats.h"
#include "core/media/ResultFit.h"
#include "core/run/NamePattern.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

// What "tunemill --convert ..." was asked to do.
struct CommandLineOptions {
    QString outFolder;            // empty: each result beside its input
    bool keepFolders = false;     // with outFolder: keep the folders below each walked FOLDER
    std::optional<int> rateKbps;  // none: each input's own rate
    int jobs = 0;                 // 0: one per processor core
    QString pattern;              // empty: every file of a format the encoder reads
    bool skipExisting = false;
    bool overwrite = false;       // replace any file at a result's name, not only the input's own result
    bool quiet = false;
    bool mirror = false;          // keep DIR/NAME in step with each FOLDER; implies keepFolders and skipExisting
    bool dryRun = false;          // say what would be done, and write nothing
    ResultFit fit;                // what each result is made to fit beyond its audio
    std::optional<NamePattern> names; // each result named from its source's tags
    bool portableNames = false;   // names any disk takes, on any disk
    bool playlists = false;       // the playlists found go to --out, naming the results
    QList<CopiedFormat> copiedFormats; // inputs of these formats are copied to --out as they are
    bool albumsWhole = false;     // an album image with a cue sheet stays one result, its tracks chapters
    QStringList paths;
};

// How the program was started.
struct CommandLine {
    enum class Mode { Window, Convert, Help, Version, Error };
    Mode mode = Mode::Window;
    CommandLineOptions options;   // Convert
    QStringList windowPaths;      // Window: files and folders to open in the list, as full paths
    QString error;                // Error: one line, without the program's name
    bool convert = false;         // "--convert" was given
    QString unknownOption;        // Error: the option not known here, if that was the mistake
};

// Reads the arguments after the program's name. Options may come as
// "--out DIR" or "--out=DIR"; "--" ends them.
CommandLine ParseCommandLine(const QStringList &arguments);

// True when the command line asks for a mode without a window (--convert,
// --help, --version, or a mistake in them), so no display is needed. Qt's
// own options (-platform, -style, ...) without --convert are the window's.
bool RunsWithoutWindow(const CommandLine &line);

// Whether a window could be shown at all: a display named in the
// environment (X11, Wayland, or a Qt platform chosen) or on the command line
// (-platform, -display). Without one Qt would abort.
bool DisplayGiven(const QStringList &arguments, const QProcessEnvironment &environment);
// What is said, after the program's name, when no display is given.
QString NoDisplayMessage();

// The text of "--help"; also the source of the manual page.
QString CommandLineHelp();
// The text of "--version", with the licences; encoderProgram: the installed
// encoder the program runs, empty for its own.
QString CommandLineVersion(const QString &encoderProgram);
// The rate of "--rate same" for an input whose own rate cannot be read:
// the window's first choice.
int CommandLineFallbackKbps();
// The line that follows a usage error.
QString CommandLineHelpPointer();
// Writes the text of --help or --version to standard output. A write that
// fails (a full disk, a closed output) is said on standard error as GNU
// tools say it. Gives the exit status: 0, or 1 after such a failure.
int PrintToStandardOutput(const QString &text);
