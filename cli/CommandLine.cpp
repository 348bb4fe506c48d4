#include "cli/CommandLine.h"

#include "core/Settings.h"
#include "core/BitRate.h"
#include "core/ConversionEngine.h"

#include <QDir>
#include <QFileInfo>

namespace {
// The rates of the window's list, as plain numbers.
QList<int> rateChoices()
{
    QList<int> rates;
    for (const char *choice : BitRateChoices)
        rates << int(LeadingNumber(QString::fromLatin1(choice)));
    return rates;
}

QString rateList()
{
    QStringList texts;
    const QList<int> rates = rateChoices();
    for (auto rate = rates.crbegin(); rate != rates.crend(); ++rate)
        texts << QString::number(*rate);
    return texts.join(QStringLiteral(", "));
}

bool isWholeNumber(const QString &text)
{
    if (text.isEmpty() || text.size() > 9)
        return false;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

bool isOption(const QString &argument)
{
    return argument.size() > 1 && argument.startsWith(QLatin1Char('-'));
}
}

bool RunsWithoutWindow(const CommandLine &line)
{
    // The options QApplication takes out of the arguments itself.
    static const QStringList qtOptions{
        "-platform", "-platformpluginpath", "-platformtheme", "-plugin", "-qwindowgeometry", "-qwindowicon",
        "-qwindowtitle", "-reverse", "-session", "-display", "-geometry", "-style", "-stylesheet", "-widgetcount",
        "-nograb", "-dograb", "-sync", "-name", "-title", "-visual", "-ncols", "-cmap", "-fn", "-font", "-bg",
        "-background", "-fg", "-foreground", "-btn", "-button", "-im", "-qmljsdebugger"};
    const bool qtOption = line.mode == CommandLine::Mode::Error && !line.convert
                       && qtOptions.contains(line.unknownOption.section(QLatin1Char('='), 0, 0));
    return line.mode != CommandLine::Mode::Window && !qtOption;
}

CommandLine ParseCommandLine(const QStringList &arguments)
{
    CommandLine line;
    CommandLineOptions &options = line.options;
    bool convert = false, beside = false, optionsEnded = false;
    QStringList paths;
    QStringList windowOnlyErrors;
    auto fail = [&](const QString &error) {
        line.mode = CommandLine::Mode::Error;
        line.error = error;
        return line;
    };

    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (optionsEnded || !isOption(argument)) {
            paths << argument;
            continue;
        }
        if (argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        QString name = argument;
        std::optional<QString> inlineValue;
        if (const qsizetype equals = argument.indexOf(QLatin1Char('=')); argument.startsWith(QLatin1String("--")) && equals > 0) {
            name = argument.left(equals);
            inlineValue = argument.mid(equals + 1);
        }
        auto value = [&]() -> std::optional<QString> {
            if (inlineValue)
                return inlineValue;
            if (i + 1 < arguments.size())
                return arguments[++i];
            return std::nullopt;
        };
        auto flag = [&](bool &target) {
            if (inlineValue)
                return false;
            target = true;
            return true;
        };

        if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
            line.mode = CommandLine::Mode::Help;
            return line;
        }
        if (name == QLatin1String("--version") || name == QLatin1String("-V")) {
            line.mode = CommandLine::Mode::Version;
            return line;
        }
        bool known = true, ok = true;
        if (name == QLatin1String("--convert")) {
            ok = flag(convert);
        } else if (name == QLatin1String("--beside")) {
            ok = flag(beside);
        } else if (name == QLatin1String("--keep-folders")) {
            ok = flag(options.keepFolders);
        } else if (name == QLatin1String("--skip-existing")) {
            ok = flag(options.skipExisting);
        } else if (name == QLatin1String("--quiet") || name == QLatin1String("-q")) {
            ok = flag(options.quiet);
        } else if (name == QLatin1String("--out") || name == QLatin1String("--pattern") ||
                   name == QLatin1String("--rate") || name == QLatin1String("--jobs")) {
            const std::optional<QString> given = value();
            if (!given)
                return fail(QStringLiteral("option '%1' needs a value").arg(name));
            if (name == QLatin1String("--out")) {
                if (given->isEmpty())
                    return fail(QStringLiteral("option '--out' needs a folder"));
                options.outFolder = *given;
            } else if (name == QLatin1String("--pattern")) {
                if (given->isEmpty())
                    return fail(QStringLiteral("option '--pattern' needs a pattern such as *.wav"));
                options.pattern = *given;
            } else if (name == QLatin1String("--rate")) {
                if (given->compare(QLatin1String("same"), Qt::CaseInsensitive) == 0) {
                    options.rateKbps.reset();
                } else {
                    QString number = *given;
                    if (number.endsWith(QLatin1Char('k'), Qt::CaseInsensitive))
                        number.chop(1);
                    if (!isWholeNumber(number) || !rateChoices().contains(number.toInt()))
                        return fail(QStringLiteral("'%1' is not a rate for '--rate': use 'same' or one of %2")
                                        .arg(*given, rateList()));
                    options.rateKbps = number.toInt();
                }
            } else {
                if (!isWholeNumber(*given) || JobCount(*given, 0) != given->toInt())
                    return fail(QStringLiteral("'%1' is not a number of jobs for '--jobs': use 1 to 64").arg(*given));
                options.jobs = given->toInt();
            }
        } else {
            known = false;
        }
        if (!known) {
            line.unknownOption = name;
            line.convert = convert || arguments.contains(QStringLiteral("--convert"));
            return fail(QStringLiteral("unknown option '%1'").arg(argument));
        }
        if (!ok)
            return fail(QStringLiteral("option '%1' takes no value").arg(name));
        if (name != QLatin1String("--convert"))
            windowOnlyErrors << name;
    }

    if (!convert) {
        if (!windowOnlyErrors.isEmpty())
            return fail(QStringLiteral("option '%1' works only with '--convert'").arg(windowOnlyErrors.first()));
        // Full paths, as the list holds them.
        for (const QString &path : std::as_const(paths))
            line.windowPaths << QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        return line;
    }
    if (beside && !options.outFolder.isEmpty())
        return fail(QStringLiteral("'--out' and '--beside' cannot be used together"));
    if (options.keepFolders && options.outFolder.isEmpty())
        return fail(QStringLiteral("'--keep-folders' needs '--out'"));
    line.convert = true;
    if (paths.isEmpty())
        return fail(QStringLiteral("no file or folder to convert was given"));
    options.paths = paths;
    line.mode = CommandLine::Mode::Convert;
    return line;
}

int CommandLineFallbackKbps()
{
    return getBitRate(QString::fromLatin1(Setting::Kbps.defaultValue));
}

QString CommandLineHelpPointer()
{
    return QStringLiteral("Try 'tunemill --help' for more information.");
}

QString CommandLineVersion()
{
    return QStringLiteral("tunemill " TUNEMILL_VERSION "\n");
}

QString CommandLineHelp()
{
    return QStringLiteral(
               "Usage: tunemill [FILE|FOLDER]...\n"
               "  or:  tunemill --convert [OPTION]... FILE|FOLDER...\n"
               "Convert WAV and other audio files into M4A files (AAC audio in an MP4 container).\n"
               "\n"
               "Without --convert, the window opens with the FILEs in its list; the files of each\n"
               "FOLDER and its sub-folders are added as when the folder is dropped onto the list.\n"
               "\n"
               "With --convert, the files are converted without a window and without a display.\n"
               "A FILE is converted as given; a FOLDER and its sub-folders are searched for the\n"
               "files that match --pattern. No input file is ever replaced: a file whose result\n"
               "would replace an input is skipped, and inputs that would share a result get\n"
               "free names such as \"song (2).m4a\". A result takes its final name only once\n"
               "it is complete and checked, replacing an earlier result of the same name. Tags\n"
               "(title, artist, album, track, date, genre, comment) are copied into the result.\n"
               "The window's settings are neither read nor changed.\n"
               "\n"
               "Options:\n"
               "      --convert        convert the files instead of opening the window\n"
               "      --out DIR        put every result into the folder DIR, which must exist\n"
               "      --beside         put each result next to its input (the default)\n"
               "      --keep-folders   with --out: a file found in FOLDER goes to the same place\n"
               "                       below DIR/NAME, where NAME is the name of FOLDER; the\n"
               "                       folders are made as needed\n"
               "      --rate N|same    the AAC bit rate in kbit/s, one of %1;\n"
               "                       'same' (the default) keeps each input's own rate, and uses\n"
               "                       %2 when that cannot be read\n"
               "      --jobs N         run up to N encoders at once, 1 to 64 (default: one per\n"
               "                       processor core)\n"
               "      --pattern GLOB   the files taken from a FOLDER, without regard to case\n"
               "                       (default: *.wav; *.* takes every file)\n"
               "      --skip-existing  leave out a file whose result exists, is newer than the\n"
               "                       file and is a complete M4A file, and count it as converted\n"
               "  -q, --quiet          print only the files that were not converted\n"
               "  -h, --help           show this help and exit\n"
               "  -V, --version        show the version and exit\n"
               "\n"
               "Progress goes to standard error: on a terminal one line that is kept up to date,\n"
               "otherwise one line per finished file. A summary follows at the end. Ctrl+C stops\n"
               "the run: running encoders are ended, their unfinished files removed, and\n"
               "finished results kept.\n"
               "\n"
               "Exit status:\n"
               "  0    every file was converted\n"
               "  1    some file was not converted (failed or skipped)\n"
               "  2    bad usage, or nothing to convert\n"
               "  130  stopped by Ctrl+C (128 + the number of the signal)\n"
               "\n"
               "Examples:\n"
               "  tunemill --convert song.wav\n"
               "         Writes song.m4a next to song.wav, at the rate of song.wav.\n"
               "  tunemill --convert --rate 192 --out ~/m4a ~/Music/*.wav\n"
               "         Writes the results at 192 kbit/s into the folder ~/m4a.\n"
               "  tunemill --convert --out /m4a --keep-folders --skip-existing ~/Music\n"
               "         Converts every WAV file below ~/Music into /m4a/Music/..., keeping the\n"
               "         folders; run it again after a stop to convert only what is left.\n"
               "  tunemill --convert --pattern '*.flac' --jobs 2 ~/Music\n"
               "         Converts the FLAC files below ~/Music, two at a time.\n"
               "  tunemill ~/Music/song.wav ~/Recordings\n"
               "         Opens the window with song.wav and the files of ~/Recordings listed.\n")
        .arg(rateList(), QString::number(CommandLineFallbackKbps()));
}
