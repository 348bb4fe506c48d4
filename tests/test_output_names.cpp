// SPDX-License-Identifier: GPL-3.0-or-later
// Where each input's result goes, or why the input is skipped: the naming
// rules of a run's plan (core/run/OutputNames), on files made here. No
// encoder of the program runs: the M4A files that stand at results' names
// are made by Debian's ffmpeg, and given the records of inputs with TagLib.
#include "core/files/FileNameBytes.h"
#include "core/media/SourceRecord.h"
#include "core/media/Tags.h"
#include "core/run/OutputNames.h"
#include "support/CaseInsensitiveDisk.h"
#include "support/TestFiles.h"
#include "support/WavWriter.h"

#include <QDirIterator>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <climits>
#include <functional>
#include <optional>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Debian's ffmpeg, quietly; true when it succeeded.
bool systemFfmpeg(const QStringList &arguments)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("/usr/bin/ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error"} + arguments);
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

// The bytes of a name as the system has them: the code units that stand for
// bytes that are not UTF-8 (see FileNameBytes.h) become those bytes again.
QByteArray bytesOf(const QString &name)
{
    QByteArray bytes;
    QString run;
    for (const QChar c : name) {
        if (c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF) {
            bytes += run.toUtf8() + char(c.unicode() - 0xDC00);
            run.clear();
        } else {
            run += c;
        }
    }
    return bytes + run.toUtf8();
}

bool writeBytes(const QString &path, const QByteArray &content)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    const int fd = ::open(bytesOf(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    return ::close(fd) == 0 && written;
}

// Everything below a folder, links not followed: each entry's name, kind,
// and a regular file's size and modification time. Folders are left out of
// the times: asking whether a folder ignores case makes a file there and
// removes it again.
QStringList tree(const QString &root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info{};
        if (::lstat(bytesOf(path).constData(), &info) != 0) {
            entries << path + QStringLiteral(" (gone)");
            continue;
        }
        QString entry = path + QStringLiteral(" mode %1").arg(info.st_mode, 0, 8);
        if (S_ISREG(info.st_mode))
            entry += QStringLiteral(" size %1 modified %2.%3")
                         .arg(info.st_size)
                         .arg(info.st_mtim.tv_sec)
                         .arg(info.st_mtim.tv_nsec);
        entries << entry;
    }
    entries.sort();
    return entries;
}

const QString replacesInput = QStringLiteral("skipped: its output would replace an input file");
const QString tooLong = QStringLiteral("skipped: the file name is too long");

// What a result from the program carries, against what it is when the
// result has its audio: a whole file, or one cut short after its header.
enum class Audio { Whole, Cut };
// Where a row works: a fresh folder, or a fresh exFAT disk for "exFAT";
// empty when no such disk can be mounted here.
QString rowRoot(const QString &disk, const QTemporaryDir &dir, std::optional<CaseInsensitiveDisk> &exFat)
{
    if (disk != QLatin1String("exFAT"))
        return dir.path();
    exFat.emplace(::getuid(), ::getgid());
    return exFat->isValid() ? exFat->path() : QString();
}
}

class TestOutputNames : public QObject {
    Q_OBJECT

    QTemporaryDir work_;
    QString m4a_; // another program's M4A: AAC audio, its header first, no record

    // Makes what an entry of a row's "standing" list names, below root:
    //   "<path>: wav"            a small WAV file
    //   "<path>: text"           a file that is not audio
    //   "<path>: empty"          an empty file
    //   "<path>: m4a"            another program's M4A, without a record
    //   "<path>: result of <X>"  an M4A recording the input X as it is now
    //   "<path>: cut result of <X>"  the same, its audio cut short
    //   "<path>: folder", "<path>: fifo"
    //   "<path>: link to <X>"    a symbolic link to root/X, which need not exist
    //   "<path>: moved from <X>" root/X renamed to the path (its time kept)
    //   "<path>: edited"         bytes added to the file where it is
    bool make(const QString &root, const QString &entry)
    {
        const qsizetype colon = entry.indexOf(QStringLiteral(": "));
        const QString path = root + QLatin1Char('/') + entry.left(colon);
        const QString kind = entry.mid(colon + 2);
        QDir().mkpath(QFileInfo(path).absolutePath());
        auto of = [&](const QString &prefix) { return root + QLatin1Char('/') + kind.mid(prefix.size()); };
        if (kind == QLatin1String("wav"))
            return writeBytes(path, WavBytes(WavSpec{8000, 1, 16, false, false, 0.1}));
        if (kind == QLatin1String("text"))
            return writeBytes(path, "not audio");
        if (kind == QLatin1String("empty"))
            return writeBytes(path, "");
        if (kind == QLatin1String("m4a"))
            return QFile::copy(m4a_, path);
        if (kind == QLatin1String("folder"))
            return QDir().mkpath(path);
        if (kind == QLatin1String("fifo"))
            return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0;
        if (kind.startsWith(QLatin1String("link to ")))
            return QFile::link(of(QStringLiteral("link to ")), path);
        if (kind.startsWith(QLatin1String("moved from ")))
            return QFile::rename(of(QStringLiteral("moved from ")), path);
        if (kind == QLatin1String("edited")) {
            QFile file(path);
            return file.open(QIODevice::Append) && file.write("edited") == 6;
        }
        for (const auto &[prefix, audio] : {std::pair{QStringLiteral("result of "), Audio::Whole},
                                            std::pair{QStringLiteral("cut result of "), Audio::Cut}})
            if (kind.startsWith(prefix))
                return makeResult(path, RecordOfInput(of(prefix), QStringLiteral("same")), audio);
        return false;
    }

    bool makeResult(const QString &path, const SourceRecord &record, Audio audio)
    {
        if (!record.isValid() || !QFile::copy(m4a_, path) || !QFile::setPermissions(path, QFileDevice::Permissions(0x6644))
            || !WriteSourceRecord(path, record))
            return false;
        // Its header (and the record in it) stays whole; the end of its audio goes.
        if (audio == Audio::Cut && !QFile::resize(path, QFileInfo(path).size() - 4000))
            return false;
        const StandingFile standing = ExamineStandingFile(path);
        return standing.record == record && standing.complete == (audio == Audio::Whole);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(work_.isValid());
        m4a_ = work_.filePath(QStringLiteral("made elsewhere.m4a"));
        QVERIFY(systemFfmpeg({"-f", "lavfi", "-i", "sine=frequency=330:duration=2", "-c:a", "aac", "-movflags",
                              "+faststart", "-y", m4a_}));
        QVERIFY(QFileInfo(m4a_).size() > 8000);
        const StandingFile standing = ExamineStandingFile(m4a_);
        QVERIFY(standing.exists && standing.regular && !standing.record);
    }

    // The name of a result, as text.
    void outputPathFor_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("intoFolder");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("expected");
        auto row = [](const char *name, const char *input, const char *folder, const char *separator,
                      const char *expected) {
            QTest::newRow(name) << QString::fromUtf8(input) << (folder != nullptr) << QString::fromUtf8(folder)
                                << QString::fromLatin1(separator) << QString::fromUtf8(expected);
        };
        row("beside its input", "/in/song.wav", nullptr, "/", "/in/song.m4a");
        row("into a folder", "/in/song.wav", "/out", "/", "/out/song.m4a");
        row("into a folder written with a separator at its end", "/in/song.wav", "/out/", "/", "/out/song.m4a");
        row("into the root folder", "/in/song.wav", "/", "/", "/song.m4a");
        row("an input in the root folder", "/song.wav", nullptr, "/", "/song.m4a");
        row("only the last extension goes", "/in/my.song.wav", nullptr, "/", "/in/my.song.m4a");
        row("a name without an extension", "/in/song", nullptr, "/", "/in/song.m4a");
        row("a dot in a folder's name only", "/in.d/song", nullptr, "/", "/in.d/song.m4a");
        row("a name that starts with its only dot", "/in/.song", nullptr, "/", "/in/.song.m4a");
        row("an M4A input: its own name in lower case", "/in/Song.M4A", nullptr, "/", "/in/Song.m4a");
        row("a backslash is part of a name on /", "/in/a\\b.wav", nullptr, "/", "/in/a\\b.m4a");
        row("beside, with \\", "D:\\In\\song.wav", nullptr, "\\", "D:\\In\\song.m4a");
        row("into a folder, with \\", "D:\\In\\song.wav", "D:\\Out\\", "\\", "D:\\Out\\song.m4a");
        row("into a drive's root", "D:\\In\\song.wav", "D:\\", "\\", "D:\\song.m4a");
        row("beside, on a network share", "\\\\srv\\share\\song.wav", nullptr, "\\", "\\\\srv\\share\\song.m4a");
    }

    void outputPathFor()
    {
        QFETCH(QString, input);
        QFETCH(bool, intoFolder);
        QFETCH(QString, folder);
        QFETCH(QString, separator);
        QFETCH(QString, expected);
        QCOMPARE(OutputPathFor(input, intoFolder ? &folder : nullptr, separator.at(0)), expected);
    }

    // One run's plan: the files standing before it, its inputs in their
    // order, and what each is told: its result's name (", finished" when
    // that is this input's unchanged result with all its audio) or why it
    // is skipped. Planning changes nothing on disk.
    void plan_data()
    {
        QTest::addColumn<QString>("disk"); // "" for a temporary folder; "exFAT" for a case-insensitive disk
        QTest::addColumn<QStringList>("standing"); // see make()
        QTest::addColumn<QStringList>("inputs");   // "" for an empty name
        QTest::addColumn<QString>("folder");       // the output folder; "" for beside each input
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<bool>("toldIgnoresCase"); // else each folder is asked (FolderIgnoresCase)
        QTest::addColumn<QStringList>("expected");
        struct Row {
            QStringList standing;
            QStringList inputs;
            QString folder;
            QStringList expected;
            bool overwrite = false;
            bool toldIgnoresCase = false;
            QString disk;
        };
        auto row = [](const char *name, const Row &r) {
            QTest::newRow(name) << r.disk << r.standing << r.inputs << r.folder << r.overwrite << r.toldIgnoresCase
                                << r.expected;
        };
        const QString song = QStringLiteral("in/song.wav: wav");
        const QString out = QStringLiteral("out: folder");
        const QStringList sameStem{QStringLiteral("a/song.wav: wav"), QStringLiteral("b/song.wav: wav"), out};

        // Plain.
        row("beside its input", {{song}, {"in/song.wav"}, "", {"in/song.m4a"}});
        row("in the output folder", {{song, out}, {"in/song.wav"}, "out", {"out/song.m4a"}});
        row("in an output folder written with / at its end", {{song, out}, {"in/song.wav"}, "out/", {"out/song.m4a"}});
        row("an input through a link: by the link's name",
            {{"elsewhere/take.wav: wav", "in/song.wav: link to elsewhere/take.wav", out}, {"in/song.wav"}, "out",
             {"out/song.m4a"}});

        // Inputs of one run.
        row("two inputs of one name, into one folder",
            {sameStem, {"a/song.wav", "b/song.wav"}, "out", {"out/song.m4a", "out/song (2).m4a"}});
        row("the same input again: its own earlier name",
            {sameStem, {"a/song.wav", "b/song.wav", "a/song.wav"}, "out",
             {"out/song.m4a", "out/song (2).m4a", "out/song.m4a"}});
        row("the same input again, through a link to its folder",
            {sameStem + QStringList{"lnk: link to a"}, {"a/song.wav", "b/song.wav", "lnk/song.wav"}, "out",
             {"out/song.m4a", "out/song (2).m4a", "out/song.m4a"}});
        row("the same input again, another program's file at the name",
            {sameStem + QStringList{"out/song.m4a: text"}, {"a/song.wav", "b/song.wav", "a/song.wav"}, "out",
             {"out/song (2).m4a", "out/song (3).m4a", "out/song (2).m4a"}});
        row("names that differ only in case, into one folder",
            {{"d1/Intro.wav: wav", "d2/intro.wav: wav", out}, {"d1/Intro.wav", "d2/intro.wav"}, "out",
             {"out/Intro.m4a", "out/intro (2).m4a"}});
        row("names that differ only in case, beside each other",
            {{"in/Song.wav: wav", "in/song.flac: text"}, {"in/Song.wav", "in/song.flac"}, "",
             {"in/Song.m4a", "in/song (2).m4a"}});

        // What stands at the name, and is not this input's result.
        row("another program's M4A", {{song, "out/song.m4a: m4a"}, {"in/song.wav"}, "out", {"out/song (2).m4a"}});
        row("any other file", {{song, "out/song.m4a: text"}, {"in/song.wav"}, "out", {"out/song (2).m4a"}});
        row("an empty file", {{song, "out/song.m4a: empty"}, {"in/song.wav"}, "out", {"out/song (2).m4a"}});
        row("a link to another file",
            {{song, "elsewhere/x.m4a: m4a", "out/song.m4a: link to elsewhere/x.m4a"}, {"in/song.wav"}, "out",
             {"out/song (2).m4a"}});
        row("a link to nothing", {{song, "out/song.m4a: link to gone.m4a"}, {"in/song.wav"}, "out", {"out/song (2).m4a"}});
        row("a link to this input's own result",
            {{song, "elsewhere/song.m4a: result of in/song.wav", "out/song.m4a: link to elsewhere/song.m4a"},
             {"in/song.wav"}, "out", {"out/song (2).m4a"}});
        row("a folder", {{song, "out/song.m4a: folder"}, {"in/song.wav"}, "out", {"out/song (2).m4a"}});
        row("a FIFO", {{song, "out/song.m4a: fifo"}, {"in/song.wav"}, "out", {"out/song (2).m4a"}});
        row("the (2) name taken too",
            {{song, "out/song.m4a: text", "out/song (2).m4a: m4a"}, {"in/song.wav"}, "out", {"out/song (3).m4a"}});
        row("the result of another input: song.flac beside song.wav",
            {{song, "in/song.flac: text", "in/song.m4a: result of in/song.flac"}, {"in/song.wav"}, "",
             {"in/song (2).m4a"}});
        row("the result of another input, and that input in the same run",
            {{song, "in/song.flac: text", "in/song.m4a: result of in/song.flac"}, {"in/song.wav", "in/song.flac"}, "",
             {"in/song (2).m4a", "in/song.m4a, finished"}});

        // This input's own result.
        row("its unchanged result",
            {{song, "out/song.m4a: result of in/song.wav"}, {"in/song.wav"}, "out", {"out/song.m4a, finished"}});
        row("its unchanged result beside it",
            {{song, "in/song.m4a: result of in/song.wav"}, {"in/song.wav"}, "", {"in/song.m4a, finished"}});
        row("its unchanged result, its audio cut short",
            {{song, "out/song.m4a: cut result of in/song.wav"}, {"in/song.wav"}, "out", {"out/song.m4a"}});
        row("its result, the input moved to another folder since",
            {{song, "out/song.m4a: result of in/song.wav", "moved/song.wav: moved from in/song.wav"},
             {"moved/song.wav"}, "out", {"out/song.m4a, finished"}});
        row("its result from before it was edited in place",
            {{song, "out/song.m4a: result of in/song.wav", "in/song.wav: edited"}, {"in/song.wav"}, "out",
             {"out/song.m4a"}});
        row("its result, the input both moved and edited since: known by neither",
            {{song, "out/song.m4a: result of in/song.wav", "moved/song.wav: moved from in/song.wav",
              "moved/song.wav: edited"},
             {"moved/song.wav"}, "out", {"out/song (2).m4a"}});
        row("its result from before the edit, under (2)",
            {{song, "out/song.m4a: m4a", "out/song (2).m4a: result of in/song.wav", "in/song.wav: edited"},
             {"in/song.wav"}, "out", {"out/song (2).m4a"}});
        row("its unchanged result before its result from before the edit",
            {{song, "out/song.m4a: result of in/song.wav", "in/song.wav: edited",
              "out/song (2).m4a: result of in/song.wav"},
             {"in/song.wav"}, "out", {"out/song (2).m4a, finished"}});

        // --overwrite: any file at the name goes, but never an input or a folder.
        row("overwrite: another program's M4A",
            {{song, "out/song.m4a: m4a"}, {"in/song.wav"}, "out", {"out/song.m4a"}, true});
        row("overwrite: any other file", {{song, "out/song.m4a: text"}, {"in/song.wav"}, "out", {"out/song.m4a"}, true});
        row("overwrite: a link, not what it points to",
            {{song, "elsewhere/x.m4a: m4a", "out/song.m4a: link to elsewhere/x.m4a"}, {"in/song.wav"}, "out",
             {"out/song.m4a"}, true});
        row("overwrite: the result of another input",
            {{song, "in/song.flac: text", "in/song.m4a: result of in/song.flac"}, {"in/song.wav"}, "",
             {"in/song.m4a"}, true});
        row("overwrite: its unchanged result, finished",
            {{song, "out/song.m4a: result of in/song.wav"}, {"in/song.wav"}, "out", {"out/song.m4a, finished"}, true});
        row("overwrite: never another input's result of this run",
            {sameStem, {"a/song.wav", "b/song.wav"}, "out", {"out/song.m4a", "out/song (2).m4a"}, true});
        row("overwrite: never a folder",
            {{song, "out/song.m4a: folder"}, {"in/song.wav"}, "out", {"out/song (2).m4a"}, true});
        row("overwrite: never an input",
            {{song, "in/song.m4a: m4a"}, {"in/song.wav", "in/song.m4a"}, "", {replacesInput, replacesInput}, true});
        row("overwrite: never a numbered name that is an input",
            {{song, "out/song.m4a: folder", "out/song (2).m4a: text"}, {"in/song.wav", "out/song (2).m4a"}, "out",
             {"out/song (3).m4a", replacesInput}, true});

        // An output that would be an input.
        row("an M4A input beside itself", {{"in/song.m4a: m4a"}, {"in/song.m4a"}, "", {replacesInput}});
        row("an M4A input into its own folder", {{"in/song.m4a: m4a"}, {"in/song.m4a"}, "in", {replacesInput}});
        row("an input M4A at a WAV's result name",
            {{song, "in/song.m4a: text"}, {"in/song.wav", "in/song.m4a"}, "", {replacesInput, replacesInput}});
        row("an input at the name, the output folder reached through a link",
            {{song, "in/song.m4a: text", "lnk: link to in"}, {"in/song.wav", "in/song.m4a"}, "lnk",
             {replacesInput, replacesInput}});
        row("an input at the name, the input reached through a linked folder",
            {{song, "in/song.m4a: text", "lnk: link to in"}, {"lnk/song.wav", "in/song.m4a"}, "",
             {replacesInput, replacesInput}});
        row("an input that is a link to the file at the name",
            {{song, "in/song.m4a: text", "out/reference.m4a: link to in/song.m4a"}, {"in/song.wav", "out/reference.m4a"},
             "", {replacesInput, replacesInput}});
        row("a link at the name to an input",
            {{song, "in/other.wav: wav", "out/song.m4a: link to in/other.wav"}, {"in/song.wav", "in/other.wav"}, "out",
             {replacesInput, "out/other.m4a"}});
        row("numbered names pass over inputs",
            {{"d1/a.wav: wav", "d2/a.wav: wav", "out/a (2).m4a: text"}, {"d1/a.wav", "d2/a.wav", "out/a (2).m4a"}, "out",
             {"out/a.m4a", "out/a (3).m4a", replacesInput}});

        // Case: the folder on a case-sensitive disk is asked; told otherwise,
        // an input whose name differs only in case is the output's file.
        row("an input Song.M4A beside song.wav, the folder keeps case",
            {{song, "in/Song.M4A: text"}, {"in/Song.M4A", "in/song.wav"}, "", {"in/Song.m4a", "in/song (2).m4a"}});
        row("an input Song.M4A beside song.wav, the folder ignores case",
            {{song, "in/Song.M4A: text"}, {"in/Song.M4A", "in/song.wav"}, "", {replacesInput, replacesInput}, false,
             true});
        row("exFAT: an input Song.M4A beside song.wav",
            {{song, "in/Song.M4A: text"}, {"in/Song.M4A", "in/song.wav"}, "", {replacesInput, replacesInput}, false,
             false, "exFAT"});
        row("exFAT: another program's Song.m4a at song.m4a",
            {{song, "in/Song.m4a: m4a"}, {"in/song.wav"}, "", {"in/song (2).m4a"}, false, false, "exFAT"});
        row("exFAT: its unchanged result as SONG.M4A",
            {{song, "in/SONG.M4A: result of in/song.wav"}, {"in/song.wav"}, "", {"in/song.m4a, finished"}, false, false,
             "exFAT"});
        row("exFAT: the same input again, spelled in other case",
            {{song}, {"in/song.wav", "in/SONG.wav"}, "", {"in/song.m4a", "in/song.m4a"}, false, false, "exFAT"});
        row("exFAT: names that differ only in case, into one folder",
            {{"d1/Intro.wav: wav", "d2/intro.wav: wav", out}, {"d1/Intro.wav", "d2/intro.wav"}, "out",
             {"out/Intro.m4a", "out/intro (2).m4a"}, false, false, "exFAT"});

        // Names longer than a file name may be (NAME_MAX bytes).
        const QString longest = QString(NAME_MAX - 4, QLatin1Char('x')); // with ".m4a": NAME_MAX bytes
        row("a result name of NAME_MAX bytes",
            {{"in/" + longest + ".wav: wav", out}, {"in/" + longest + ".wav"}, "out", {"out/" + longest + ".m4a"}});
        row("a result name one byte over",
            {{"in/" + longest + "x.wv: wav", out}, {"in/" + longest + "x.wv"}, "out", {tooLong}});
        const QString accented = QString(NAME_MAX / 2 - 1, QChar(0xE9)); // 2 bytes each in UTF-8
        row("bytes are counted, not characters",
            {{"in/" + accented + ".wv: wav", out}, {"in/" + accented + ".wv"}, "out", {tooLong}});
        const QString bare = QString(NAME_MAX, QLatin1Char('x'));
        row("an input name of NAME_MAX bytes without an extension",
            {{"in/" + bare + ": wav", out}, {"in/" + bare}, "out", {tooLong}});
        row("the name taken, and its (2) too long",
            {{"in/" + longest + ".wav: wav", "out/" + longest + ".m4a: text"}, {"in/" + longest + ".wav"}, "out",
             {tooLong}});

        // Inputs that are skipped before any name is chosen.
        row("a FIFO", {{"in/song.wav: fifo"}, {"in/song.wav"}, "", {"skipped: not a regular file"}});
        row("a folder", {{"in/song.wav: folder"}, {"in/song.wav"}, "", {"skipped: not a regular file"}});
        row("a missing file", {{}, {"in/song.wav"}, "", {"skipped: the file does not exist"}});
        row("a path through a file", {{song}, {"in/song.wav/x.wav"}, "", {"skipped: the file does not exist"}});
        row("a link to nothing as input",
            {{"in/song.wav: link to in/gone.wav"}, {"in/song.wav"}, "", {"skipped: the file does not exist"}});
        row("a link to itself", {{"in/song.wav: link to in/song.wav"}, {"in/song.wav"}, "",
                                 {"skipped: the file cannot be read"}});
        row("an empty name", {{}, {""}, "", {"skipped: an empty name is not a file"}});
        const QString notUtf8 = NameFromBytes("in/s\xf6ng.wav"); // Latin-1 ö
        row("a name that is not UTF-8",
            {{notUtf8 + ": wav", "in/s\u00f6ng.wav: wav"}, {notUtf8, "in/s\u00f6ng.wav"}, "",
             {"skipped: the name is not valid UTF-8", "in/s\u00f6ng.m4a"}});
    }

    void plan()
    {
        QFETCH(QString, disk);
        QFETCH(QStringList, standing);
        QFETCH(QStringList, inputs);
        QFETCH(QString, folder);
        QFETCH(bool, overwrite);
        QFETCH(bool, toldIgnoresCase);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        std::optional<CaseInsensitiveDisk> exFat;
        const QString root = rowRoot(disk, dir, exFat);
        if (root.isEmpty())
            QSKIP("no exFAT disk could be mounted here (only root can)");
        // QTemporaryDir cannot name a file whose name is not UTF-8.
        const auto removeRawNames = qScopeGuard([&] {
            for (const QString &entry : std::as_const(standing))
                if (HoldsRawBytes(entry))
                    ::unlink(bytesOf(root + QLatin1Char('/') + entry.left(entry.indexOf(QStringLiteral(": ")))).constData());
        });
        for (const QString &entry : standing)
            QVERIFY2(make(root, entry), qPrintable(entry));
        const QStringList before = tree(root);

        auto pathOf = [&](const QString &relative) {
            return relative.isEmpty() ? QString() : root + QLatin1Char('/') + relative;
        };
        QStringList paths;
        for (const QString &input : inputs)
            paths << pathOf(input);
        const QString outputFolder = pathOf(folder);
        OutputPlanner planner(paths,
                              toldIgnoresCase ? std::function<bool(const QString &)>([](const QString &) { return true; })
                                              : std::function<bool(const QString &)>(),
                              overwrite);
        QStringList told;
        for (const QString &path : paths) {
            const PlannedOutput output = planner.plan(path, folder.isEmpty() ? nullptr : &outputFolder);
            QVERIFY2(output.path.isEmpty() != output.skipReason.isEmpty(), qPrintable(output.path + output.skipReason));
            if (output.path.isEmpty()) {
                told << QStringLiteral("skipped: ") + output.skipReason;
                continue;
            }
            QVERIFY2(output.path.startsWith(root + QLatin1Char('/')), qPrintable(output.path));
            told << output.path.mid(root.size() + 1) + (output.finished ? QStringLiteral(", finished") : QString());
            // What the input is told of its finished result is what the result records.
            if (output.finished)
                QCOMPARE(output.finished, ReadSourceRecord(output.path));
        }
        QEXPECT_FAIL("exFAT: the same input again, spelled in other case",
                     "exfat-fuse gives each spelling an inode of its own, and plan() knows an input again only by "
                     "device and inode: one file gets two results",
                     Continue);
        QCOMPARE(told, expected);
        QCOMPARE(tree(root), before);
    }

    // Whether a folder ignores case is asked once per folder, of the real
    // folder, and only of folders results go to.
    void caseAskedOncePerFolder()
    {
        QTemporaryDir dir;
        QStringList inputs;
        for (const char *name : {"in/a.wav", "in/b.wav", "in/c.wav"}) {
            inputs << dir.filePath(QString::fromLatin1(name));
            WriteTestFile(inputs.last(), WavBytes(WavSpec{8000, 1, 16, false, false, 0.1}));
        }
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("out"))));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("out")), dir.filePath(QStringLiteral("lnk"))));
        QStringList asked;
        OutputPlanner planner(inputs, [&](const QString &folder) {
            asked << folder;
            return false;
        });
        const QString out = dir.filePath(QStringLiteral("out"));
        const QString lnk = dir.filePath(QStringLiteral("lnk"));
        QCOMPARE(planner.plan(inputs[0], &out).path, out + QStringLiteral("/a.m4a"));
        QCOMPARE(planner.plan(inputs[1], &lnk).path, lnk + QStringLiteral("/b.m4a"));
        QCOMPARE(planner.plan(inputs[2], &out).path, out + QStringLiteral("/c.m4a"));
        QCOMPARE(asked, QStringList{QFileInfo(out).canonicalFilePath()});
    }

    // A folder's file system is asked by making a hidden file there (or in
    // its nearest existing parent) and asking for it in other case; nothing
    // is left there. Where a file stands under the name given, it is asked
    // for in other case instead, and nothing is written, unless another
    // file answers.
    void folderIgnoresCase_data()
    {
        QTest::addColumn<QString>("disk"); // "" for a temporary folder
        QTest::addColumn<QString>("folder"); // below the disk; absolute: as it is
        QTest::addColumn<QStringList>("standing"); // files made in it first
        QTest::addColumn<QString>("name");         // the standing name given
        QTest::addColumn<bool>("expected");
        QTest::addColumn<QString>("writes"); // "yes", "no"; "" when either may be
        QTest::newRow("a folder on a case-sensitive disk") << "" << "" << QStringList{} << "" << false << "yes";
        QTest::newRow("a folder not made yet there") << "" << "missing/deeper" << QStringList{} << "" << false << "";
        QTest::newRow("a folder where nothing can be made") << "" << "/proc" << QStringList{} << "" << false << "";
        QTest::newRow("exFAT") << "exFAT" << "" << QStringList{} << "" << true << "yes";
        QTest::newRow("a folder not made yet on exFAT") << "exFAT" << "missing/deeper" << QStringList{} << "" << true
                                                        << "";
        QTest::newRow("a file under the name") << "" << "" << QStringList{"Song 1.m4a"} << "Song 1.m4a" << false << "no";
        QTest::newRow("none under the name") << "" << "" << QStringList{"other.m4a"} << "Song 1.m4a" << false << "yes";
        QTest::newRow("another file under the name in other case")
            << "" << "" << QStringList{"Song 1.m4a", "sONG 1.M4A"} << "Song 1.m4a" << false << "yes";
        QTest::newRow("a name with no letter") << "" << "" << QStringList{"01"} << "01" << false << "yes";
        QTest::newRow("a file under the name on exFAT") << "exFAT" << "" << QStringList{"Song 1.m4a"} << "Song 1.m4a"
                                                        << true << "";
    }

    void folderIgnoresCase()
    {
        QFETCH(QString, disk);
        QFETCH(QString, folder);
        QFETCH(QStringList, standing);
        QFETCH(QString, name);
        QFETCH(bool, expected);
        QFETCH(QString, writes);
        QTemporaryDir dir;
        std::optional<CaseInsensitiveDisk> exFat;
        const QString root = rowRoot(disk, dir, exFat);
        if (root.isEmpty())
            QSKIP("no exFAT disk could be mounted here (only root can)");
        const QString asked = folder.startsWith(QLatin1Char('/')) ? folder
            : folder.isEmpty()                                    ? root
                                                                  : root + QLatin1Char('/') + folder;
        for (const QString &file : standing)
            WriteTestFile(asked + QLatin1Char('/') + file, QByteArray("x"));
        const QStringList before = Entries(root);
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ::inotify_add_watch(watch, QFile::encodeName(NearestExistingFolder(asked)).constData(), IN_CREATE);
        QCOMPARE(FolderIgnoresCase(asked, name), expected);
        char events[4096];
        const bool written = ::read(watch, events, sizeof events) > 0;
        ::close(watch);
        if (!writes.isEmpty())
            QCOMPARE(written, writes == QLatin1String("yes"));
        QCOMPARE(Entries(root), before);
        QVERIFY(!QFileInfo::exists(root + QStringLiteral("/missing")));
    }
};

QTEST_GUILESS_MAIN(TestOutputNames)
#include "test_output_names.moc"
