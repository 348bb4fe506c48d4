// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CommandLine.h"

#include "core/files/PathHelpers.h"
#include "core/media/BitRate.h"
#include "core/media/CoverFit.h"
#include "core/media/InputFormats.h"
#include "core/settings/Settings.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
// Accepts only 1 to 9 ASCII digits, so "+5", "-1", " 5", "5 " and the empty text are refused,
// while leading zeros pass: "007" is taken and later read as 7.
bool isWholeNumber(const QString &text)
{
    // With at most nine digits the largest accepted text is 999999999, below the int limit, so
    // every toInt() call that follows an accepted text gives the typed number rather than an
    // overflowed failure.
    if (text.isEmpty() || text.size() > 9)
        return false;
    // QChar compares code units, so digits of other scripts, or full-width digits, fall outside
    // '0'..'9' and are refused.
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// A lone "-" has one character and so counts as a path; "--" passes here and readArguments handles
// it next. Anything else starting with '-', such as "-5" or a name beginning with a dash, is read
// as an option unless it follows "--".
bool isOption(const QString &argument)
{
    return argument.size() > 1 && argument.startsWith(QLatin1Char('-'));
}

// What the arguments have said so far.
struct Reading {
    // Built up by the take functions; when reading stops early it is returned as it stands,
    // holding whatever earlier options had stored.
    CommandLine line;
    // Only set by --beside, which changes nothing in line.options; its one use is to let
    // combinationMistake refuse it together with --out.
    bool beside = false;
    // Every non-option argument in the order typed, plus everything after "--"; these become the
    // conversion paths or, made absolute, the window's paths.
    QStringList paths;
    // Filled by readOption only after take accepted the value, so a refused value never lands
    // here; only the first entry is reported.
    QStringList convertOnlyOptions; // as typed, for the message when --convert is missing
};

// Each takes one option's value (empty for a flag) and returns what is
// wrong with it, if anything.
using TakeValue = QString (*)(Reading &reading, const QString &value);

// Only an empty folder is refused here, which is what "--out=" gives. The folder is stored as
// typed, relative or not, and a later --out replaces an earlier one.
QString parseOut(Reading &reading, const QString &folder)
{
    if (folder.isEmpty())
        return QStringLiteral("option '--out' needs a folder");
    reading.line.options.outFolder = folder;
    return {};
}

// Same shape as parseOut: only empty is refused, and the last --pattern given wins.
QString parsePattern(Reading &reading, const QString &pattern)
{
    if (pattern.isEmpty())
        return QStringLiteral("option '--pattern' needs a pattern such as *.wav");
    reading.line.options.pattern = pattern;
    return {};
}

// "same" in any case clears the rate; otherwise one trailing k or K is dropped, so "192k", "192K"
// and "192" are all read as 192 if BitRateChoiceNamed knows it. "192kk" becomes "192k", which
// isWholeNumber refuses; a bare "k" becomes empty and is refused too.
QString parseRate(Reading &reading, const QString &rate)
{
    if (rate.compare(QLatin1String("same"), Qt::CaseInsensitive) == 0) {
        // Clearing the optional also undoes an earlier --rate N on the same line: the last --rate
        // given decides.
        reading.line.options.rateKbps.reset();
        return {};
    }
    QString number = rate;
    if (number.endsWith(QLatin1Char('k'), Qt::CaseInsensitive))
        number.chop(1);
    // The window's rates, as plain numbers.
    if (!isWholeNumber(number) || !BitRateChoiceNamed(number))
        return QStringLiteral("'%1' is not a rate for '--rate': use 'same' or one of %2")
            .arg(rate, BitRateChoicesText());
    // isWholeNumber already held the text to at most nine digits, so toInt cannot overflow here.
    reading.line.options.rateKbps = number.toInt();
    return {};
}

QString parseJobs(Reading &reading, const QString &jobs)
{
    // The number is accepted only when JobCount, given 0 as its fallback, returns exactly the
    // number typed; any value it would change or turn into the fallback is refused with the one
    // message.
    if (!isWholeNumber(jobs) || JobCount(jobs, 0) != jobs.toInt())
        return QStringLiteral("'%1' is not a number of jobs for '--jobs': use 1 to 64").arg(jobs);
    reading.line.options.jobs = jobs.toInt();
    return {};
}

// The sides a cover may be fitted to: from a watch's screen to beyond any
// phone's.
constexpr int smallestCoverSide = 16;
constexpr int largestCoverSide = 4096;

// Both bounds are inclusive: 16 and 4096 are taken, 15 and 4097 refused; "00600" passes and
// becomes 600.
QString parseCoverSize(Reading &reading, const QString &side)
{
    if (!isWholeNumber(side) || side.toInt() < smallestCoverSide || side.toInt() > largestCoverSide)
        return QStringLiteral("'%1' is not a cover size for '--cover-size': use %2 to %3 pixels")
            .arg(side)
            .arg(smallestCoverSide)
            .arg(largestCoverSide);
    // Stored under options.fit together with the loudness flag, as part of how results are fitted.
    reading.line.options.fit.coverSize = side.toInt();
    return {};
}

// Unlike the other setters its row sets convertOnly to false, so --convert never ends up in
// convertOnlyOptions.
QString setConvert(Reading &reading, const QString &)
{
    reading.line.convert = true;
    return {};
}

// Repeating any of these flags is harmless: each just sets its field to true again, and none can
// be turned off by a later argument.
QString setBeside(Reading &reading, const QString &)
{
    reading.beside = true;
    return {};
}

QString setKeepFolders(Reading &reading, const QString &)
{
    reading.line.options.keepFolders = true;
    return {};
}

QString setSkipExisting(Reading &reading, const QString &)
{
    reading.line.options.skipExisting = true;
    return {};
}

QString setOverwrite(Reading &reading, const QString &)
{
    reading.line.options.overwrite = true;
    return {};
}

QString setMirror(Reading &reading, const QString &)
{
    reading.line.options.mirror = true;
    return {};
}

QString setDryRun(Reading &reading, const QString &)
{
    reading.line.options.dryRun = true;
    return {};
}

// On a parse error the stored pattern is left as it was and the parser's own error text is passed
// on; on success the parsed pattern is moved in, replacing any earlier --name.
QString parseName(Reading &reading, const QString &pattern)
{
    NamePattern::Parsed parsed = NamePattern::parse(pattern);
    if (!parsed.pattern)
        return QStringLiteral("the pattern of '--name' is wrong: %1").arg(parsed.error);
    reading.line.options.names = std::move(parsed.pattern);
    return {};
}

QString setPortableNames(Reading &reading, const QString &)
{
    reading.line.options.portableNames = true;
    return {};
}

QString setPlaylists(Reading &reading, const QString &)
{
    reading.line.options.playlists = true;
    return {};
}

// The list is split at commas and each piece trimmed, so "mp3, flac" works. A repeated format is
// kept once in first-seen order. One unknown name refuses the whole list and leaves the earlier
// list unchanged.
QString parseCopyFormats(Reading &reading, const QString &list)
{
    QList<CopiedFormat> formats;
    for (const QString &name : list.split(QLatin1Char(','))) {
        const std::optional<CopiedFormat> format = CopiedFormatNamed(name.trimmed());
        if (!format)
            return QStringLiteral("'%1' is not a format '--copy-formats' copies: use %2")
                .arg(name.trimmed(), CopiedFormatNames());
        if (!formats.contains(*format))
            formats << *format;
    }
    // Assigned, not appended: a second --copy-formats replaces the first list.
    reading.line.options.copiedFormats = formats;
    return {};
}

QString parseCue(Reading &reading, const QString &mode)
{
    // The match is exact and case-sensitive, so "Whole" is refused; "tracks" sets albumsWhole back
    // to false, undoing an earlier "whole".
    if (mode != QLatin1String("tracks") && mode != QLatin1String("whole"))
        return QStringLiteral("'%1' is not a way '--cue' takes albums: use tracks or whole").arg(mode);
    reading.line.options.albumsWhole = mode == QLatin1String("whole");
    return {};
}

QString setLoudness(Reading &reading, const QString &)
{
    reading.line.options.fit.loudness = true;
    return {};
}

QString setQuiet(Reading &reading, const QString &)
{
    reading.line.options.quiet = true;
    return {};
}

QString showHelp(Reading &reading, const QString &)
{
    // Reached from readArguments, which then stops at once, so ParseCommandLine skips
    // combinationMistake: "tunemill --out=x --help" shows help. Options are read left to right,
    // though, so "--bogus --help" still ends as an unknown-option error.
    reading.line.mode = CommandLine::Mode::Help;
    return {};
}

QString showVersion(Reading &reading, const QString &)
{
    reading.line.mode = CommandLine::Mode::Version;
    return {};
}

// One row per option; readArguments, readOption and optionLines all work from these rows, so
// adding a row is enough to accept, check and document a new option.
struct Option {
    // Compared exactly, case included, so abbreviations such as "--conv" are unknown options.
    const char *name;
    // Only usable on its own: splitOption never splits a single-dash argument, so "-q=x" is looked
    // up whole and reported as unknown.
    const char *shortName = nullptr;
    const char *placeholder = nullptr; // none: a flag, which refuses "=value"
    // The %N markers are filled by optionLines with plain text replacement, not QString::arg.
    const char *help = "";             // lines apart by '\n', each broken again where too long;
                                       // %1 the rates, %2 the fallback rate, %3 a fitted
                                       // cover's quality, %4 and %5 the sides a cover fits,
                                       // %6 the formats copied as they are
    TakeValue take = nullptr;
    // Defaults to true, so a new row is refused without --convert unless it opts out; the name is
    // recorded only after its value was accepted.
    bool convertOnly = true;
    // Its take is called with an empty value, and readArguments returns false straight after.
    bool endsReading = false; // nothing after it is read, not even its "=value"
};

// In the order of --help.
const Option optionTable[] = {
    {.name = "--convert", .help = "convert the files instead of opening the window", .take = setConvert,
     .convertOnly = false},
    {.name = "--out", .placeholder = "DIR", .help = "put every result into the folder DIR, which must exist",
     .take = parseOut},
    {.name = "--beside", .help = "put each result next to its input (the default)", .take = setBeside},
    {.name = "--keep-folders",
     .help = "with --out: a file found in FOLDER goes to the same place\n"
             "below DIR/NAME, where NAME is the name of FOLDER; the\n"
             "folders are made as needed. Two FOLDERs of the same NAME,\n"
             "or one inside another, are refused before anything is\n"
             "converted",
     .take = setKeepFolders},
    {.name = "--rate", .placeholder = "N|same",
     .help = "the AAC bit rate in kbit/s, one of\n"
             "%1;\n"
             "'same' (the default) keeps each input's audio rate, at\n"
             "most 320, copies AAC audio (M4A, MP4, ADTS) as it is, and\n"
             "uses %2 when that cannot be read",
     .take = parseRate},
    {.name = "--jobs", .placeholder = "N",
     .help = "run up to N encoders at once, 1 to 64 (default: one per\n"
             "processor core); a long file left with encoders to spare\n"
             "is encoded in parts, one encoder each",
     .take = parseJobs},
    {.name = "--cover-size", .placeholder = "N",
     .help = "keep only the front cover (else the first picture, else\n"
             "the folder's), fitted to N x N pixels, %4 to %5: one\n"
             "larger, or not a baseline JPEG (a progressive JPEG, a\n"
             "PNG), is scaled down to fit, never up, as a baseline JPEG\n"
             "of quality %3, which old players show too; one that\n"
             "cannot be read is left out",
     .take = parseCoverSize},
    {.name = "--pattern", .placeholder = "GLOB",
     .help = "the files taken from a FOLDER, without regard to case, in\n"
             "place of its audio files (*.* takes every file)",
     .take = parsePattern},
    {.name = "--name", .placeholder = "PATTERN",
     .help = "name each result from its input's tags, below the\n"
             "folder it goes to (DIR; DIR/NAME with --keep-folders\n"
             "or --mirror; else the input's folder); \"/\" makes\n"
             "folders. Fields: {artist}, {albumartist} (else the\n"
             "artist), {album}, {title} (else the input's name),\n"
             "{track}, {disc}, {year}, {genre}, {composer}, {name}\n"
             "(the input's name) and {folder} (its folder's name).\n"
             "A missing artist, album, genre or composer gives\n"
             "\"Unknown Artist\", \"Unknown Album\", \"Unknown Genre\"\n"
             "or \"Unknown Composer\", a missing number nothing;\n"
             "{album|Singles} gives Singles instead. {track:02}\n"
             "pads a number to two digits. A \"/\" in a tag becomes\n"
             "\"_\"; a name left empty goes; {{ and }} are braces",
     .take = parseName},
    {.name = "--portable-names",
     .help = "give every name one that FAT, exFAT and NTFS disks\n"
             "and Windows take: each of <>:\"\\|?* and control\n"
             "characters becomes \"_\", no name ends in a dot or a\n"
             "space or is a device name (CON, NUL, COM1, ...), names\n"
             "are cut to 240 characters and paths to 256. An output\n"
             "folder on such a disk gets them without being asked",
     .take = setPortableNames},
    {.name = "--playlists",
     .help = "with --out: each .m3u or .m3u8 playlist found in a FOLDER\n"
             "is written where its folder's results go, as a UTF-8\n"
             ".m3u8 whose entries name the results (relative where\n"
             "the playlist's were); an entry whose file was not\n"
             "converted is left out with a warning. A playlist of that\n"
             "name that this program did not make is left alone; one\n"
             "it made is brought up to date on every run",
     .take = setPlaylists},
    {.name = "--copy-formats", .placeholder = "LIST",
     .help = "with --out: copy each input of these formats (%6),\n"
             "by its name's ending, to its result's place as it is, the\n"
             "same audio bytes and tags, with its record added to its\n"
             "tag, instead of encoding it again: MP3 encoded into AAC\n"
             "only loses quality. One whose content is not the format\n"
             "its name says is encoded. --cover-size and --loudness\n"
             "leave copies as they are. AAC needs no entry: with\n"
             "'--rate same' (the default) its audio goes into the M4A\n"
             "result as it is, without loss",
     .take = parseCopyFormats},
    {.name = "--cue", .placeholder = "tracks|whole",
     .help = "what an album ripped as one file with a cue sheet\n"
             "(beside it, naming it, or inside it) becomes: one result\n"
             "per track (the default), or one whole result with the\n"
             "tracks as its chapters",
     .take = parseCue},
    {.name = "--skip-existing",
     .help = "leave out a file whose result records this very file,\n"
             "unchanged since, at this rate, and holds all its audio,\n"
             "and count it as converted",
     .take = setSkipExisting},
    {.name = "--overwrite",
     .help = "replace any file at a result's name; without it only a\n"
             "result of the same input is replaced and any other file\n"
             "is left alone, the result taking a free name such as\n"
             "\"song (2).m4a\"",
     .take = setOverwrite},
    {.name = "--loudness",
     .help = "measure each input's loudness (EBU R128) as it is\n"
             "converted and give its result ReplayGain 2.0 track gain\n"
             "and peak (-18 LUFS, true peak) and iTunNORM (Sound\n"
             "Check); the files of one album (the same album and album\n"
             "artist in one folder) get album gain and peak too. These\n"
             "replace the input's own, which pass as they are without\n"
             "it. Decoding for it needs /usr/bin/ffmpeg",
     .take = setLoudness},
    {.name = "--mirror",
     .help = "with --out: keep DIR/NAME a converted copy of each FOLDER,\n"
             "as --keep-folders --skip-existing place it: a source\n"
             "renamed or moved within FOLDER has its result moved, one\n"
             "whose tags alone changed has its result retagged, neither\n"
             "encoded again; the results of sources that are gone are\n"
             "removed at the end, with the folders this empties. Only\n"
             "results that record a file of FOLDER at their own place\n"
             "are ever moved or removed; nothing is removed from a\n"
             "FOLDER that could not be read whole or holds no audio",
     .take = setMirror},
    {.name = "--dry-run",
     .help = "print what would be converted, copied, moved, retagged and\n"
             "removed, and the totals, and write nothing at all",
     .take = setDryRun},
    {.name = "--quiet", .shortName = "-q", .help = "print only what was not done: files not converted, results\nnot removed", .take = setQuiet},
    {.name = "--help", .shortName = "-h", .help = "show this help and exit", .take = showHelp, .convertOnly = false,
     .endsReading = true},
    {.name = "--version", .shortName = "-V", .help = "show the version and exit", .take = showVersion,
     .convertOnly = false, .endsReading = true},
};

// A linear search in table order; either the long or the short name matches, exactly and with
// case.
const Option *findOption(const QString &name)
{
    for (const Option &option : optionTable)
        if (name == QLatin1String(option.name) || (option.shortName && name == QLatin1String(option.shortName)))
            return &option;
    return nullptr;
}

// An argument as typed: the name, and the text after '=' if there was one.
struct Typed {
    QString name;
    // Empty optional means no '=' was typed, while "--out=" gives a present but empty value;
    // readOption relies on this to tell "take the next argument" from "value given, and empty".
    std::optional<QString> value;
};

// "--out=DIR"; a short option has no "=value".
Typed splitOption(const QString &argument)
{
    // Only the first '=' splits, so "--name={a}={b}" gives the value "{a}={b}".
    const qsizetype equals = argument.indexOf(QLatin1Char('='));
    // Single-dash arguments and "--" names without '=' keep the whole text as the name; equals is
    // never 0 here because the text starts with "--".
    if (!argument.startsWith(QLatin1String("--")) || equals <= 0)
        return {argument, std::nullopt};
    return {argument.left(equals), argument.mid(equals + 1)};
}

// The value is the option's "=value", or else the argument after it, which
// next then passes over.
QString readOption(Reading &reading, const Option &option, const Typed &typed, const QStringList &arguments,
                   qsizetype &next)
{
    // A flag with "=value" is refused; an option with a placeholder takes "=value" or else the
    // next argument, whatever it looks like: "--out --quiet" makes "--quiet" the folder.
    QString value;
    if (!option.placeholder) {
        if (typed.value)
            return QStringLiteral("option '%1' takes no value").arg(typed.name);
    } else if (typed.value) {
        value = *typed.value;
    } else if (next + 1 < arguments.size()) {
        // Advancing next moves readArguments' own loop index through the reference, so the
        // consumed value is not read again as a path or option.
        value = arguments[++next];
    } else {
        return QStringLiteral("option '%1' needs a value").arg(typed.name);
    }
    // take runs before the option is recorded as convert-only, so a refused value stops reading
    // with take's message.
    if (const QString mistake = option.take(reading, value); !mistake.isEmpty())
        return mistake;
    // The name is recorded without its value, e.g. "--out" for "--out=DIR", and "-q" as typed for
    // the short form.
    if (option.convertOnly)
        reading.convertOnlyOptions << typed.name;
    return {};
}

// False when reading stopped early, at --help, --version or a mistake:
// reading.line then says which.
bool readArguments(const QStringList &arguments, Reading &reading)
{
    // One pass from left to right; the first mistake ends it, so later arguments are never
    // examined.
    CommandLine &line = reading.line;
    // Returns false so each call site can write "return fail(...)" in one line.
    auto fail = [&](const QString &error) {
        line.mode = CommandLine::Mode::Error;
        line.error = error;
        return false;
    };
    // After "--" every argument, even "--help" or "--convert", is taken as a path.
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (optionsEnded || !isOption(argument)) {
            reading.paths << argument;
            continue;
        }
        // Only the first "--" ends options: once optionsEnded is set, the check above takes a
        // second "--" as a path.
        if (argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        const Typed typed = splitOption(argument);
        const Option *option = findOption(typed.name);
        if (!option) {
            // For single-dash arguments this is the whole text, "=value" included, which is why
            // RunsWithoutWindow cuts it at '=' itself.
            line.unknownOption = typed.name;
            // Anywhere, even after "--": Qt's own options then are not the window's.
            line.convert = arguments.contains(QStringLiteral("--convert"));
            return fail(QStringLiteral("unknown option '%1'").arg(argument));
        }
        // "--help=x" is refused as an error instead of showing help.
        if (option->endsReading) {
            if (typed.value)
                return fail(QStringLiteral("option '%1' takes no value").arg(typed.name));
            option->take(reading, {});
            // False without an error: the mode set by take (Help or Version) tells the caller why
            // reading stopped.
            return false;
        }
        // The loop index i is handed over by reference, so readOption can step past the value it
        // consumes.
        if (const QString mistake = readOption(reading, *option, typed, arguments, i); !mistake.isEmpty())
            return fail(mistake);
    }
    // True only means every argument was read; combinationMistake still has to pass.
    return true;
}

// The mistakes that no single option shows.
QString combinationMistake(const Reading &reading)
{
    // The order of the checks decides which message appears when several apply; the missing paths
    // come last, so "--convert --keep-folders" says "needs '--out'" rather than "no file".
    const CommandLineOptions &options = reading.line.options;
    // Without --convert any convert-only option is a mistake, named by its first one: "tunemill
    // --out /m song.wav" gives "option '--out' works only with '--convert'". An empty path list is
    // fine for the window.
    if (!reading.line.convert) {
        if (reading.convertOnlyOptions.isEmpty())
            return {};
        return QStringLiteral("option '%1' works only with '--convert'").arg(reading.convertOnlyOptions.first());
    }
    if (reading.beside && !options.outFolder.isEmpty())
        return QStringLiteral("'--out' and '--beside' cannot be used together");
    if (options.keepFolders && options.outFolder.isEmpty())
        return QStringLiteral("'--keep-folders' needs '--out'");
    if (options.mirror && options.outFolder.isEmpty())
        return QStringLiteral("'--mirror' needs '--out'");
    if (options.playlists && options.outFolder.isEmpty())
        return QStringLiteral("'--playlists' needs '--out'");
    if (!options.copiedFormats.isEmpty() && options.outFolder.isEmpty())
        return QStringLiteral("'--copy-formats' needs '--out'");
    if (reading.paths.isEmpty())
        return QStringLiteral("no file or folder to convert was given");
    return {};
}

// The audio files' extensions, as lines of at most 80 characters.
QString audioExtensionLines()
{
    // pattern.mid(1) drops each pattern's first character, so a glob such as "*.wav" is printed as
    // ".wav".
    QString lines;
    // Each line starts as one space and each extension adds a space before it, so every line is
    // indented by two: " " plus " .wav" gives "  .wav", six characters.
    QString line = QStringLiteral(" ");
    for (const QString &pattern : AudioFilePatterns()) {
        const QString extension = pattern.mid(1);
        // A line is ended before an extension that would push it past 80 characters; an extension
        // too long for any line still goes alone onto a fresh one.
        if (line.size() + 1 + extension.size() > 80) {
            lines += line + QLatin1Char('\n');
            line = QStringLiteral(" ");
        }
        line += QLatin1Char(' ') + extension;
    }
    // The last, unfinished line is always added; with no patterns the result is a single " " and a
    // newline.
    return lines + line + QLatin1Char('\n');
}

// A line broken at its spaces into lines of at most `width` characters; a
// line that fits is kept as it is.
QStringList wrapped(const QString &line, qsizetype width)
{
    // Always returns at least one line, even for an empty line or one made only of spaces (then
    // {""}), so optionLines can take help.first() without a check.
    if (line.size() <= width)
        return {line};
    QStringList lines;
    QString current;
    // Empty parts are skipped, so runs of spaces collapse in lines that needed wrapping. A word
    // longer than width is never split and stands alone on an over-long line.
    for (const QString &word : line.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!current.isEmpty() && current.size() + 1 + word.size() > width) {
            lines << current;
            current.clear();
        }
        // Spaces go only between words, so no wrapped line starts or ends with one.
        current += (current.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    return lines << current;
}

// The layout help2man reads: "  -q, --quiet          print ...", each line
// ending by the 80th column.
QString optionLines()
{
    // The help text starts after 23 columns, leaving 80 - 23 = 57 characters for each help line.
    constexpr qsizetype textColumn = 23;
    constexpr qsizetype lastColumn = 80;
    QString lines;
    for (const Option &option : optionTable) {
        // "  -q, " is six characters, the same as the six spaces, so long names line up whether or
        // not there is a short form.
        QString head = option.shortName ? QStringLiteral("  %1, ").arg(QLatin1String(option.shortName))
                                        : QString(6, QLatin1Char(' '));
        head += QLatin1String(option.name);
        if (option.placeholder)
            head += QLatin1Char(' ') + QLatin1String(option.placeholder);
        // Every row gets all six replacements, whether or not its text uses them.
        const QString text = QString::fromUtf8(option.help)
                                 .replace(QLatin1String("%1"), BitRateChoicesText())
                                 .replace(QLatin1String("%2"), QString::number(CommandLineFallbackKbps()))
                                 .replace(QLatin1String("%3"), QString::number(FittedCoverQuality))
                                 .replace(QLatin1String("%4"), QString::number(smallestCoverSide))
                                 .replace(QLatin1String("%5"), QString::number(largestCoverSide))
                                 .replace(QLatin1String("%6"), CopiedFormatNames());
        // Each authored line is wrapped on its own, so the '\n' breaks in the table stay. A head
        // longer than 21 goes on its own line: "      --portable-names" (22) and "
        // --copy-formats LIST" (25) do, while "      --keep-folders" (20) is padded to 21,
        // followed by two spaces.
        QStringList help;
        for (const QString &line : text.split(QLatin1Char('\n')))
            help << wrapped(line, lastColumn - textColumn);
        // A head too long for its column stands on a line of its own, as GNU tools put it.
        if (head.size() > textColumn - 2)
            lines += head + QLatin1Char('\n') + QString(textColumn, QLatin1Char(' ')) + help.first() + QLatin1Char('\n');
        else
            lines += head.leftJustified(textColumn - 2) + QStringLiteral("  ") + help.first() + QLatin1Char('\n');
        // Continuation lines get the full 23-space indent, so they line up under the first help
        // line.
        for (const QString &more : help.mid(1))
            lines += QString(textColumn, QLatin1Char(' ')) + more + QLatin1Char('\n');
    }
    return lines;
}
}

// True for conversion, help, version and any error, except an unknown-option error for one of the
// options below typed without --convert: those are left for QApplication and the window. "tunemill
// -style=fusion" gives false; "tunemill --convert -style fusion" gives true.
bool RunsWithoutWindow(const CommandLine &line)
{
    // The options QApplication takes out of the arguments itself.
    static const QStringList qtOptions{
        "-platform", "-platformpluginpath", "-platformtheme", "-plugin", "-qwindowgeometry", "-qwindowicon",
        "-qwindowtitle", "-reverse", "-session", "-display", "-geometry", "-style", "-stylesheet", "-widgetcount",
        "-nograb", "-dograb", "-sync", "-name", "-title", "-visual", "-ncols", "-cmap", "-fn", "-font", "-bg",
        "-background", "-fg", "-foreground", "-btn", "-button", "-im", "-qmljsdebugger"};
    // section keeps the text before the first '=', so "-style=fusion" is looked up as "-style". A
    // double-dash form such as "--style" never matches, since the list holds single-dash names
    // only.
    const bool qtOption = line.mode == CommandLine::Mode::Error && !line.convert
                       && qtOptions.contains(line.unknownOption.section(QLatin1Char('='), 0, 0));
    return line.mode != CommandLine::Mode::Window && !qtOption;
}

// Any of the four variables being non-empty counts as a display, whatever its value. An argument
// "-platform" or "-display", bare or with "=value", counts too; the bare form covers "-platform
// xcb".
bool DisplayGiven(const QStringList &arguments, const QProcessEnvironment &environment)
{
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM"})
        if (!environment.value(QLatin1String(name)).isEmpty())
            return true;
    for (const QString &argument : arguments)
        for (const char *option : {"-platform", "-display"})
            if (argument == QLatin1String(option) || argument.startsWith(QLatin1String(option) + QLatin1Char('=')))
                return true;
    return false;
}

QString NoDisplayMessage()
{
    return QStringLiteral("no display: use --convert to convert without a window");
}

// Reading comes first, then the combination checks, then the mode. When there is no mistake and no
// --convert, mode is not set here and keeps the value the CommandLine started with.
CommandLine ParseCommandLine(const QStringList &arguments)
{
    Reading reading;
    // An early stop (help, version or a single-option mistake) skips combinationMistake entirely.
    if (!readArguments(arguments, reading))
        return reading.line;
    CommandLine &line = reading.line;
    if (const QString mistake = combinationMistake(reading); !mistake.isEmpty()) {
        line.mode = CommandLine::Mode::Error;
        line.error = mistake;
    } else if (line.convert) {
        // The conversion paths stay as typed, relative ones included; only the window's list is
        // made absolute below.
        line.options.paths = reading.paths;
        line.mode = CommandLine::Mode::Convert;
    } else {
        // Full paths, as the list holds them.
        for (const QString &path : std::as_const(reading.paths))
            line.windowPaths << AbsoluteCleanPath(path);
    }
    return line;
}

int CommandLineFallbackKbps()
{
    // Read from the default text of the window's rate setting, so the fallback printed in --help
    // for %2 follows that default.
    return getBitRate(QString::fromLatin1(Setting::Kbps.defaultValue));
}

QString CommandLineHelpPointer()
{
    return QStringLiteral("Try 'tunemill --help' for more information.");
}

// Returns 0 only if every byte was written, the flush succeeded and stdout's error flag is clear;
// otherwise it writes one line to standard error and returns 1.
int PrintToStandardOutput(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    // Cleared first so a stale errno from earlier work is not reported; when the failing call sets
    // none, the message is just "tunemill: write error".
    errno = 0;
    // A full disk shows only when the buffer is flushed.
    if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) == size_t(bytes.size())
        && std::fflush(stdout) == 0 && !std::ferror(stdout))
        return 0;
    // Saved before fprintf, which may itself change errno.
    const int error = errno;
    std::fprintf(stderr, "tunemill: write error%s%s\n", error ? ": " : "", error ? std::strerror(error) : "");
    return 1;
}

// An empty program name selects the text about the built-in encoders; any other name is printed as
// the external program that converts.
QString CommandLineVersion(const QString &encoderProgram)
{
    const QString encoder =
        encoderProgram.isEmpty()
            ? QStringLiteral("The encoders inside it are builds of FFmpeg, free software under the GNU LGPL\n"
                             "version 2.1 or later; FFMPEG-SOURCE in its documentation names their source.\n")
            : QStringLiteral("It converts with %1 (FFmpeg), which is not part of it.\n").arg(encoderProgram);
    return QStringLiteral("tunemill " TUNEMILL_VERSION "\n"
                          "Copyright (C) 2026 Tunemill developers\n"
                          "License GPL-3.0-or-later: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
                          "This is free software: you are free to change and redistribute it.\n"
                          "There is NO WARRANTY, to the extent permitted by law.\n")
         + encoder;
}

// The help is the intro, then the table of options, then the closing part.
QString CommandLineHelp()
{
    const QString intro = QStringLiteral(
        "Usage: tunemill [FILE|FOLDER]...\n"
        "  or:  tunemill --convert [OPTION]... FILE|FOLDER...\n"
        "Convert WAV and other audio files into M4A files (AAC audio in an MP4\n"
        "container).\n"
        "\n"
        "Without --convert, the window opens with the FILEs in its list; the files of\n"
        "each FOLDER and its sub-folders are added as when the folder is dropped onto\n"
        "the list.\n"
        "\n"
        "With --convert, the files are converted without a window and without a display.\n"
        "A FILE is converted as given; a FOLDER and its sub-folders are searched for the\n"
        "audio files (see below), or for the files that match --pattern; the results of\n"
        "this program found there are left out, and so is the --out folder. Every\n"
        "sub-folder is searched, whatever its name or depth, up to the system's own\n"
        "limits; files and folders whose names begin with \"~\" or \".\" are left out of\n"
        "a walk. A folder that cannot be read, or a name that is not valid UTF-8, is\n"
        "reported and makes the exit status 1.\n"
        "\n"
        "Every result records the file it was made from (its name, size, modification\n"
        "time, a digest of its bytes, length in samples and the rate asked). No input\n"
        "file is ever replaced: a file whose result would replace an input is skipped. A\n"
        "result replaces only an earlier result of the same input; inputs that would\n"
        "share a name, and a name that any other file holds, give way to free names such\n"
        "as \"song (2).m4a\", and a later run finds each input's own result again. A\n"
        "result takes its final name only once it is complete and checked. Every tag of\n"
        "the input, its cover pictures (or else its folder's cover, folder or front\n"
        "picture; see --cover-size) and its chapters are copied into the result, with\n"
        "the iTunes gapless note (iTunSMPB). The window's settings are neither read nor\n"
        "changed.\n"
        "\n"
        "Options:\n");
    const QString closing = QStringLiteral(
        "\n"
        "Audio files end in, without regard to case:\n"
        "%1"
        "\n"
        "Progress goes to standard error: on a terminal one line that is kept up to date,\n"
        "otherwise one line per finished file. A summary follows at the end. Names are\n"
        "quoted as ls quotes them when a shell or the terminal would take them otherwise\n"
        "('my song.wav', 'a'$'\\n''b.wav'), so each file keeps to its line. Ctrl+C stops\n"
        "the run: running encoders are ended, their unfinished files removed, and\n"
        "finished results kept.\n"
        "\n"
        "Exit status:\n"
        "  0    every file was converted\n"
        "  1    some file was not converted (failed or skipped), some folder could\n"
        "       not be read, or a result --mirror meant to remove was not removed\n"
        "  2    bad usage, or nothing to convert (a --mirror FOLDER without audio\n"
        "       is no error)\n"
        "  130  stopped by Ctrl+C (128 + the number of the signal)\n"
        "\n"
        "Examples:\n"
        "  tunemill --convert song.wav\n"
        "         Writes song.m4a next to song.wav, at the rate of song.wav.\n"
        "  tunemill --convert --rate 192 --out ~/m4a ~/Music/*.wav\n"
        "         Writes the results at 192 kbit/s into the folder ~/m4a.\n"
        "  tunemill --convert --out /m4a --keep-folders --skip-existing ~/Music\n"
        "         Converts every audio file below ~/Music into /m4a/Music/..., keeping\n"
        "         the folders; run it again after a stop to convert only what is left.\n"
        "  tunemill --convert --mirror --out /media/phone ~/Music\n"
        "         Makes /media/phone/Music a converted copy of ~/Music and keeps it so:\n"
        "         run again, it converts what is new or changed, moves the results of\n"
        "         renamed or moved files, retags those whose tags changed, and removes\n"
        "         those whose files are gone.\n"
        "  tunemill --convert --mirror --dry-run --out /media/phone ~/Music\n"
        "         Prints what that would do, and writes nothing.\n"
        "  tunemill --convert --out /stick --name '{album}/{track:02} {title}' ~/Music\n"
        "         Names the results from their tags, /stick/Album/03 Title.m4a, each\n"
        "         name one that the stick takes.\n"
        "  tunemill --convert --mirror --cover-size 600 --out /media/player ~/Music\n"
        "         The same for an old player: each result keeps its front cover alone,\n"
        "         at most 600 x 600 pixels, as a baseline JPEG.\n"
        "  tunemill --convert --mirror --copy-formats mp3 --out /media/phone ~/Music\n"
        "         The same for a phone: MP3 files are copied as they are, the rest\n"
        "         converted.\n"
        "  tunemill --convert --loudness --out ~/m4a --keep-folders ~/Music\n"
        "         Converts ~/Music with ReplayGain and Sound Check tags measured on the\n"
        "         way, track and album, so that players can play them equally loud.\n"
        "  tunemill --convert --pattern '*.flac' --jobs 2 ~/Music\n"
        "         Converts the FLAC files below ~/Music, two at a time.\n"
        "  tunemill ~/Music/song.wav ~/Recordings\n"
        "         Opens the window with song.wav and the files of ~/Recordings listed.\n");
    // closing carries a single %1, filled through arg with the extension lines; the option texts
    // were already filled by optionLines.
    return intro + optionLines() + closing.arg(audioExtensionLines());
}
