// SPDX-License-Identifier: GPL-3.0-or-later
// How "tunemill" reads its arguments, and the texts it prints: --help,
// --version and the line of a usage error. The real program is run only
// for those texts and their exit codes; the runs that convert files are
// test_console_run's.
#include "cli/CommandLine.h"
#include "core/media/InputFormats.h"
#include "support/CommandLineProgram.h"
#include "support/TestFiles.h"
#include "support/WavWriter.h"

#include <QHash>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include <utility>

namespace {
// Builds a WAV of the given length, rate and channel count through WavBytes and writes it at path.
// badUsage uses it so the "in" folder holds one real audio file.
void writeWav(const QString &path, double seconds = 1.0, int sampleRate = 44100, int channels = 2)
{
    WavSpec spec;
    spec.seconds = seconds;
    spec.sampleRate = sampleRate;
    spec.channels = channels;
    WriteTestFile(path, WavBytes(spec));
}

// What a command line says once read: its error, the window's paths, or the
// options to convert with; nothing for --help and --version.
QString describe(const CommandLine &line)
{
    // An error gives just its message, so the rows compare the exact text the parser produced.
    if (line.mode == CommandLine::Mode::Error)
        return line.error;
    // Window paths are joined with commas and the current directory is replaced by "CWD", so the
    // rows match wherever the tests run. As row "window with paths" shows, a relative path comes
    // back absolute and "folder/" loses its slash.
    if (line.mode == CommandLine::Mode::Window)
        return line.windowPaths.join(QLatin1Char(',')).replace(QDir::currentPath(), QStringLiteral("CWD"));
    // Help and Version carry nothing to describe, which is why their rows expect "".
    if (line.mode != CommandLine::Mode::Convert)
        return {};
    const CommandLineOptions &o = line.options;
    // The seven fields are always printed; each flag that is on adds one word and a space to %8,
    // and the paths close the line, joined by commas. For example, {"--convert", "--overwrite",
    // "x"} gives "... quiet=0 overwrite x". An unset rate prints "same".
    return QStringLiteral("out=%1 keep=%2 rate=%3 jobs=%4 pattern=%5 skip=%6 quiet=%7 %8")
        .arg(o.outFolder)
        .arg(int(o.keepFolders))
        .arg(o.rateKbps ? QString::number(*o.rateKbps) : QStringLiteral("same"))
        .arg(o.jobs)
        .arg(o.pattern)
        .arg(int(o.skipExisting))
        .arg(int(o.quiet))
        .arg((o.overwrite ? QStringLiteral("overwrite ") : QString()) + (o.mirror ? QStringLiteral("mirror ") : QString())
             + (o.dryRun ? QStringLiteral("dry-run ") : QString()) + (o.fit.loudness ? QStringLiteral("loudness ") : QString())
             + (o.fit.coverSize ? QStringLiteral("cover=%1 ").arg(o.fit.coverSize) : QString())
             + (o.names ? QStringLiteral("names ") : QString()) + (o.portableNames ? QStringLiteral("portable ") : QString())
             + (o.playlists ? QStringLiteral("playlists ") : QString())
             + (o.albumsWhole ? QStringLiteral("albums-whole ") : QString())
             + [&o] {
                   // The copied formats are named in the order the options hold them. Row "formats
                   // copied, each once" shows "FLAC, mp3,flac" stored as flac then mp3: case
                   // folded, spaces trimmed and the repeat dropped.
                   QStringList copied;
                   for (const CopiedFormat format : o.copiedFormats)
                       copied << NameOfCopiedFormat(format);
                   // With no copied format the summary gains nothing, so most rows need no "copy="
                   // word.
                   return copied.isEmpty() ? QString() : QStringLiteral("copy=%1 ").arg(copied.join(QLatin1Char(',')));
               }()
             + o.paths.join(QLatin1Char(',')));
}
}

// Tests ParseCommandLine without running anything, then the real program for its usage errors,
// --help, --version and write errors, and checks that the help text and the parser agree.
class TestCommandLine : public QObject {
    Q_OBJECT

    QTemporaryDir temp_; // the program's TEMP
    // Holds the files a test makes; at() names paths inside it.
    QTemporaryDir dir_;

    QString at(const QString &name) const { return dir_.filePath(name); }

private Q_SLOTS:
    // Qt runs init before every test function and data row, so emptying and remaking dir_ keeps
    // one row's files from changing the next. badUsage relies on this when it checks that "in"
    // holds exactly a.wav.
    void init()
    {
        QVERIFY(QDir(dir_.path()).removeRecursively());
        QVERIFY(QDir().mkpath(dir_.path()));
    }

    // How the arguments are read, without running anything.
    void parse_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("mode");
        // Mode is stored as an int so the column needs no metatype for the enum; parse compares it
        // the same way.
        QTest::addColumn<QString>("expected"); // the error, or a summary of the options
        using M = CommandLine::Mode;
        auto row = [](const char *name, QStringList arguments, M mode, const QString &expected) {
            QTest::newRow(name) << arguments << int(mode) << expected;
        };
        // The default summary, so a row spells out only the words its flags add, e.g.
        // options("dry-run x").
        auto options = [](const char *summary) {
            return QStringLiteral("out= keep=0 rate=same jobs=0 pattern= skip=0 quiet=0 ") + QLatin1String(summary);
        };
        // The full refusal for a rate, listing every offered rate, reused by the rows whose rate
        // value is refused.
        auto notARate = [](const char *value) {
            return QStringLiteral("'%1' is not a rate for '--rate': use 'same' or one of 8, 16, 24, 32, 40, 48, 56, 64, "
                                  "80, 96, 112, 128, 144, 160, 192, 224, 256, 320").arg(QLatin1String(value));
        };
        row("window with paths", {"a.wav", "folder/", "/m/x.wav"}, M::Window, "CWD/a.wav,CWD/folder,/m/x.wav");
        // No arguments at all still opens the window, with no paths.
        row("window, no arguments", {}, M::Window, "");
        // --help wins even after --convert.
        row("help", {"--convert", "--help"}, M::Help, "");
        row("version", {"-V"}, M::Version, "");
        // An unset jobs count prints 0, while an explicit "--jobs 0" is refused (row "jobs zero").
        row("defaults", {"--convert", "x"}, M::Convert, "out= keep=0 rate=same jobs=0 pattern= skip=0 quiet=0 x");
        // Takes both "--jobs=3" and a value given apart; after "--", "--odd name" is a path, not
        // an option.
        row("all options", {"--convert", "--out", "o", "--keep-folders", "--rate", "192", "--jobs=3", "--pattern",
                            "*.flac", "--skip-existing", "-q", "--", "--odd name"},
            M::Convert, "out=o keep=1 rate=192 jobs=3 pattern=*.flac skip=1 quiet=1 --odd name");
        // A "k" suffix is dropped, so "128k" reads as 128.
        row("rate with k", {"--convert", "--rate=128k", "x"}, M::Convert,
            "out= keep=0 rate=128 jobs=0 pattern= skip=0 quiet=0 x");
        // "same" is matched without regard to case.
        row("rate same", {"--convert", "--rate", "SAME", "x"}, M::Convert,
            "out= keep=0 rate=same jobs=0 pattern= skip=0 quiet=0 x");
        row("overwrite", {"--convert", "--overwrite", "x"}, M::Convert, options("overwrite x"));
        row("mirror", {"--convert", "--mirror", "--out", "o", "x"}, M::Convert,
            "out=o keep=0 rate=same jobs=0 pattern= skip=0 quiet=0 mirror x");
        // --mirror, --playlists, --copy-formats and --keep-folders each need --out, and each is
        // refused without it.
        row("mirror without out", {"--convert", "--mirror", "x"}, M::Error, "'--mirror' needs '--out'");
        row("names", {"--convert", "--name", "{artist}/{title}", "--portable-names", "x"}, M::Convert,
            "out= keep=0 rate=same jobs=0 pattern= skip=0 quiet=0 names portable x");
        row("names, as one argument", {"--convert", "--name={title}", "x"}, M::Convert,
            "out= keep=0 rate=same jobs=0 pattern= skip=0 quiet=0 names x");
        // The error lists every field the name pattern knows, so the row pins that list as well.
        row("a name of an unknown field", {"--convert", "--name", "{titel}", "x"}, M::Error,
            "the pattern of '--name' is wrong: unknown field '{titel}' (the fields are artist, albumartist, album, "
            "title, track, disc, year, genre, composer, name, folder)");
        row("a name without its pattern", {"--convert", "--name"}, M::Error, "option '--name' needs a value");
        row("playlists", {"--convert", "--playlists", "--out", "o", "x"}, M::Convert,
            "out=o keep=0 rate=same jobs=0 pattern= skip=0 quiet=0 playlists x");
        row("playlists without out", {"--convert", "--playlists", "x"}, M::Error, "'--playlists' needs '--out'");
        row("formats copied, each once", {"--convert", "--copy-formats", "FLAC, mp3,flac", "--out", "o", "x"},
            M::Convert, "out=o keep=0 rate=same jobs=0 pattern= skip=0 quiet=0 copy=flac,mp3 x");
        // Only mp3 and flac can be copied; the first value not copied is the one named.
        row("a format not copied", {"--convert", "--copy-formats=mp3,ogg", "--out", "o", "x"}, M::Error,
            "'ogg' is not a format '--copy-formats' copies: use mp3, flac");
        // An empty list is refused, and the message quotes the empty value as ''.
        row("no format", {"--convert", "--copy-formats=", "--out", "o", "x"}, M::Error,
            "'' is not a format '--copy-formats' copies: use mp3, flac");
        row("formats copied without out", {"--convert", "--copy-formats", "mp3", "x"}, M::Error,
            "'--copy-formats' needs '--out'");
        // "tracks" is the default way, so it adds no word; "whole" adds "albums-whole".
        row("albums as tracks", {"--convert", "--cue", "tracks", "x"}, M::Convert, options("x"));
        row("albums whole", {"--convert", "--cue=whole", "x"}, M::Convert, options("albums-whole x"));
        row("albums some other way", {"--convert", "--cue", "split", "x"}, M::Error,
            "'split' is not a way '--cue' takes albums: use tracks or whole");
        // Every convert option outside --convert gets the same "works only with" refusal.
        row("mirror without convert", {"--mirror", "--out", "o", "x"}, M::Error,
            "option '--mirror' works only with '--convert'");
        row("dry run", {"--convert", "--dry-run", "x"}, M::Convert, options("dry-run x"));
        row("dry run with value", {"--convert", "--dry-run=1", "x"}, M::Error, "option '--dry-run' takes no value");
        row("loudness", {"--convert", "--loudness", "x"}, M::Convert, options("loudness x"));
        row("loudness with value", {"--convert", "--loudness=yes", "x"}, M::Error, "option '--loudness' takes no value");
        row("loudness without convert", {"--loudness", "x"}, M::Error, "option '--loudness' works only with '--convert'");
        row("overwrite with value", {"--convert", "--overwrite=yes", "x"}, M::Error,
            "option '--overwrite' takes no value");
        row("overwrite without convert", {"--overwrite", "x"}, M::Error,
            "option '--overwrite' works only with '--convert'");
        row("unknown option", {"--convert", "--fast", "x"}, M::Error, "unknown option '--fast'");
        row("rate not offered", {"--convert", "--rate", "100", "x"}, M::Error,
            "'100' is not a rate for '--rate': use 'same' or one of 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, "
            "128, 144, 160, 192, 224, 256, 320");
        // Jobs run from 1 to 64 inclusive: 0 and 65 are refused here, and 64 is taken at row "jobs
        // at the top".
        row("jobs zero", {"--convert", "--jobs", "0", "x"}, M::Error,
            "'0' is not a number of jobs for '--jobs': use 1 to 64");
        row("jobs too many", {"--convert", "--jobs", "65", "x"}, M::Error,
            "'65' is not a number of jobs for '--jobs': use 1 to 64");
        // Cover sizes run from 16 to 4096 pixels inclusive, the bounds taken at the next two rows.
        row("cover size", {"--convert", "--cover-size", "300", "x"}, M::Convert, options("cover=300 x"));
        row("smallest cover size", {"--convert", "--cover-size=16", "x"}, M::Convert, options("cover=16 x"));
        row("largest cover size", {"--convert", "--cover-size", "4096", "x"}, M::Convert, options("cover=4096 x"));
        const auto notACoverSize = [](const char *value) {
            return QStringLiteral("'%1' is not a cover size for '--cover-size': use 16 to 4096 pixels")
                .arg(QLatin1String(value));
        };
        // Every refused size gets the same message: out of range, zero, signed, with a unit, as a
        // box, or empty.
        row("cover size too small", {"--convert", "--cover-size", "15", "x"}, M::Error, notACoverSize("15"));
        row("cover size too large", {"--convert", "--cover-size", "4097", "x"}, M::Error, notACoverSize("4097"));
        row("cover size zero", {"--convert", "--cover-size", "0", "x"}, M::Error, notACoverSize("0"));
        row("cover size negative", {"--convert", "--cover-size", "-300", "x"}, M::Error, notACoverSize("-300"));
        row("cover size in pixels", {"--convert", "--cover-size", "300px", "x"}, M::Error, notACoverSize("300px"));
        row("cover size as a box", {"--convert", "--cover-size=300x300", "x"}, M::Error, notACoverSize("300x300"));
        // A number beyond any integer type is refused with the same text, not wrapped into range.
        row("cover size beyond any number", {"--convert", "--cover-size", "99999999999999999999", "x"}, M::Error,
            notACoverSize("99999999999999999999"));
        row("cover size empty", {"--convert", "--cover-size=", "x"}, M::Error, notACoverSize(""));
        row("cover size without convert", {"--cover-size", "300", "x"}, M::Error,
            "option '--cover-size' works only with '--convert'");
        // An option that needs a value and comes last has none to take.
        row("value missing", {"--convert", "x", "--out"}, M::Error, "option '--out' needs a value");
        row("flag with value", {"--convert", "--quiet=yes", "x"}, M::Error, "option '--quiet' takes no value");
        row("keep without out", {"--convert", "--keep-folders", "x"}, M::Error, "'--keep-folders' needs '--out'");
        // --out and --beside exclude each other, in either order (row "beside after out").
        row("out and beside", {"--convert", "--beside", "--out", "o", "x"}, M::Error,
            "'--out' and '--beside' cannot be used together");
        // Options alone, with no path, are refused.
        row("nothing given", {"--convert", "--out", "o"}, M::Error, "no file or folder to convert was given");
        row("option without convert", {"--out", "o", "x"}, M::Error, "option '--out' works only with '--convert'");
        // Qt's own options are the window's to take; ours are not.
        row("qt option", {"-platform", "offscreen", "x"}, M::Error, "unknown option '-platform'");
        // -platform is unknown to the converter even with --convert; only the window passes it on.
        row("qt option with convert", {"--convert", "-platform", "offscreen", "x"}, M::Error,
            "unknown option '-platform'");

        // Odd arguments, read as they are today.
        row("option twice", {"--convert", "--jobs", "2", "--jobs=4", "x"}, M::Convert,
            "out= keep=0 rate=same jobs=4 pattern= skip=0 quiet=0 x");
        // A later "same" undoes an earlier rate.
        row("rate, then same", {"--convert", "--rate", "192", "--rate", "same", "x"}, M::Convert, options("x"));
        row("flag twice", {"--convert", "-q", "--quiet", "x"}, M::Convert,
            "out= keep=0 rate=same jobs=0 pattern= skip=0 quiet=1 x");
        // --convert and its options may follow the paths; the paths keep their order.
        row("options after the paths", {"x", "--out", "o", "y", "--convert"}, M::Convert,
            "out=o keep=0 rate=same jobs=0 pattern= skip=0 quiet=0 x,y");
        // A value is taken as given even when it looks like an option: "--quiet" becomes the out
        // folder and quiet stays 0.
        row("value like an option", {"--convert", "--out", "--quiet", "x"}, M::Convert,
            "out=--quiet keep=0 rate=same jobs=0 pattern= skip=0 quiet=0 x");
        // "--" as a value does not end the options, so the -q after it is still read as a flag.
        row("value is --", {"--convert", "--pattern", "--", "-q", "x"}, M::Convert,
            "out= keep=0 rate=same jobs=0 pattern=-- skip=0 quiet=1 x");
        // Only the first "=" splits name from value, so the value keeps "a=b".
        row("value with =", {"--convert", "--out=a=b", "x"}, M::Convert,
            "out=a=b keep=0 rate=same jobs=0 pattern= skip=0 quiet=0 x");
        // A sign, emptiness or overflow each make a jobs count invalid; only plain digits in range
        // are taken.
        row("negative jobs", {"--convert", "--jobs", "-1", "x"}, M::Error,
            "'-1' is not a number of jobs for '--jobs': use 1 to 64");
        row("jobs signed", {"--convert", "--jobs=+3", "x"}, M::Error,
            "'+3' is not a number of jobs for '--jobs': use 1 to 64");
        row("jobs empty", {"--convert", "--jobs=", "x"}, M::Error, "'' is not a number of jobs for '--jobs': use 1 to 64");
        row("jobs far too many", {"--convert", "--jobs", "99999999999", "x"}, M::Error,
            "'99999999999' is not a number of jobs for '--jobs': use 1 to 64");
        row("jobs at the top", {"--convert", "--jobs", "64", "x"}, M::Convert,
            "out= keep=0 rate=same jobs=64 pattern= skip=0 quiet=0 x");
        // A rate must be digits with at most a k or K after them: "k" alone and "kbps" are
        // refused.
        row("rate empty", {"--convert", "--rate=", "x"}, M::Error, notARate(""));
        row("rate only k", {"--convert", "--rate", "k", "x"}, M::Error, notARate("k"));
        row("rate with kbps", {"--convert", "--rate", "192kbps", "x"}, M::Error, notARate("192kbps"));
        row("rate with capital K", {"--convert", "--rate", "192K", "x"}, M::Convert,
            "out= keep=0 rate=192 jobs=0 pattern= skip=0 quiet=0 x");
        // A leading zero is read as a number: "0192" is 192.
        row("rate with a leading zero", {"--convert", "--rate", "0192", "x"}, M::Convert,
            "out= keep=0 rate=192 jobs=0 pattern= skip=0 quiet=0 x");
        // An empty pattern, given with "=" or apart, gets its own message rather than "needs a
        // value".
        row("pattern empty", {"--convert", "--pattern=", "x"}, M::Error,
            "option '--pattern' needs a pattern such as *.wav");
        row("pattern empty apart", {"--convert", "--pattern", "", "x"}, M::Error,
            "option '--pattern' needs a pattern such as *.wav");
        // An empty out folder is refused with its own message.
        row("out empty", {"--convert", "--out=", "x"}, M::Error, "option '--out' needs a folder");
        row("value missing, options ended", {"--convert", "--rate"}, M::Error, "option '--rate' needs a value");
        row("convert with value", {"--convert=yes", "x"}, M::Error, "option '--convert' takes no value");
        // Any value after "=" on a flag is refused, even an empty one.
        row("flag with empty value", {"--convert", "--beside=", "x"}, M::Error, "option '--beside' takes no value");
        // Short options take no "=" and cannot be bundled; such an argument is unknown as a whole.
        row("short flag with value", {"--convert", "-q=1", "x"}, M::Error, "unknown option '-q=1'");
        row("short flags together", {"--convert", "-qh", "x"}, M::Error, "unknown option '-qh'");
        // A name must match exactly: one dash for the short form, two for the long, and lowercase
        // only.
        row("long name, one dash", {"--convert", "-quiet", "x"}, M::Error, "unknown option '-quiet'");
        row("short name, two dashes", {"--convert", "--q", "x"}, M::Error, "unknown option '--q'");
        row("unknown with value", {"--convert", "--fast=yes", "x"}, M::Error, "unknown option '--fast=yes'");
        row("name in capitals", {"--convert", "--QUIET", "x"}, M::Error, "unknown option '--QUIET'");
        row("just =", {"--convert", "--=x", "x"}, M::Error, "unknown option '--=x'");
        row("help short", {"-h"}, M::Help, "");
        row("help with value", {"--help=x"}, M::Error, "option '--help' takes no value");
        row("help with empty value", {"--help="}, M::Error, "option '--help' takes no value");
        row("version with value", {"--convert", "--version=1", "x"}, M::Error, "option '--version' takes no value");
        // Whichever decides first wins: --help before a bad rate gives Help, but a bad rate before
        // --help is an error.
        row("help before a mistake", {"--help", "--rate", "7"}, M::Help, "");
        row("help after a mistake", {"--convert", "--rate", "7", "--help"}, M::Error, notARate("7"));
        // --version before --help gives Version.
        row("version before help", {"--version", "--help"}, M::Version, "");
        // A lone dash is a path, not an option.
        row("a dash is a path", {"--convert", "-"}, M::Convert, options("-"));
        // After "--" every argument is a path, even another "--".
        row("options ended", {"--convert", "--", "--quiet", "-q", "--"}, M::Convert, options("--quiet,-q,--"));
        // Without --convert before "--", the "--convert" after it is a path and the window opens.
        row("convert after --", {"--", "--convert"}, M::Window, "CWD/--convert");
        row("only -- given", {"--convert", "--"}, M::Error, "no file or folder to convert was given");
        // The need for --out is reported before the lack of a path.
        row("needs out before any path", {"--convert", "--keep-folders"}, M::Error, "'--keep-folders' needs '--out'");
        row("beside after out", {"--convert", "--out", "o", "--beside", "x"}, M::Error,
            "'--out' and '--beside' cannot be used together");
        // With --beside and --keep-folders, the missing --out is what gets reported, not the
        // exclusion.
        row("beside and keep", {"--convert", "--beside", "--keep-folders", "x"}, M::Error,
            "'--keep-folders' needs '--out'");
        // A short convert option is refused outside --convert like a long one.
        row("short option without convert", {"x", "-q"}, M::Error, "option '-q' works only with '--convert'");
        row("first option without convert", {"--jobs", "2", "--out", "o"}, M::Error,
            "option '--jobs' works only with '--convert'");
        row("beside without convert", {"--beside"}, M::Error, "option '--beside' works only with '--convert'");
        // A bad value or an unknown option is reported before the missing --convert, even when the
        // mistake comes after a convert option (row "unknown without convert").
        row("bad value without convert", {"--rate", "7", "x"}, M::Error, notARate("7"));
        row("unknown without convert", {"--out", "o", "--fast"}, M::Error, "unknown option '--fast'");
    }
    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, mode);
        QFETCH(QString, expected);
        // The arguments come without the program's name, as every row starts with options or
        // paths.
        const CommandLine line = ParseCommandLine(arguments);
        QCOMPARE(int(line.mode), mode);
        const bool qtOption = arguments.value(0) == QLatin1String("-platform");
        // Every mode but Window runs without a window. A first argument "-platform" is the
        // exception: it gives Error, yet still asks for the window.
        QCOMPARE(RunsWithoutWindow(line), line.mode != CommandLine::Mode::Window && !qtOption);
        QCOMPARE(describe(line), expected);
    }

    // Mistakes in the arguments: one line, a pointer to --help, status 2,
    // nothing written.
    void badUsage_data()
    {
        // "reason" is a piece the error output must contain. Some rows give the whole line, so its
        // "tunemill: " head and the newline are pinned too.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("reason");
        QTest::newRow("unknown") << QStringList{"--convert", "--bogus", "in"} << "unknown option '--bogus'";
        QTest::newRow("rate") << QStringList{"--convert", "--rate", "7", "in"} << "is not a rate";
        QTest::newRow("cover size") << QStringList{"--convert", "--cover-size", "big", "in"}
                                    << "tunemill: 'big' is not a cover size for '--cover-size': use 16 to 4096 pixels\n";
        QTest::newRow("out missing") << QStringList{"--convert", "--out", "missing", "in"}
                                     << "missing' does not exist";
        QTest::newRow("out is a file") << QStringList{"--convert", "--out", "in/a.wav", "in"}
                                       << "a.wav' is not a folder";
        QTest::newRow("nothing to convert") << QStringList{"--convert", "--pattern", "*.flac", "in"}
                                            << "nothing to convert";
        // A newline in a path is shown in the shell's $'...' quoting, keeping the message on one
        // line.
        QTest::newRow("out with a newline") << QStringList{"--convert", "--out", "gone\nfolder", "in"}
                                            << "tunemill: the output folder 'gone'$'\\n''folder' does not exist\n";
        // An escape byte is shown as \033 inside $'...', so the message never writes the raw
        // control sequence.
        QTest::newRow("pattern with an escape") << QStringList{"--convert", "--pattern", "*\x1b[2J", "in"}
                                                << "no file matches '*'$'\\033''[2J' in the given folders\n";
        QTest::newRow("help with a value") << QStringList{"--help=x"} << "tunemill: option '--help' takes no value\n";
        QTest::newRow("version with a value") << QStringList{"--version=x", "in"}
                                              << "tunemill: option '--version' takes no value\n";
    }
    void badUsage()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, reason);
        // A real input file, so "in" exists and has audio; "out is a file" points --out at it.
        writeWav(at("in/a.wav"));
        // Rows name "in", "missing" and "in/a.wav" as bare words; here they become paths inside
        // dir_.
        for (QString &argument : arguments)
            if (argument == QLatin1String("in") || argument == QLatin1String("missing")
                || argument == QLatin1String("in/a.wav"))
                argument = at(argument);
        const Outcome outcome = tunemill(arguments, temp_.path());
        // Every mistake in the arguments ends with status 2.
        QCOMPARE(outcome.exitCode, 2);
        QVERIFY2(outcome.err.contains(reason), qPrintable(outcome.err));
        // Errors go to the error stream only; standard output stays empty.
        QCOMPARE(outcome.out, QString());
        QVERIFY(outcome.err.startsWith(QLatin1String("tunemill: ")));
        QVERIFY(outcome.err.contains(QLatin1String("Try 'tunemill --help'")));
        // A refused run creates nothing: the input folder is unchanged and the missing out folder
        // is still missing.
        QCOMPARE(Entries(at("in")), QStringList{"a.wav"});
        QVERIFY(!QFileInfo::exists(at("missing")));
    }

    // The program prints the text of --help, with its parts.
    void helpAndVersion()
    {
        const Outcome help = tunemill({QStringLiteral("--help")}, temp_.path());
        QCOMPARE(help.exitCode, 0);
        // The printed text must be exactly CommandLineHelp(), the same text the other help tests
        // read.
        QCOMPARE(help.out, CommandLineHelp());
        for (const char *part : {"Usage: tunemill ", "\nOptions:\n", "\nExit status:\n", "\nExamples:\n"})
            QVERIFY2(help.out.contains(QLatin1String(part)), part);
        // The audio files a folder gives, by their extensions.
        for (const QString &pattern : AudioFilePatterns())
            QVERIFY2(help.out.contains(QLatin1Char(' ') + pattern.mid(1) + QLatin1Char(' '))
                         || help.out.contains(QLatin1Char(' ') + pattern.mid(1) + QLatin1Char('\n')),
                     qPrintable(pattern));
        // What a walk leaves out by name.
        QVERIFY(QString(help.out).replace(QLatin1Char('\n'), QLatin1Char(' '))
                    .contains(QLatin1String("whose names begin with \"~\" or \".\" are left out of a walk")));
    }

    // Every option --help lists, in the layout help2man reads for the manual
    // page ("  -q, --quiet          print ...", its text from the 24th
    // column on), is one the parser takes: with a value where a placeholder
    // is shown and only there, by its short name as by its long one. The
    // parser takes no short option the text does not list, and the text
    // names no option it does not list.
    void helpListsWhatTheParserTakes()
    {
        const QString help = CommandLineHelp();
        const QString heading = QStringLiteral("\nOptions:\n");
        // If the heading is missing, indexOf gives -1 and start becomes heading.size() - 1, which
        // the check below refuses.
        const qsizetype start = help.indexOf(heading) + heading.size();
        // The option block ends at the first blank line after the heading.
        const qsizetype end = help.indexOf(QLatin1String("\n\n"), start);
        QVERIFY(start >= heading.size() && end > start);
        struct Listed {
            QString shortName;   // "-q", or empty
            QString name;        // "--quiet"
            QString placeholder; // "DIR", or empty for a flag
        };
        QList<Listed> listed;
        QStringList problems;
        // An option line: two spaces, either a short name and ", " or four spaces, the long name,
        // an optional placeholder, then at least two spaces before its text.
        static const QRegularExpression optionLine(
            QStringLiteral("^  (?:(-[A-Za-z]), |    )(--[a-z][a-z-]*)(?: (\\S+))?( {2,})\\S"));
        // A continuation line is indented 23 spaces, so its text starts in the same column as the
        // option text.
        static const QRegularExpression moreLine(QStringLiteral("^ {23}\\S"));
        // A head too long for the column, alone on its line, its text below.
        static const QRegularExpression longOptionLine(
            QStringLiteral("^  (?:(-[A-Za-z]), |    )(--[a-z][a-z-]*)(?: (\\S+))?$"));
        // Each line must be an option line, a head alone or a continuation. A continuation before
        // any option counts as a problem, as does any other line.
        for (const QString &line : help.mid(start, end - start).split(QLatin1Char('\n'))) {
            // capturedEnd(4) == 23 puts the text at the 24th column. For example, "  -q, --quiet"
            // is 13 characters, and 10 spaces bring it to 23.
            if (const QRegularExpressionMatch option = optionLine.match(line);
                option.hasMatch() && option.capturedEnd(4) == 23)
                listed << Listed{option.captured(1), option.captured(2), option.captured(3)};
            else if (const QRegularExpressionMatch alone = longOptionLine.match(line); alone.hasMatch())
                listed << Listed{alone.captured(1), alone.captured(2), alone.captured(3)};
            else if (listed.isEmpty() || !moreLine.match(line).hasMatch())
                problems << QStringLiteral("not in the layout help2man reads: ") + line;
        }

        // A value to try for each placeholder.
        const QMap<QString, QStringList> values{{"DIR", {"o"}}, {"N", {"32"}}, {"N|same", {"192", "same"}},
                                                {"GLOB", {"*.wav"}}, {"PATTERN", {"{album}/{title}"}},
                                                {"LIST", {"mp3", "flac,mp3"}}, {"tracks|whole", {"tracks", "whole"}}};
        // Gives the mode number and the summary together, so two command lines can be checked as
        // read the same.
        auto said = [](const QStringList &arguments) {
            const CommandLine line = ParseCommandLine(arguments);
            return QStringLiteral("%1 %2").arg(int(line.mode)).arg(describe(line));
        };
        for (const Listed &option : std::as_const(listed)) {
            const QString &name = option.name;
            // A flag is tried once, bare; an option with a placeholder is tried with each value
            // from the map.
            QStringList tries{QString()}; // a flag is tried without a value
            if (!option.placeholder.isEmpty()) {
                // A placeholder missing from the map gives an empty list: that is reported, and
                // the option is then not tried with values.
                tries = values.value(option.placeholder);
                if (tries.isEmpty())
                    problems << QStringLiteral("no value to try for %1 %2").arg(name, option.placeholder);
                // An option that takes a value must, given last, report that it needs one.
                const QString missing = ParseCommandLine({"--convert", "x", name}).error;
                if (missing != QStringLiteral("option '%1' needs a value").arg(name))
                    problems << QStringLiteral("%1 given last: %2").arg(name, missing);
            } else if (const QString valued = ParseCommandLine({"--convert", name + "=1", "x"}).error;
                       valued != QStringLiteral("option '%1' takes no value").arg(name)) {
                // A flag given "=1" must be refused as taking no value.
                problems << QStringLiteral("%1=1: %2").arg(name, valued);
            }
            for (const QString &value : std::as_const(tries)) {
                // The trailing "x" must come back as the only path. A flag that took "x" as its
                // value, or an option that left its value as a path, shows up here.
                QStringList arguments{"--convert", name, value, "x"};
                if (value.isEmpty())
                    arguments.removeAt(2);
                const CommandLine line = ParseCommandLine(arguments);
                // A non-empty unknownOption means the parser did not recognise the listed name.
                if (!line.unknownOption.isEmpty())
                    problems << name + QStringLiteral(": the parser does not know it");
                else if (line.mode == CommandLine::Mode::Convert && line.options.paths != QStringList{"x"})
                    problems << arguments.join(QLatin1Char(' ')) + QStringLiteral(": the paths are ")
                                    + line.options.paths.join(QLatin1Char(','));
                // A value taken by an option that only works with --out.
                else if (!option.placeholder.isEmpty() && line.mode != CommandLine::Mode::Convert
                         && !line.error.endsWith(QStringLiteral("needs '--out'")))
                    problems << arguments.join(QLatin1Char(' ')) + QStringLiteral(": ") + line.error;
                // The short name must read exactly like the long one, in mode and in every option.
                if (!option.shortName.isEmpty()) {
                    QStringList byShortName = arguments;
                    byShortName[1] = option.shortName;
                    if (said(byShortName) != said(arguments))
                        problems << QStringLiteral("%1 is not read as %2").arg(option.shortName, name);
                }
            }
        }

        // The short options the parser takes are those listed.
        QSet<QString> listedNames;
        for (const Listed &option : std::as_const(listed))
            listedNames << option.name << option.shortName;
        // Flags without a short name added an empty string, which must not count as a name.
        listedNames.remove(QString());
        // Tries every printable ASCII character from '!' to '~' as a one-letter option. The parser
        // must take exactly those listed, no more and no fewer.
        for (char c = '!'; c <= '~'; ++c) {
            const QString name = QStringLiteral("-") + QLatin1Char(c);
            if (c == '-')
                continue; // "--" ends the options
            if (ParseCommandLine({"--convert", name, "x"}).unknownOption.isEmpty() != listedNames.contains(name))
                problems << name + (listedNames.contains(name) ? QStringLiteral(": listed, but the parser does not know it")
                                                               : QStringLiteral(": the parser takes it, unlisted"));
        }
        // Every option the text names, in its prose and examples, is listed.
        static const QRegularExpression named(QStringLiteral("(?<![\\w-])(--[a-z][a-z-]*|-[A-Za-z])(?![\\w-])"));
        // Scans the whole text, prose and examples included. The lookarounds keep names inside
        // words out: in "well-known", "-known" follows a letter and is skipped.
        for (auto match = named.globalMatch(help); match.hasNext();)
            if (const QString name = match.next().captured(1); !listedNames.contains(name))
                problems << name + QStringLiteral(": named, but not listed");
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
        // Requires at least ten listed options, so a layout the parse misses almost entirely
        // cannot pass with all the checks above run on nothing.
        QVERIFY2(listed.size() >= 10, qPrintable(QString::number(listed.size())));
    }

    // --help reads on a terminal of 80 columns and says each thing once:
    // no line is longer, and no line but a blank one comes twice. Both the
    // text and what the program prints, the manual page's source.
    void helpFitsAndSaysEachThingOnce_data()
    {
        QTest::addColumn<bool>("program");
        QTest::newRow("CommandLineHelp()") << false;
        QTest::newRow("tunemill --help") << true;
    }
    void helpFitsAndSaysEachThingOnce()
    {
        QFETCH(bool, program);
        // The same checks run on the function's text and on what the program prints for --help.
        QString text = CommandLineHelp();
        if (program) {
            const Outcome help = tunemill({QStringLiteral("--help")}, temp_.path());
            QCOMPARE(help.exitCode, 0);
            text = help.out;
        }
        // A text this short would pass both checks trivially, so more than 20 lines are required
        // first.
        QVERIFY(text.count(QLatin1Char('\n')) > 20);
        QStringList problems;
        QHash<QString, int> seen; // a line, its spaces aside, and where it was first
        const QStringList lines = text.split(QLatin1Char('\n'));
        // Lines are numbered from 1, so seen.value() returning 0 means the line was not seen
        // before.
        for (int number = 1; number <= lines.size(); ++number) {
            const QString &line = lines[number - 1];
            // Columns are counted in code points, so a character outside the BMP counts once, not
            // as two UTF-16 units.
            if (const qsizetype columns = line.toUcs4().size(); columns > 80)
                problems << QStringLiteral("line %1 has %2 columns: %3").arg(number).arg(columns).arg(line);
            // simplified() collapses runs of spaces, so two lines that differ only in indentation
            // or spacing count as a repeat.
            const QString words = line.simplified();
            if (words.isEmpty())
                continue;
            if (const int first = seen.value(words); first > 0)
                problems << QStringLiteral("line %1 repeats line %2: %3").arg(number).arg(first).arg(line);
            else
                seen.insert(words, number);
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    // --version names the program's licence and the encoder's: FFmpeg's
    // LGPL and where its source is named for the encoders built in, or the
    // installed encoder (TUNEMILL_TEST_ENCODER, for a package's program).
    void versionNamesLicences()
    {
        // Empty means the encoders built in; otherwise it names the installed encoder the program
        // reports.
        const QString encoder = qEnvironmentVariable("TUNEMILL_TEST_ENCODER");
        const Outcome version = tunemill({QStringLiteral("--version")}, temp_.path());
        QCOMPARE(version.exitCode, 0);
        QVERIFY(version.out.startsWith(QLatin1String("tunemill ")));
        QVERIFY2(version.out.contains(QLatin1String("\nLicense GPL-3.0-or-later: GNU GPL version 3 or later")),
                 qPrintable(version.out));
        if (encoder.isEmpty())
            QVERIFY2(version.out.contains(QLatin1String("GNU LGPL\nversion 2.1 or later"))
                         && version.out.contains(QLatin1String("FFMPEG-SOURCE")),
                     qPrintable(version.out));
        else
            QVERIFY2(version.out.contains(QStringLiteral("It converts with %1 (FFmpeg)").arg(encoder)),
                     qPrintable(version.out));
        // Besides the pieces checked, the whole output must equal CommandLineVersion for the same
        // encoder.
        QCOMPARE(version.out, CommandLineVersion(encoder));
    }

    // --help and --version say so when their text cannot be written, as
    // GNU tools do, instead of ending as if all went well.
    void writeError_data()
    {
        QTest::addColumn<QString>("option");
        for (const char *option : {"--help", "-h", "--version", "-V"})
            QTest::newRow(option) << QString::fromLatin1(option);
    }
    void writeError()
    {
        QFETCH(QString, option);
        // Standard output goes to /dev/full, where every write fails with ENOSPC. The program must
        // notice and exit 1 with strerror's text, not 0.
        QProcess process;
        // Runs with the environment from withoutDisplay, as the tunemill helper does for the other
        // runs.
        process.setProcessEnvironment(withoutDisplay(temp_.path()));
        process.setStandardOutputFile(QStringLiteral("/dev/full"));
        process.start(ProgramUnderTest(), {option});
        // finish waits for the run and collects its exit code and both streams.
        const Outcome outcome = finish(process);
        QCOMPARE(outcome.exitCode, 1);
        QCOMPARE(outcome.err, QStringLiteral("tunemill: write error: No space left on device\n"));
    }
};

// Runs the test slots under a QCoreApplication, with no display needed.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
