// SPDX-License-Identifier: GPL-3.0-or-later
// "tunemill --convert" as a user runs it (cli/ConsoleRun): the real program
// in a process of its own, with no display, on files made here.
#include "core/files/PathHelpers.h"
#include "core/media/SourceRecord.h"
#include "core/media/Tags.h"
#include "core/encoding/JobVerdict.h"
#include "core/run/ConversionBatch.h"
#include "core/run/FindInputs.h"
#include "support/Accounts.h"
#include "support/CommandLineProgram.h"
#include "support/ConvertFixture.h"
#include "support/HostileFiles.h"
#include "support/OrdinaryUser.h"
#include "support/WavWriter.h"

#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QtTest>

#include <taglib/vorbisfile.h>

#include <algorithm>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {
void writeWav(const QString &path, double seconds = 1.0, int sampleRate = 44100, int channels = 2)
{
    WavSpec spec;
    spec.seconds = seconds;
    spec.sampleRate = sampleRate;
    spec.channels = channels;
    WriteTestFile(path, WavBytes(spec));
}


// A second of a tone in the format the name's extension stands for, made
// by Debian's ffmpeg.
bool writeAudio(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("/usr/bin/ffmpeg"), {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                                     "sine=frequency=440:duration=1", "-y", path});
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Debian's ffmpeg, quietly; true when it succeeded.
bool systemFfmpeg(const QStringList &arguments)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("/usr/bin/ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error"} + arguments);
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

// A track bought elsewhere: AAC audio with its cover, made by another program.
bool writePurchasedTrack(const QString &path, int seconds)
{
    const QString cover = path + QStringLiteral(".cover.png");
    const bool made = systemFfmpeg({"-f", "lavfi", "-i", "color=red:s=64x64", "-frames:v", "1", "-y", cover})
        && systemFfmpeg({"-f", "lavfi", "-i", QStringLiteral("sine=frequency=330:duration=%1").arg(seconds), "-i", cover,
                         "-map", "0", "-map", "1", "-c:a", "aac", "-c:v", "copy", "-disposition:v", "attached_pic",
                         "-metadata", "title=Bought", "-y", path});
    QFile::remove(cover);
    return made;
}

// A result rewritten with its header first, its record (if any) kept, and
// then cut to a tenth: a reader of the header alone sees a whole file.
bool cutWithHeaderFirst(const QString &result)
{
    const std::optional<SourceRecord> record = ReadSourceRecord(result);
    const QString headerFirst = result + QStringLiteral(".first.m4a");
    if (!systemFfmpeg({"-i", result, "-map", "0", "-c", "copy", "-movflags", "+faststart", "-y", headerFirst})
        || (record && !WriteSourceRecord(headerFirst, *record)) || !QFile::remove(result)
        || !QFile::rename(headerFirst, result))
        return false;
    return QFile::resize(result, QFileInfo(result).size() / 10) && ReadSourceRecord(result) == record;
}

// An encoder's file being written: it lives in a private ".tunemill-" folder,
// beside the mark of the run that made it.
// written: only once the encoder has written into it, so it surely runs (a
// dynamically linked ffmpeg takes a while to start).
bool hasTemporaryFile(const QString &folder, bool written = false)
{
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        if (it.next().contains(QLatin1String("/.tunemill-")) && it.fileName() != QLatin1String(".tunemill-mark")
            && (!written || it.fileInfo().size() > 0))
            return true;
    return false;
}

QDateTime modified(const QString &path)
{
    return QFileInfo(path).fileTime(QFileDevice::FileModificationTime);
}

void setModified(const QString &path, const QDateTime &when)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(when, QFileDevice::FileModificationTime));
}

// Renames a file or folder made here to a name of raw bytes, which no QString
// path can give.
bool renameToBytes(const QString &from, const QByteArray &to)
{
    return ::rename(QFile::encodeName(from).constData(), to.constData()) == 0;
}

// The program with arguments that may hold any bytes, written as for printf
// ("\377"): QProcess passes only text.
Outcome tunemillWithBytes(const QStringList &arguments, const QString &temp)
{
    QString command = QStringLiteral("exec \"$0\"");
    for (int i = 1; i <= arguments.size(); ++i)
        command += QStringLiteral(" \"$(printf -- \"${%1}\")\"").arg(i);
    QStringList shellArguments{QStringLiteral("-c"), command, QStringLiteral(TUNEMILL_PROGRAM)};
    shellArguments << arguments; // each is printf's format: a path here has no '%'
    QProcess process;
    process.setProcessEnvironment(withoutDisplay(temp));
    process.start(QStringLiteral("/bin/sh"), shellArguments);
    return finish(process);
}
}

class TestConsoleRun : public QObject {
    Q_OBJECT

    QTemporaryDir temp_; // the encoders' TEMP
    QTemporaryDir dir_;

    QString at(const QString &name) const { return dir_.filePath(name); }

private Q_SLOTS:
    void init()
    {
        QVERIFY(QDir(dir_.path()).removeRecursively());
        QVERIFY(QDir().mkpath(dir_.path()));
    }

    // Names a terminal must not take as they are: each per-file line and
    // each summary line stays one line, names quoted as ls quotes them, and
    // no escape sequence in a name reaches the terminal.
    void oddNamesQuoted()
    {
        // The folder's own path needs no quotes, so the texts below can be spelt out.
        QVERIFY2(QRegularExpression(QStringLiteral("^[A-Za-z0-9/_.-]+$")).match(dir_.path()).hasMatch(),
                 qPrintable(dir_.path()));
        const QString in = at("in") + QLatin1Char('/');
        const QString out = at("out") + QLatin1Char('/');
        const QStringList good{"new\nline.wav", "\x1b[31mred.wav", "it's a song.wav", "tab\there $HOME.wav"};
        const QStringList bad{"bad\nname.wav", "\x1b]0;owned\x07.wav"};
        QStringList arguments{"--convert", "--jobs", "1", "--out", out};
        for (const QString &name : good) {
            writeWav(in + name);
            arguments << in + name;
        }
        for (const QString &name : bad) {
            WriteTestFile(in + name, QByteArray(4096, 'z'));
            arguments << in + name;
        }
        QVERIFY(QDir().mkpath(out));
        const Outcome outcome = tunemill(arguments, temp_.path());
        QCOMPARE(outcome.exitCode, 1);
        QVERIFY2(!outcome.err.contains(QChar(0x1b)) && !outcome.err.contains(QChar(0x07)), qPrintable(outcome.err));
        const QRegularExpression knownLine(QStringLiteral("^(\\[\\d/6\\] (converted|failed|skipped): |Converted 4 of 6 "
                                                          "files in |Not converted:$|  '/)"));
        const QStringList lines = outcome.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString &line : lines)
            QVERIFY2(knownLine.match(line).hasMatch(), qPrintable(line));
        QCOMPARE(lines.size(), 6 + 1 + 1 + 2);
        const QString unreadable = QStringLiteral(": not an audio file the encoder can read");
        const QStringList expected{
            "converted: '" + in + "new'$'\\n''line.wav' -> '" + out + "new'$'\\n''line.m4a'",
            "converted: '" + in + "'$'\\033''[31mred.wav' -> '" + out + "'$'\\033''[31mred.m4a'",
            "converted: \"" + in + "it's a song.wav\" -> \"" + out + "it's a song.m4a\"",
            "converted: '" + in + "tab'$'\\t''here $HOME.wav' -> '" + out + "tab'$'\\t''here $HOME.m4a'",
            ": '" + in + "bad'$'\\n''name.wav'" + unreadable,
            ": '" + in + "'$'\\033'']0;owned'$'\\a''.wav'" + unreadable,
            "\n  '" + in + "bad'$'\\n''name.wav'" + unreadable + "\n",
            "\n  '" + in + "'$'\\033'']0;owned'$'\\a''.wav'" + unreadable + "\n"};
        for (const QString &text : expected)
            QVERIFY2(outcome.err.contains(text), qPrintable(text + QStringLiteral("\n---\n") + outcome.err));
        QCOMPARE(Entries(out).size(), good.size());
    }

    // On a terminal the line kept up to date names the file being converted
    // with its escape sequence quoted, and so does a failed file's line. A
    // long name is cut before a character outside the BMP, not inside it.
    void oddNameInProgressLine()
    {
        writeWav(at("in/\x1b[2Jcleared.wav"), 20.0);
        WriteTestFile(at("in/\x1b[2Jbroken.wav"), QByteArray(4096, 'z'));
        const QString longName = QString(36, QLatin1Char('a')) + QString::fromUtf8("\U0001F3B5 and more.wav");
        writeWav(at("in/" + longName));
        QProcess script; // util-linux's script gives the program a terminal
        QProcessEnvironment env = withoutDisplay(temp_.path());
        env.insert(QStringLiteral("PROGRAM"), QStringLiteral(TUNEMILL_PROGRAM));
        env.insert(QStringLiteral("GOOD"), at("in/\x1b[2Jcleared.wav"));
        env.insert(QStringLiteral("BROKEN"), at("in/\x1b[2Jbroken.wav"));
        env.insert(QStringLiteral("LONG"), at("in/" + longName));
        script.setProcessEnvironment(env);
        script.start(QStringLiteral("script"),
                     {"-qfec", "\"$PROGRAM\" --convert --jobs 1 \"$BROKEN\" \"$GOOD\" \"$LONG\"", "/dev/null"});
        const Outcome outcome = finish(script);
        QCOMPARE(outcome.exitCode, 1);
        QVERIFY2(!outcome.out.contains(QLatin1String("\x1b[2J")), qPrintable(outcome.out));
        // Spaces are ordinary on that line: only the escape is quoted.
        QVERIFY2(outcome.out.contains(QLatin1String(" ''$'\\033''[2Jcleared.wav', ")), qPrintable(outcome.out));
        QVERIFY2(outcome.out.contains(at("in/") + QLatin1String("'$'\\033''[2Jbroken.wav': not an audio file")),
                 qPrintable(outcome.out));
        QVERIFY2(outcome.out.contains(QLatin1Char(' ') + QString(36, QLatin1Char('a')) + QLatin1String("..., ")),
                 qPrintable(outcome.out));
    }

    // A name inside a reason is quoted when it holds a newline, so the
    // reason keeps to its line too.
    void nameInReasonQuoted()
    {
        writeWav(at("in\nbox/a.wav"));
        QVERIFY(QDir().mkpath(at("out")));
        WriteTestFile(at("out/in\nbox"), "a file where the folder would go");
        const Outcome outcome = tunemill({"--convert", "--keep-folders", "--out", at("out"), at("in\nbox")},
                                         temp_.path());
        QCOMPARE(outcome.exitCode, 1);
        const QString line = QStringLiteral("[1/1] failed: '%1/in'$'\\n''box/a.wav': its folder '%1/out/in'$'\\n''box/' "
                                            "could not be made\n")
                                 .arg(dir_.path());
        QVERIFY2(outcome.err.contains(line), qPrintable(outcome.err));
    }

    // An empty argument is named as such, not as a file that does not exist.
    void emptyName()
    {
        writeWav(at("in/a.wav"));
        const Outcome outcome = tunemill({"--convert", "", at("in/a.wav")}, temp_.path());
        QCOMPARE(outcome.exitCode, 1);
        QVERIFY2(outcome.err.contains(QLatin1String("[1/2] skipped: '': an empty name is not a file\n")),
                 qPrintable(outcome.err));
        QVERIFY2(outcome.err.contains(QLatin1String("\n  '': an empty name is not a file\n")), qPrintable(outcome.err));
        QVERIFY(IsGoodM4a(at("in/a.m4a"), 1.0));
    }

    // A result whose name would be longer than a file name may be is
    // refused when the run is planned, before any encoder runs, and the
    // files beside it are converted.
    void nameTooLong_data()
    {
        QTest::addColumn<QStringList>("inputs");   // the last one's result is too long
        QTest::addColumn<QStringList>("results");
        const QString stem(250, QLatin1Char('s'));
        // 252 bytes in 126 characters: bytes count, not characters.
        const QString accented = QString(126, QChar(0xe9));
        QTest::newRow("no extension") << QStringList{"a.wav", "one/" + QString(252, QLatin1Char('n'))}
                                      << QStringList{"a.m4a"};
        QTest::newRow("counted in bytes") << QStringList{"a.wav", "one/" + accented} << QStringList{"a.m4a"};
        // 254 bytes as it is; " (2)" makes it 258.
        QTest::newRow("a second of one name") << QStringList{"one/" + stem + ".wav", "two/" + stem + ".wav"}
                                              << QStringList{stem + ".m4a"};
    }
    void nameTooLong()
    {
        QFETCH(QStringList, inputs);
        QFETCH(QStringList, results);
        QStringList arguments{"--convert", "--out", at("out")};
        for (const QString &input : inputs) {
            writeWav(at("in/" + input));
            arguments << at("in/" + input);
        }
        QVERIFY(QDir().mkpath(at("out")));
        const Outcome outcome = tunemill(arguments, temp_.path());
        QCOMPARE(outcome.exitCode, 1);
        const QRegularExpression line(QStringLiteral("^\\[\\d/%1\\] skipped: %2: the file name is too long$")
                                          .arg(inputs.size())
                                          .arg(QRegularExpression::escape(at("in/" + inputs.last()))),
                                      QRegularExpression::MultilineOption);
        QVERIFY2(line.match(outcome.err).hasMatch(), qPrintable(outcome.err));
        QCOMPARE(Entries(at("out")), results);
    }

    // Good, corrupt and colliding files: the good ones converted, the bad
    // ones named with their reasons, status 1, no temporary file.
    void mixedFolder()
    {
        writeWav(at("in/good.wav"));
        WriteTestFile(at("in/corrupt.wav"), QByteArray(4096, 'z'));
        writeWav(at("in/one/song.wav"), 0.5);
        writeWav(at("in/two/song.wav"), 0.7);
        WriteTestFile(at("in/notes.txt"), "not taken: the pattern is *.wav");
        QVERIFY(QDir().mkpath(at("out")));
        const Outcome outcome = tunemill({"--convert", "--out", at("out"), "--jobs", "2", at("in")}, temp_.path());
        QCOMPARE(outcome.exitCode, 1);
        QCOMPARE(Entries(at("out")), (QStringList{"good.m4a", "song (2).m4a", "song.m4a"}));
        QVERIFY(IsGoodM4a(at("out/good.m4a"), 1.0));
        // Files in name order: one/ before two/.
        QVERIFY(IsGoodM4a(at("out/song.m4a"), 0.5));
        QVERIFY(IsGoodM4a(at("out/song (2).m4a"), 0.7));
        QVERIFY2(outcome.err.contains(at("in/corrupt.wav") + QStringLiteral(": not an audio file the encoder can read")),
                 qPrintable(outcome.err));
        QVERIFY2(outcome.err.contains(QLatin1String("Converted 3 of 4 files in ")), qPrintable(outcome.err));
        QVERIFY(outcome.err.contains(QLatin1String("converted: ") + at("in/good.wav") + QLatin1String(" -> ")
                                     + ShellQuoted(at("out/good.m4a"))));
        QVERIFY(!outcome.err.contains(QLatin1Char('\r')));
        QVERIFY(!hasTemporaryFile(dir_.path()));
        QVERIFY(!QFileInfo::exists(temp_.filePath(QStringLiteral("config"))));
    }

    // A folder's cover too large to carry is left out, and the file's line
    // says so; it is no damaged input.
    void largeCoverNoted()
    {
        writeWav(at("in/song.wav"));
        QByteArray cover(30 * 1024 * 1024, 'c');
        cover.replace(0, 4, "\xFF\xD8\xFF\xE0");
        WriteTestFile(at("in/cover.jpg"), cover);
        QVERIFY(QDir().mkpath(at("out")));
        const Outcome outcome = tunemill({"--convert", "--out", at("out"), at("in/song.wav")}, temp_.path());
        QCOMPARE(outcome.exitCode, 0);
        QVERIFY(IsGoodM4a(at("out/song.m4a"), 1.0));
        const QString line = QStringLiteral("[1/1] converted: ") + ShellQuoted(at("in/song.wav")) + QStringLiteral(" -> ")
                           + ShellQuoted(at("out/song.m4a")) + QStringLiteral("; ") + CoverLeftOutNote(cover.size()) + QLatin1Char('\n');
        QVERIFY2(outcome.err.contains(line), qPrintable(outcome.err));
        QVERIFY2(!outcome.err.contains(QLatin1String("damaged")), qPrintable(outcome.err));
    }

    // On a terminal, one line kept up to date: files done, share of the
    // audio, the file, elapsed and remaining time.
    void progressOnTerminal()
    {
        writeWav(at("in/a.wav"), 20.0);
        writeWav(at("in/b.wav"), 20.0);
        QProcess script; // util-linux's script gives the program a terminal
        script.setProcessEnvironment(withoutDisplay(temp_.path()));
        const QString command = QStringLiteral("'%1' --convert --jobs 1 '%2'").arg(ProgramUnderTest(), at("in"));
        script.start(QStringLiteral("script"), {"-qfec", command, "/dev/null"});
        const Outcome outcome = finish(script);
        QCOMPARE(outcome.exitCode, 0);
        QVERIFY2(outcome.out.contains(QLatin1String("\r\x1b[K[0/2] ")) && outcome.out.contains(QLatin1String(" a.wav, "))
                     && outcome.out.contains(QLatin1String(" elapsed")) && outcome.out.contains(QLatin1String("[1/2]")),
                 qPrintable(outcome.out));
        QVERIFY(outcome.out.contains(QLatin1String("Converted 2 of 2 files in ")));
        QVERIFY(!outcome.out.contains(QLatin1String("converted: "))); // no line per file on a terminal
    }

    // Beside the inputs (the default), an input is never replaced: a.m4a in
    // the list keeps its bytes and a.wav is skipped, as in the window.
    void besideNeverReplacesAnInput()
    {
        writeWav(at("in/a.wav"));
        WriteTestFile(at("in/a.m4a"), "precious");
        const Outcome outcome = tunemill({"--convert", "--quiet", at("in/a.wav"), at("in/a.m4a")}, temp_.path());
        QCOMPARE(outcome.exitCode, 1); // a.m4a itself is no audio file
        QFile precious(at("in/a.m4a"));
        QVERIFY(precious.open(QIODevice::ReadOnly));
        QCOMPARE(precious.readAll(), QByteArray("precious"));
        QCOMPARE(Entries(at("in")), (QStringList{"a.m4a", "a.wav"}));
        QVERIFY(!outcome.err.contains(QLatin1String("Converted"))); // --quiet: only what failed
        QVERIFY2(outcome.err.contains(at("in/a.wav") + QLatin1String(": its output would replace an input file")),
                 qPrintable(outcome.err));
    }

    // A FIFO named on the command line is skipped, never opened: the run
    // cannot hang on it.
    void specialFileGiven()
    {
        writeWav(at("in/a.wav"));
        QVERIFY(::mkfifo(QFile::encodeName(at("in/pipe.wav")).constData(), 0600) == 0);
        const Outcome outcome = tunemill({"--convert", at("in/pipe.wav"), at("in/a.wav")}, temp_.path());
        QCOMPARE(outcome.exitCode, 1);
        QVERIFY2(outcome.err.contains(at("in/pipe.wav") + QLatin1String(": not a regular file")), qPrintable(outcome.err));
        QVERIFY(IsGoodM4a(at("in/a.m4a"), 1.0));
    }

    // "same" keeps each input's rate; a number sets it for every file.
    void rateSameOrConstant()
    {
        // 22050 Hz mono 16-bit: 352.8 kbit/s, more than AAC gives such a
        // file, so "same" gets the encoder's highest rate for it.
        writeWav(at("in/voice.wav"), 2.0, 22050, 1);
        QVERIFY(QDir().mkpath(at("same")));
        QVERIFY(QDir().mkpath(at("low")));
        QCOMPARE(tunemill({"--convert", "--rate", "same", "--out", at("same"), at("in")}, temp_.path()).exitCode, 0);
        QCOMPARE(tunemill({"--convert", "--rate", "32", "--out", at("low"), at("in")}, temp_.path()).exitCode, 0);
        MediaInfoLibrary info;
        const double same = info.get(at("same/voice.m4a"), MediaInfoStream::Audio, QStringLiteral("BitRate")).toDouble();
        const double low = info.get(at("low/voice.m4a"), MediaInfoStream::Audio, QStringLiteral("BitRate")).toDouble();
        QVERIFY2(low > 24000 && low < 40000, qPrintable(QString::number(low)));
        QVERIFY2(same > 2 * low, qPrintable(QString::number(same)));
    }

    // --keep-folders: the tree below the named folder, under a folder of its name.
    void keepFolders()
    {
        writeWav(at("Music/top.wav"));
        writeWav(at("Music/Artist/Album/01.wav"));
        writeWav(at("Music/Artist/Other/01.wav"));
        writeWav(at("single.wav"));
        QVERIFY(QDir().mkpath(at("m4a")));
        const Outcome outcome = tunemill(
            {"--convert", "--out", at("m4a"), "--keep-folders", at("Music"), at("single.wav")}, temp_.path());
        QCOMPARE(outcome.exitCode, 0);
        for (const char *made : {"m4a/Music/top.m4a", "m4a/Music/Artist/Album/01.m4a", "m4a/Music/Artist/Other/01.m4a",
                                 "m4a/single.m4a"})
            QVERIFY2(IsGoodM4a(at(QLatin1String(made)), 1.0), made);
        QCOMPARE(Entries(at("m4a")), (QStringList{"Music", "single.m4a"}));
    }

    // A second run converts nothing; a changed input, or a result that is
    // not a complete file, is converted again into its own result.
    void skipExisting()
    {
        writeWav(at("in/a.wav"));
        writeWav(at("in/b.wav"));
        writeWav(at("in/c.wav"));
        QVERIFY(QDir().mkpath(at("out")));
        const QStringList arguments{"--convert", "--skip-existing", "--out", at("out"), at("in")};
        QCOMPARE(tunemill(arguments, temp_.path()).exitCode, 0);
        // Results that are rewritten show by their time; the inputs stay as
        // they were, since a touched input counts as changed.
        const QDateTime earlier = QDateTime::currentDateTime().addSecs(-100);
        for (const char *name : {"out/a.m4a", "out/b.m4a", "out/c.m4a"})
            setModified(at(QLatin1String(name)), earlier);

        const Outcome again = tunemill(arguments, temp_.path());
        QCOMPARE(again.exitCode, 0);
        QVERIFY2(again.err.contains(QLatin1String("Converted 3 of 3 files in ")) &&
                     again.err.contains(QLatin1String("(3 of them earlier)")),
                 qPrintable(again.err));
        for (const char *name : {"out/a.m4a", "out/b.m4a", "out/c.m4a"})
            QCOMPARE(modified(at(QLatin1String(name))), earlier);

        writeWav(at("in/b.wav"), 2.0); // changed after its result
        QVERIFY(cutWithHeaderFirst(at("out/c.m4a"))); // its own, but cut short
        const Outcome third = tunemill(arguments, temp_.path());
        QCOMPARE(third.exitCode, 0);
        QCOMPARE(modified(at("out/a.m4a")), earlier);
        QVERIFY(modified(at("out/b.m4a")) > earlier);
        QVERIFY(IsGoodM4a(at("out/b.m4a"), 2.0));
        QVERIFY(IsGoodM4a(at("out/c.m4a"), 1.0));
        QVERIFY2(third.err.contains(QLatin1String("(1 of them earlier)")), qPrintable(third.err));
    }

    // Another program's file at a result's name (a bought track with its
    // cover) is left alone, and the result takes the next free name;
    // --overwrite replaces it, as asked.
    void anotherProgramsFileKept_data()
    {
        QTest::addColumn<bool>("overwrite");
        QTest::newRow("left alone") << false;
        QTest::newRow("--overwrite") << true;
    }
    void anotherProgramsFileKept()
    {
        QFETCH(bool, overwrite);
        writeWav(at("in/track.wav"), 2.0);
        QVERIFY(writePurchasedTrack(at("in/track.m4a"), 8));
        const QByteArray bought = contentsOf(at("in/track.m4a"));
        QStringList arguments{"--convert", at("in/track.wav")};
        if (overwrite)
            arguments.insert(1, QStringLiteral("--overwrite"));
        for (int run = 1; run <= 2; ++run) {
            const Outcome outcome = tunemill(arguments, temp_.path());
            QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.err));
            const QString result = overwrite ? at("in/track.m4a") : at("in/track (2).m4a");
            QVERIFY2(outcome.err.contains(QLatin1String("converted: ") + at("in/track.wav") + QLatin1String(" -> ") + ShellQuoted(result)),
                     qPrintable(outcome.err));
            QVERIFY(IsGoodM4a(result, 2.0));
            // A second run finds its own result again and makes no third file.
            if (overwrite) {
                QCOMPARE(Entries(at("in")), (QStringList{"track.m4a", "track.wav"}));
            } else {
                QCOMPARE(contentsOf(at("in/track.m4a")), bought);
                QCOMPARE(Entries(at("in")), (QStringList{"track (2).m4a", "track.m4a", "track.wav"}));
            }
        }
    }

    // Whatever else stands at the name is left alone, never opened: the
    // run cannot hang on a FIFO or follow a link.
    void oddFilesAtTheName_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("folder") << "folder";
        QTest::newRow("dangling link") << "link";
    }
    void oddFilesAtTheName()
    {
        QFETCH(QString, kind);
        writeWav(at("in/a.wav"));
        const QByteArray name = QFile::encodeName(at("in/a.m4a"));
        if (kind == QLatin1String("fifo"))
            QVERIFY(::mkfifo(name.constData(), 0600) == 0);
        else if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(at("in/a.m4a")));
        else
            QVERIFY(QFile::link(at("in/gone.m4a"), at("in/a.m4a")));
        const Outcome outcome = tunemill({"--convert", "--skip-existing", at("in/a.wav")}, temp_.path());
        QVERIFY2(outcome.exitCode == 0 && outcome.err.contains(QLatin1String("converted: ") + at("in/a.wav") + QLatin1String(" -> ")
                                                               + ShellQuoted(at("in/a (2).m4a"))),
                 qPrintable(outcome.err));
        QVERIFY(IsGoodM4a(at("in/a (2).m4a"), 1.0));
        struct stat info{};
        QVERIFY(::lstat(name.constData(), &info) == 0);
        QVERIFY(kind == QLatin1String("fifo") ? S_ISFIFO(info.st_mode)
                : kind == QLatin1String("folder") ? S_ISDIR(info.st_mode) : S_ISLNK(info.st_mode));
    }

    // --skip-existing counts a result only when it records this very input,
    // unchanged, at this rate, and holds all its audio: never by its name.
    void skipsOnlyItsOwnResult_data()
    {
        QTest::addColumn<QString>("case_");
        QTest::newRow("another folder's file of that name") << "folders";
        QTest::newRow("the result of song.flac") << "flac";
        QTest::newRow("a link to another file's result") << "link";
        QTest::newRow("header first, audio cut short") << "cut";
        QTest::newRow("made at another rate") << "rate";
        // Another folder's file of the same name, size and time (restored
        // from an archive) holds other audio: its result is not this one's.
        QTest::newRow("a twin's result, skipping") << "twin skip";
        QTest::newRow("a twin's result, converting") << "twin";
    }
    void skipsOnlyItsOwnResult()
    {
        QFETCH(QString, case_);
        QVERIFY(QDir().mkpath(at("out")));
        const QStringList out{"--convert", "--out", at("out")};
        const QDateTime longAgo = QDateTime::currentDateTime().addSecs(-3600);
        QStringList again = out + QStringList{"--skip-existing"};
        QString converted; // the input the second run must convert
        QString expected;  // and its result
        double seconds = 2.0;
        if (case_ == QLatin1String("folders")) {
            // Only one/ was converted; two/ comes first now and wants the same name.
            writeWav(at("in/one/song.wav"), 1.0);
            writeWav(at("in/two/song.wav"), 2.0);
            QCOMPARE(tunemill(out + QStringList{at("in/one")}, temp_.path()).exitCode, 0);
            again << at("in/two") << at("in/one");
            converted = at("in/two/song.wav");
            expected = at("out/song (2).m4a");
        } else if (case_ == QLatin1String("flac")) {
            QVERIFY(writeAudio(at("in/song.flac")));
            QCOMPARE(tunemill(out + QStringList{at("in/song.flac")}, temp_.path()).exitCode, 0);
            writeWav(at("in/song.wav"), 2.0);
            setModified(at("in/song.wav"), longAgo);
            again << at("in/song.wav");
            converted = at("in/song.wav");
            expected = at("out/song (2).m4a");
        } else if (case_ == QLatin1String("link")) {
            writeWav(at("in/other.wav"), 1.0);
            QCOMPARE(tunemill(out + QStringList{at("in/other.wav")}, temp_.path()).exitCode, 0);
            QVERIFY(QFile::link(at("out/other.m4a"), at("out/song.m4a")));
            writeWav(at("in/song.wav"), 2.0);
            setModified(at("in/song.wav"), longAgo);
            again << at("in/song.wav");
            converted = at("in/song.wav");
            expected = at("out/song (2).m4a");
        } else if (case_.startsWith(QLatin1String("twin"))) {
            WavSpec tone;
            tone.seconds = seconds;
            WriteTestFile(at("in/one/song.wav"), WavBytes(tone));
            tone.frequency = 880;
            WriteTestFile(at("in/two/song.wav"), WavBytes(tone));
            setModified(at("in/one/song.wav"), longAgo);
            setModified(at("in/two/song.wav"), longAgo);
            QCOMPARE(QFileInfo(at("in/one/song.wav")).size(), QFileInfo(at("in/two/song.wav")).size());
            QCOMPARE(tunemill(out + QStringList{at("in/one")}, temp_.path()).exitCode, 0);
            if (case_ == QLatin1String("twin"))
                again = out;
            again << at("in/two/song.wav");
            converted = at("in/two/song.wav");
            expected = at("out/song (2).m4a");
        } else if (case_ == QLatin1String("cut")) {
            seconds = 20.0;
            writeWav(at("in/long.wav"), seconds);
            QCOMPARE(tunemill(out + QStringList{at("in")}, temp_.path()).exitCode, 0);
            QVERIFY(cutWithHeaderFirst(at("out/long.m4a")));
            again << at("in");
            converted = at("in/long.wav");
            expected = at("out/long.m4a");
        } else {
            writeWav(at("in/a.wav"), 2.0);
            QCOMPARE(tunemill(out + QStringList{"--rate", "64", at("in")}, temp_.path()).exitCode, 0);
            again << "--rate" << "256" << at("in");
            converted = at("in/a.wav");
            expected = at("out/a.m4a");
        }
        const QStringList before = Entries(at("out"));
        const Outcome outcome = tunemill(again, temp_.path());
        QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.err));
        QVERIFY2(outcome.err.contains(QLatin1String("] converted: ") + converted + QLatin1String(" -> ") + ShellQuoted(expected)),
                 qPrintable(outcome.err));
        QVERIFY(IsGoodM4a(expected, seconds));
        const std::optional<SourceRecord> record = ReadSourceRecord(expected);
        QVERIFY(record && SameContent(*record, RecordOfInput(converted, {})));
        if (case_ == QLatin1String("rate"))
            QVERIFY(ReadM4a(expected).bitRate > 150000);
        if (case_ == QLatin1String("link"))
            QCOMPARE(QFileInfo(at("out/song.m4a")).symLinkTarget(), at("out/other.m4a"));
        // What stood there before is still there: the other inputs' results
        // were left alone, and one of this input was replaced.
        for (const QString &name : before)
            QVERIFY2(Entries(at("out")).contains(name), qPrintable(name));
    }

    // An input moved to another folder, unchanged, is still the input of
    // its result. Moved and then edited, it is known by neither its place
    // nor its content: its old result is left alone, as another file of
    // that name may have made it.
    void movedInputKeepsItsResult()
    {
        writeWav(at("in/a.wav"));
        QVERIFY(QDir().mkpath(at("out")));
        QCOMPARE(tunemill({"--convert", "--out", at("out"), at("in")}, temp_.path()).exitCode, 0);
        const QByteArray first = contentsOf(at("out/a.m4a"));
        QVERIFY(QDir().rename(at("in"), at("moved")));
        const QStringList again{"--convert", "--skip-existing", "--out", at("out"), at("moved")};
        const Outcome moved = tunemill(again, temp_.path());
        QVERIFY2(moved.exitCode == 0 && moved.err.contains(QLatin1String("converted earlier: ") + at("moved/a.wav")
                                                           + QLatin1String(" -> ") + ShellQuoted(at("out/a.m4a"))),
                 qPrintable(moved.err));
        writeWav(at("moved/a.wav"), 2.0);
        const Outcome edited = tunemill(again, temp_.path());
        QVERIFY2(edited.exitCode == 0 && edited.err.contains(QLatin1String("] converted: ") + at("moved/a.wav")
                                                             + QLatin1String(" -> ") + ShellQuoted(at("out/a (2).m4a"))),
                 qPrintable(edited.err));
        QVERIFY(IsGoodM4a(at("out/a (2).m4a"), 2.0));
        QCOMPARE(contentsOf(at("out/a.m4a")), first);
    }

    // A result keeps its input whatever the next run looks for: the FLAC's
    // result is not handed to the WAV file of the same name.
    void namesStayWithTheirInputs()
    {
        QVERIFY(writeAudio(at("in/song.flac")));
        writeWav(at("in/song.wav"), 2.0);
        QVERIFY(QDir().mkpath(at("out")));
        const Outcome first = tunemill({"--convert", "--out", at("out"), at("in")}, temp_.path());
        QVERIFY2(first.exitCode == 0, qPrintable(first.err));
        QCOMPARE(Entries(at("out")), (QStringList{"song (2).m4a", "song.m4a"}));
        const QByteArray flacResult = contentsOf(at("out/song.m4a"));
        const Outcome second = tunemill({"--convert", "--pattern", "*.wav", "--out", at("out"), at("in")}, temp_.path());
        QVERIFY2(second.exitCode == 0, qPrintable(second.err));
        QVERIFY2(second.err.contains(QLatin1String("converted: ") + at("in/song.wav") + QLatin1String(" -> ")
                                     + ShellQuoted(at("out/song (2).m4a"))),
                 qPrintable(second.err));
        QCOMPARE(contentsOf(at("out/song.m4a")), flacResult);
        QVERIFY(IsGoodM4a(at("out/song (2).m4a"), 2.0));
        QCOMPARE(Entries(at("out")), (QStringList{"song (2).m4a", "song.m4a"}));
    }

    // A walk never takes the program's own results for inputs, and never
    // enters --out inside the tree it walks: every run finds the same files.
    void resultsAreNotInputs_data()
    {
        QTest::addColumn<bool>("beside");
        QTest::newRow("--out inside the tree") << false;
        QTest::newRow("beside, every file") << true;
    }
    void resultsAreNotInputs()
    {
        QFETCH(bool, beside);
        writeWav(at("Music/a.wav"));
        writeWav(at("Music/sub/b.wav"), 2.0);
        QStringList arguments{"--convert", "--skip-existing"};
        QStringList expected;
        if (beside) {
            arguments << "--pattern" << "*.*";
            expected = QStringList{"a.m4a", "a.wav", "sub/b.m4a", "sub/b.wav"};
        } else {
            QVERIFY(QDir().mkpath(at("Music/m4a")));
            arguments << "--pattern" << "*" << "--out" << at("Music/m4a") << "--keep-folders";
            expected = QStringList{"a.wav", "m4a/Music/a.m4a", "m4a/Music/sub/b.m4a", "sub/b.wav"};
        }
        arguments << at("Music");
        for (int run = 1; run <= 3; ++run) {
            const Outcome outcome = tunemill(arguments, temp_.path());
            QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.err));
            QVERIFY2(outcome.err.contains(QLatin1String("Converted 2 of 2 files")), qPrintable(outcome.err));
            if (run > 1)
                QVERIFY2(outcome.err.contains(QLatin1String("(2 of them earlier)")), qPrintable(outcome.err));
            QCOMPARE(EntriesBelow(at("Music"), QDir::Files | QDir::Hidden), expected);
        }
    }

    // Ctrl+C in the middle: encoders ended, no unfinished file, finished
    // results kept, a summary, status 130.
    void interrupted()
    {
        writeWav(at("in/1 short.wav"), 1.0);
        writeWav(at("in/2 long.wav"), 900.0, 22050, 1);
        writeWav(at("in/3 long.wav"), 900.0, 22050, 1);
        QVERIFY(QDir().mkpath(at("out")));
        QTemporaryDir encoders;
        QProcess process;
        process.setProcessEnvironment(withoutDisplay(encoders.path()));
        // A group of its own, as a shell gives a command in a terminal.
        process.setChildProcessModifier([] { ::setpgid(0, 0); });
        process.start(ProgramUnderTest(), {"--convert", "--jobs", "1", "--out", at("out"), at("in")});
        QVERIFY(process.waitForStarted());
        const qint64 program = process.processId();
        // Wait until the short file is done and a long one is being written.
        QList<qint64> running;
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(at("out/1 short.m4a")) && hasTemporaryFile(at("out")) &&
                                     !(running = ChildrenOf(program)).isEmpty(),
                                 60000);
        // Ctrl+C: the terminal signals the whole group.
        ::kill(-pid_t(process.processId()), SIGINT);
        const Outcome outcome = finish(process, 30000);
        QCOMPARE(outcome.exitCode, 130);
        QVERIFY2(outcome.err.contains(QLatin1String("Stopped after ")) &&
                     outcome.err.contains(QLatin1String("1 of 3 files converted")),
                 qPrintable(outcome.err));
        QVERIFY(!AnyRunning(running));
        QCOMPARE(Entries(at("out")), QStringList{"1 short.m4a"});
        QVERIFY(IsGoodM4a(at("out/1 short.m4a"), 1.0));
        QCOMPARE(Entries(encoders.path()), QStringList{}); // the encoder's folder went too
    }

    // Two runs over the same files at once: each has its own encoder and
    // temporary names, and every result is whole. A result the other run
    // put at a name meanwhile, of the same input at the same rate, is the
    // same result: neither fails a row for it or leaves a copy aside. One
    // at another rate is a stranger's, kept where the message says.
    void twoRunsAtOnce_data()
    {
        QTest::addColumn<QString>("secondRate");
        QTest::newRow("the same rate") << "128";
        QTest::newRow("another rate") << "96";
    }
    void twoRunsAtOnce()
    {
        QFETCH(QString, secondRate);
        const bool same = secondRate == QLatin1String("128");
        for (int i = 0; i < 6; ++i)
            writeWav(at(QStringLiteral("in/%1.wav").arg(i)), 3.0);
        QVERIFY(QDir().mkpath(at("out")));
        QProcess first, second;
        for (QProcess *run : {&first, &second}) {
            run->setProcessEnvironment(withoutDisplay(temp_.path()));
            run->start(ProgramUnderTest(), {"--convert", "--jobs", "2", "--rate",
                                            run == &first ? QStringLiteral("128") : secondRate, "--out", at("out"),
                                            at("in")});
        }
        QSet<QString> kept; // each named as the row fails and again at the end
        for (QProcess *run : {&first, &second}) {
            const Outcome outcome = finish(*run);
            QVERIFY2(outcome.exitCode == 0 || (!same && outcome.exitCode == 1), qPrintable(outcome.err));
            static const QRegularExpression keptLine(QStringLiteral(": \\d\\.m4a appeared during the run and was left "
                                                                    "alone; the result is kept as (.*)$"),
                                                     QRegularExpression::MultilineOption);
            for (auto match = keptLine.globalMatch(outcome.err); match.hasNext();)
                kept.insert(match.next().captured(1));
            QCOMPARE(outcome.exitCode == 1, outcome.err.contains(QLatin1String("appeared during the run")));
        }
        for (int i = 0; i < 6; ++i)
            QVERIFY(IsGoodM4a(at(QStringLiteral("out/%1.m4a").arg(i)), 3.0));
        QDirIterator all(at("out"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        int files = 0;
        for (; all.hasNext(); all.next())
            ++files;
        QCOMPARE(files, 6 + kept.size());
        if (same)
            QCOMPARE(Entries(at("out")).size(), 6);
        for (const QString &path : std::as_const(kept))
            QVERIFY(IsGoodM4a(path, 3.0));
        QCOMPARE(Entries(temp_.path()), QStringList{});
    }

    // An encoder killed from outside fails its file with the crash as the
    // reason; the rest of the run goes on.
    void encoderKilled()
    {
        writeWav(at("in/1 long.wav"), 900.0, 22050, 1);
        writeWav(at("in/2 short.wav"), 1.0);
        QVERIFY(QDir().mkpath(at("out")));
        QTemporaryDir encoders;
        QProcess process;
        process.setProcessEnvironment(withoutDisplay(encoders.path()));
        process.start(ProgramUnderTest(), {"--convert", "--jobs", "1", "--out", at("out"), at("in")});
        QList<qint64> running;
        QTRY_VERIFY_WITH_TIMEOUT(hasTemporaryFile(at("out")) && !(running = ChildrenOf(process.processId())).isEmpty(),
                                 60000);
        for (qint64 encoder : std::as_const(running))
            ::kill(pid_t(encoder), SIGKILL);
        const Outcome outcome = finish(process);
        QCOMPARE(outcome.exitCode, 1);
        QVERIFY2(outcome.err.contains("'" + at("in/1 long.wav") + QLatin1String("': the encoder stopped unexpectedly")),
                 qPrintable(outcome.err));
        QCOMPARE(Entries(at("out")), QStringList{"2 short.m4a"});
    }

    // Ctrl+C twice while an encoder cannot end (stopped, as one stuck on a
    // hung network disk is): the second ends the program at once, its
    // encoders killed, their files and folder gone.
    void secondInterruptEndsAtOnce()
    {
        writeWav(at("in/long.wav"), 900.0, 22050, 1);
        QVERIFY(QDir().mkpath(at("out")));
        QTemporaryDir encoders;
        QProcess process;
        process.setProcessEnvironment(withoutDisplay(encoders.path()));
        // One encoder, not one for each part of the file.
        process.start(ProgramUnderTest(), {"--convert", "--jobs", "1", "--out", at("out"), at("in")});
        QList<qint64> running;
        QTRY_VERIFY_WITH_TIMEOUT(hasTemporaryFile(at("out"), true) && !(running = ChildrenOf(process.processId())).isEmpty(),
                                 60000);
        QCOMPARE(running.size(), 1);
        QCOMPARE(::kill(pid_t(running.first()), SIGSTOP), 0);
        ::kill(pid_t(process.processId()), SIGINT);
        QVERIFY(!process.waitForFinished(300)); // the first waits for the encoder
        ::kill(pid_t(process.processId()), SIGINT);
        const Outcome outcome = finish(process, 10000);
        QCOMPARE(outcome.exitCode, 130);
        QVERIFY2(outcome.err.contains(QLatin1String("Stopped after ")), qPrintable(outcome.err));
        QVERIFY(!AnyRunning(running));
        QCOMPARE(Entries(at("out")), QStringList());
        QCOMPARE(Entries(encoders.path()), QStringList());
    }

    // Ctrl+C while thousands of files are found and planned acts at the next
    // file: no folder is made and no encoder written after it.
    void interruptWhilePlanning()
    {
        const QByteArray wav = WavBytes({8000, 1, 16, false, false, 0.01});
        for (int folder = 0; folder < 500; ++folder)
            for (int file = 0; file < 10; ++file)
                WriteTestFile(at(QStringLiteral("Music/d%1/f%2.wav").arg(folder, 3, 10, QLatin1Char('0')).arg(file)), wav);
        QVERIFY(QDir().mkpath(at("out")));
        QTemporaryDir encoders;
        QProcess process;
        process.setProcessEnvironment(withoutDisplay(encoders.path()));
        process.start(ProgramUnderTest(), {"--convert", "--keep-folders", "--out", at("out"), at("Music")});
        // Once the program runs (the test's own handlers reach a child until
        // it is) and listens for Ctrl+C.
        QVERIFY(process.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(Catches(process.processId(), SIGINT), 10000);
        QElapsedTimer clock;
        clock.start();
        ::kill(pid_t(process.processId()), SIGINT);
        const Outcome outcome = finish(process, 60000);
        const qint64 ms = clock.elapsed();
        QCOMPARE(outcome.exitCode, 130);
        QVERIFY2(outcome.err.contains(QLatin1String("Stopped after ")), qPrintable(outcome.err));
        QCOMPARE(Entries(at("out")), QStringList());
        QCOMPARE(Entries(encoders.path()), QStringList());
        // Not after planning all 5,000 files (which takes seconds).
        QVERIFY2(ms < 2000, qPrintable(QStringLiteral("%1 ms").arg(ms)));
    }

    // An M4A nesting 200,000 user data boxes, in a walked folder and at the
    // name a result wants, with and without --skip-existing: the readers
    // refuse it at a bounded depth; the run goes on and leaves nothing
    // hidden behind.
    void deepNesting_data()
    {
        QTest::addColumn<bool>("skipExisting");
        QTest::newRow("replacing") << false;
        QTest::newRow("--skip-existing") << true;
    }

    void deepNesting()
    {
        QFETCH(bool, skipExisting);
        writeWav(at("in/a.wav"));
        writeWav(at("in/b.wav"));
        QVERIFY(systemFfmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac", "-y", at("plain.m4a")}));
        const QByteArray deep = WithNestedUserData(contentsOf(at("plain.m4a")), 200000);
        QVERIFY(!deep.isEmpty());
        WriteTestFile(at("in/deep.m4a"), deep);
        WriteTestFile(at("out/a.m4a"), deep);
        QStringList arguments{"--convert", "--out", at("out"), at("in")};
        if (skipExisting)
            arguments.insert(1, "--skip-existing");
        const Outcome outcome = tunemill(arguments, temp_.path());
        QVERIFY2(outcome.exitCode == 0 || outcome.exitCode == 1, qPrintable(outcome.err));
        QVERIFY(IsGoodM4a(at("out/b.m4a"), 1.0));
        QCOMPARE(contentsOf(at("out/a.m4a")), deep); // another program's file, kept
        for (const QString &name : Entries(at("out")))
            QVERIFY2(!name.startsWith(QLatin1Char('.')), qPrintable(name));
    }

    // Ctrl+C twice while a parser is busy on a file whose tags cost it
    // minutes (Vorbis comments, which reach readers only inside Ogg pages):
    // the second ends the program at once.
    void interruptWhileParsing()
    {
        QVERIFY(QDir().mkpath(at("in")));
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-f", "lavfi", "-i", "sine=duration=1", "-c:a", "libvorbis",
                                                "-y", at("in/many.ogg")});
        QVERIFY(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
        {
            TagLib::Ogg::Vorbis::File many(QFile::encodeName(at("in/many.ogg")).constData());
            for (int i = 0; i < 100000; ++i)
                many.tag()->addField(TagLib::String("FIELD") + TagLib::String::number(i), "v", false);
            QVERIFY(many.save());
        }
        QVERIFY(QDir().mkpath(at("out")));
        QTemporaryDir encoders;
        QProcess process;
        process.setProcessEnvironment(withoutDisplay(encoders.path()));
        process.start(ProgramUnderTest(), {"--convert", "--out", at("out"), at("in/many.ogg")});
        QVERIFY(process.waitForStarted());
        const pid_t program = pid_t(process.processId());
        QVERIFY(program > 0);
        QTRY_VERIFY_WITH_TIMEOUT(Catches(program, SIGINT), 10000);
        // Planning: MediaInfo is busy on the tag.
        QTest::qWait(1000);
        QCOMPARE(process.state(), QProcess::Running);
        ::kill(program, SIGINT);
        QTest::qWait(200);
        ::kill(program, SIGINT);
        const Outcome outcome = finish(process, 10000);
        QVERIFY2(outcome.exitCode == 130 || outcome.exitCode == 0, qPrintable(outcome.err));
        QCOMPARE(Entries(encoders.path()), QStringList());
    }

    // With few descriptors left (the soft limit at 20) and two encoders
    // allowed, the rows wait for each other instead of failing at once, and
    // no reader crashes for want of a descriptor.
    void fewDescriptors()
    {
        for (int i = 0; i < 16; ++i)
            writeWav(at(QStringLiteral("in/%1.wav").arg(i, 2, 10, QLatin1Char('0'))));
        QVERIFY(QDir().mkpath(at("out")));
        QProcess process;
        process.setProcessEnvironment(withoutDisplay(temp_.path()));
        // Descriptors the test's own runner leaks would leave the program
        // none to start with: closed before it starts.
        process.start(QStringLiteral("python3"),
                      QStringList{"-c", "import os, sys; os.closerange(3, 65536); os.execvp(sys.argv[1], sys.argv[1:])",
                                  "prlimit", "--nofile=20:4096", ProgramUnderTest(), "--convert", "--jobs", "2",
                                  "--out", at("out"), at("in")});
        const Outcome outcome = finish(process, 120000);
        QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.err));
        QCOMPARE(Entries(at("out")).size(), 16);
    }

    // The inputs the paths name, as the window's "Add All" finds them.
    // A folder means the music in it: every audio format, in any case of
    // its extension; the pictures, playlists, cue sheets and logs beside it
    // are left alone. A second run beside the inputs does not take its own
    // results as inputs.
    void folderGivesItsMusic_data()
    {
        QTest::addColumn<bool>("beside");
        QTest::newRow("beside") << true;
        QTest::newRow("into --out") << false;
    }
    void folderGivesItsMusic()
    {
        QFETCH(bool, beside);
        const QStringList music{"Album/01 first.flac", "Album/02 second.MP3", "Album/03 third.ogg",
                                "Album/04 fourth.wav", "Album/Disc 2/05 fifth.Opus", "Album/06 sixth.wma"};
        for (const QString &file : music)
            QVERIFY2(writeAudio(at(file)), qPrintable(file));
        const QStringList companions{"Album/cover.jpg", "Album/folder.png", "Album/album.cue", "Album/album.m3u",
                                     "Album/rip.log", "Album/notes.txt", "Album/Disc 2/back.JPG", "Album/desktop.ini"};
        for (const QString &file : companions)
            WriteTestFile(at(file), "not music");
        const QStringList given = EntriesBelow(at("Album"), QDir::Files | QDir::Hidden);
        QVERIFY(QDir().mkpath(at("out")));
        QStringList arguments{"--convert", at("Album")};
        if (!beside)
            arguments << "--out" << at("out") << "--keep-folders";
        for (int run = 1; run <= 2; ++run) {
            const Outcome outcome = tunemill(arguments, temp_.path());
            QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.err));
            QVERIFY2(outcome.err.contains(QLatin1String("Converted 6 of 6 files")), qPrintable(outcome.err));
            const QStringList results{"01 first.m4a", "02 second.m4a", "03 third.m4a", "04 fourth.m4a",
                                      "Disc 2/05 fifth.m4a", "06 sixth.m4a"};
            QStringList expected = beside ? given : QStringList{};
            expected << results;
            expected.sort();
            QCOMPARE(EntriesBelow(beside ? at("Album") : at("out/Album"), QDir::Files | QDir::Hidden), expected);
            for (const QString &result : results)
                QVERIFY2(IsGoodM4a(at((beside ? QStringLiteral("Album/") : QStringLiteral("out/Album/")) + result), 1.0),
                         qPrintable(result));
            if (!beside)
                QCOMPARE(EntriesBelow(at("Album"), QDir::Files | QDir::Hidden), given);
        }
    }

    // An M4A file that another program made is music, whatever its name:
    // even beside a file whose result would have its name.
    void otherProgramsM4aIsMusic_data()
    {
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<QStringList>("results");
        QTest::newRow("named as the result of another") << QStringList{"song.flac", "song.m4a"}
                                                        << QStringList{"song (2).m4a", "song.m4a"};
        QTest::newRow("of a film") << QStringList{"clip.m4a", "clip.mp4"} << QStringList{"clip (2).m4a", "clip.m4a"};
        QTest::newRow("another name") << QStringList{"live.m4a", "studio.flac"}
                                      << QStringList{"live.m4a", "studio.m4a"};
        QTest::newRow("other case") << QStringList{"Song.M4A", "song.flac"}
                                    << QStringList{"Song (2).m4a", "song.m4a"};
    }
    void otherProgramsM4aIsMusic()
    {
        QFETCH(QStringList, inputs);
        QFETCH(QStringList, results);
        for (const QString &file : inputs)
            QVERIFY2(writeAudio(at(QStringLiteral("in/") + file)), qPrintable(file));
        QVERIFY(QDir().mkpath(at("out")));
        const Outcome outcome = tunemill({"--convert", "--out", at("out"), at("in")}, temp_.path());
        QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.err));
        QCOMPARE(Entries(at("out")), results);
        QCOMPARE(Entries(at("in")), inputs);
    }

    // Every sub-folder is walked, whatever its name or depth.
    void walkEveryFolder_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("question mark") << QStringLiteral("in/Live?");
        QTest::newRow("newline") << QStringLiteral("in/Side\nB");
        QTest::newRow("control character") << QStringLiteral("in/bell\x07");
        QTest::newRow("below a path over 260 characters")
            << QString::fromUtf8("in/Johann Sebastian Bach/Das Wohltemperierte Klavier, Buch I, BWV 846-869 "
                                 "(András Schiff, Klavier, aufgenommen 2011 im Reitstadel Neumarkt)/"
                                 "CD 2 - Präludien und Fugen Nr. 13-24, BWV 858-869 (ECM New Series 2270-71, "
                                 "remastered edition with bonus material)/Bonus");
    }
    void walkEveryFolder()
    {
        QFETCH(QString, folder);
        writeWav(at(folder + QStringLiteral("/track.wav")));
        // The folder above the track is the long path.
        QVERIFY(at(folder).section(QLatin1Char('/'), 0, -2).size() >= 260 || !folder.contains(QLatin1String("Bach")));
        const Outcome outcome = tunemill({"--convert", at("in")}, temp_.path());
        QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.err));
        QVERIFY2(outcome.err.contains(QLatin1String("Converted 1 of 1 file in ")), qPrintable(outcome.err));
        QVERIFY(IsGoodM4a(at(folder + QStringLiteral("/track.m4a")), 1.0));
    }

    // Files and folders whose names begin with "~" or "." are left out of a
    // walk, as --help says; named, a file is converted all the same.
    void leftOutByName()
    {
        for (const char *file : {"in/.hidden/a.wav", "in/~tmp/b.wav", "in/.c.wav", "in/~d.wav", "in/e.wav"})
            writeWav(at(QLatin1String(file)));
        const Outcome outcome = tunemill({"--convert", at("in"), at("in/~d.wav")}, temp_.path());
        QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.err));
        QVERIFY2(outcome.err.contains(QLatin1String("Converted 2 of 2 files in ")), qPrintable(outcome.err));
        QCOMPARE(EntriesBelow(at("in"), QDir::Files | QDir::Hidden), (QStringList{".c.wav", ".hidden/a.wav", "e.m4a", "e.wav", "~d.m4a", "~d.wav",
                                                    "~tmp/b.wav"}));
    }

    // A folder that cannot be read is said, and the run ends with status 1;
    // with nothing else to convert it is status 2, without a word of
    // patterns.
    void unreadableFolder_data()
    {
        QTest::addColumn<QStringList>("given");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("converts");
        QTest::newRow("sub-folder") << QStringList{"in"} << 1 << true;
        QTest::newRow("named alone") << QStringList{"in/locked"} << 2 << false;
        QTest::newRow("named with another") << QStringList{"in/locked", "in/ok"} << 1 << true;
    }
    void unreadableFolder()
    {
        QFETCH(QStringList, given);
        QFETCH(int, exitCode);
        QFETCH(bool, converts);
        QTemporaryDir base;
        QVERIFY(QFile::setPermissions(base.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                          | QFileDevice::ExeOwner | QFileDevice::ReadOther | QFileDevice::ExeOther));
        const QString home = base.filePath(QStringLiteral("home"));
        writeWav(home + QStringLiteral("/in/ok/a.wav"));
        writeWav(home + QStringLiteral("/in/locked/b.wav"));
        QStringList arguments{QStringLiteral("--convert")};
        for (const QString &path : given)
            arguments << home + QLatin1Char('/') + path;
        const QString locked = home + QStringLiteral("/in/locked");
        QVERIFY(QFile::setPermissions(locked, {}));
        const Outcome outcome = tunemillAsOrdinaryUser(arguments, home);
        QVERIFY2(outcome.exitCode == exitCode, qPrintable(outcome.err));
        QVERIFY2(outcome.err.contains(QStringLiteral("tunemill: warning: cannot read folder %1: permission denied\n")
                                          .arg(locked)),
                 qPrintable(outcome.err));
        QVERIFY2(!outcome.err.contains(QLatin1String("no audio file")), qPrintable(outcome.err));
        QCOMPARE(outcome.err.contains(QLatin1String("Converted 1 of 1 file in ")), converts);
        QCOMPARE(outcome.err.contains(QStringLiteral("Folders left out:\n  %1: permission denied\n").arg(locked)), converts);
        QCOMPARE(IsGoodM4a(home + QStringLiteral("/in/ok/a.m4a"), 1.0), converts);
    }

    // A name that is not UTF-8 cannot be given to the encoder: it is said
    // with its bytes shown, found in a walk or named, and the status is 1.
    void namesNotUtf8_data()
    {
        QTest::addColumn<bool>("named");
        QTest::newRow("found in a walk") << false;
        QTest::newRow("named") << true;
    }
    void namesNotUtf8()
    {
        QFETCH(bool, named);
        writeWav(at("in/good.wav"));
        writeWav(at("in/bad.wav"));
        writeWav(at("in/dir/c.wav"));
        const QByteArray in = QFile::encodeName(at("in"));
        QVERIFY(renameToBytes(at("in/bad.wav"), in + "/\xff bad.wav"));
        QVERIFY(renameToBytes(at("in/dir"), in + "/\xfe dir"));
        // Qt cannot name them to remove them.
        const auto plain = qScopeGuard([&] {
            ::rename(in + "/\xff bad.wav", in + "/bad.wav");
            ::rename(in + "/\xfe dir", in + "/dir");
        });
        const QStringList arguments = named ? QStringList{"--convert", at("in/\\377 bad.wav"), at("in/good.wav")}
                                            : QStringList{"--convert", at("in")};
        const Outcome outcome = tunemillWithBytes(arguments, temp_.path());
        QVERIFY2(outcome.exitCode == 1, qPrintable(outcome.err));
        QVERIFY2(outcome.err.contains(QStringLiteral("'%1'$'\\377'' bad.wav': the name is not valid UTF-8\n").arg(at("in/"))), qPrintable(outcome.err));
        QVERIFY2(!outcome.err.contains(QLatin1String("does not exist")), qPrintable(outcome.err));
        QVERIFY2(outcome.err.contains(QLatin1String("Converted 1 of 2 files in ")), qPrintable(outcome.err));
        QCOMPARE(outcome.err.contains(QStringLiteral("tunemill: warning: cannot read folder '%1'$'\\376'' dir': the name is not "
                                                         "valid UTF-8\n")
                                          .arg(at("in/"))),
                 !named);
        QVERIFY(IsGoodM4a(at("in/good.m4a"), 1.0));
    }

    // An output folder whose name is not UTF-8 cannot be named to the
    // encoder: refused before anything is done, not called missing.
    void outputFolderNotUtf8()
    {
        writeWav(at("in/good.wav"));
        const QByteArray out = QFile::encodeName(dir_.path()) + "/\xfeout";
        QVERIFY(::mkdir(out.constData(), 0700) == 0);
        const auto remove = qScopeGuard([&] { ::rmdir(out.constData()); });
        const Outcome outcome =
            tunemillWithBytes({"--convert", "--out", at("\\376out"), at("in/good.wav")}, temp_.path());
        QVERIFY2(outcome.exitCode == 2, qPrintable(outcome.err));
        QVERIFY2(outcome.err.contains(QStringLiteral("tunemill: the output folder '%1'$'\\376''out': the name is not valid UTF-8\n")
                                          .arg(dir_.path() + QLatin1Char('/'))),
                 qPrintable(outcome.err));
        QCOMPARE(Entries(at("in")), QStringList{"good.wav"});
    }

    // With --keep-folders, two folders of one name would be mixed in one
    // DIR/NAME, and a folder inside another would go below either NAME, by
    // the order of the arguments: refused before anything is made. One
    // folder named twice is one folder.
    void keepFoldersApart_data()
    {
        QTest::addColumn<QStringList>("given");
        QTest::addColumn<QString>("refusal"); // empty: converted
        const QString sameName = QStringLiteral("'--keep-folders' would put both '%1' and '%2' into '%3': ");
        const QString inside = QStringLiteral("'--keep-folders' cannot keep '%1' apart from '%2', which holds it");
        QTest::newRow("same name") << QStringList{at("a/Music"), at("b/Music")}
                                   << sameName.arg(at("a/Music"), at("b/Music"), at("out/Music"));
        QTest::newRow("same name, other order") << QStringList{at("b/Music"), at("a/Music")}
                                                << sameName.arg(at("b/Music"), at("a/Music"), at("out/Music"));
        QTest::newRow("other case") << QStringList{at("a/Music"), at("b/music")}
                                    << sameName.arg(at("a/Music"), at("b/music"), at("out/Music"));
        QTest::newRow("one name on any disk") << QStringList{at("a/Live: 1999"), at("b/Live? 1999")}
                                              << sameName.arg(at("a/Live: 1999"), at("b/Live? 1999"),
                                                              at("out/Live: 1999"));
        QTest::newRow("one inside the other") << QStringList{at("a/Music"), at("a/Music/Live")}
                                              << inside.arg(at("a/Music/Live"), at("a/Music"));
        QTest::newRow("one inside the other, other order") << QStringList{at("a/Music/Live"), at("a/Music")}
                                                           << inside.arg(at("a/Music/Live"), at("a/Music"));
        QTest::newRow("one folder twice") << QStringList{at("a/Music"), at("a/../a/Music")} << QString();
        QTest::newRow("a link to it") << QStringList{at("a/Music"), at("c/Music")} << QString();
    }
    void keepFoldersApart()
    {
        QFETCH(QStringList, given);
        QFETCH(QString, refusal);
        writeWav(at("a/Music/song.wav"));
        writeWav(at("a/Music/Live/live.wav"));
        writeWav(at("b/Music/song.wav"), 0.5);
        writeWav(at("b/music/song.wav"), 0.5);
        writeWav(at("a/Live: 1999/song.wav"), 0.5);
        writeWav(at("b/Live? 1999/song.wav"), 0.5);
        QVERIFY(QDir().mkpath(at("c")));
        QVERIFY(QFile::link(at("a/Music"), at("c/Music")));
        QVERIFY(QDir().mkpath(at("out")));
        const Outcome outcome = tunemill(QStringList{"--convert", "--out", at("out"), "--keep-folders"} + given,
                                         temp_.path());
        if (!refusal.isEmpty()) {
            QVERIFY2(outcome.exitCode == 2, qPrintable(outcome.err));
            QVERIFY2(outcome.err.contains(refusal), qPrintable(outcome.err));
            QCOMPARE(Entries(at("out")), QStringList());
        } else {
            QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.err));
            QCOMPARE(EntriesBelow(at("out"), QDir::Files | QDir::Hidden), (QStringList{"Music/Live/live.m4a", "Music/song.m4a"}));
        }
    }

    void findInputs()
    {
        writeWav(at("Music/b.wav"));
        writeWav(at("Music/A.WAV"));
        WriteTestFile(at("Music/~skip.wav"));
        writeWav(at("Music/sub/c.wav"));
        QVERIFY(QFile::link(at("Music/sub"), at("Music/link")));
        QStringList warnings;
        EventPump noPump;
        const QList<FoundInput> found = FindInputs({at("Music"), at("Music/b.wav"), at("gone.wav")},
                                                   QStringLiteral("*.wav"),
                                                   [&](const QString &w) { warnings << w; }, noPump);
        QStringList got;
        for (const FoundInput &input : found)
            got << QDir(dir_.path()).relativeFilePath(input.path) + QLatin1Char('|') + input.keptFolder;
        // b.wav once; the sub-folder once, though a link leads there too; a
        // missing file as given.
        QCOMPARE(got, (QStringList{"Music/A.WAV|Music", "Music/b.wav|Music", "Music/sub/c.wav|Music/sub", "gone.wav|"}));
        QVERIFY(warnings.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestConsoleRun)
#include "test_console_run.moc"
