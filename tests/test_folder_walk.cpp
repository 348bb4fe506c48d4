// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Failure.h"
#include "core/files/FileNameBytes.h"
#include "core/files/FolderWalk.h"
#include "support/OrdinaryPermissions.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

#include <climits>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
// A name with each byte that is not UTF-8 (kept as U+DC80..U+DCFF) as \xNN.
QString bytesShown(const QString &name)
{
    QString shown;
    for (const QChar c : name) {
        // Subtracting 0xDC00 gives the byte back: U+DCE9 becomes 0xE9, shown as \xe9 with two
        // lowercase hex digits.
        if (c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF)
            shown += QStringLiteral("\\x%1").arg(c.unicode() - 0xDC00, 2, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}

// Set in the child that repeats a permission check as user nobody.
constexpr char AsNobody[] = "TUNEMILL_TEST_AS_NOBODY";

// The source literals are read as UTF-8, so the tables below can write non-ASCII names directly.
QStringList utf8List(std::initializer_list<const char *> texts)
{
    QStringList list;
    for (const char *text : texts)
        list.append(QString::fromUtf8(text));
    return list;
}

// One line per entry: "dir/" a folder, "name -> target" a symbolic link,
// "name |" a FIFO, anything else an empty file. Parents are made as needed.
bool build(const QString &root, const QStringList &lines)
{
    for (const QString &line : lines) {
        const qsizetype arrow = line.indexOf(QLatin1String(" -> "));
        // A link line keeps the text before " -> " and a FIFO line drops its " |". A folder keeps
        // its trailing "/".
        const QString name = arrow >= 0 ? line.left(arrow)
            : line.endsWith(QLatin1String(" |")) ? line.chopped(2) : line;
        const QString path = root + QLatin1Char('/') + name;
        // The parents of every entry are made first, so lines may name deep paths in any order.
        if (!QDir().mkpath(QFileInfo(path).path()))
            return false;
        if (arrow >= 0) {
            // The target is stored as written, so a relative target resolves from the link's own
            // folder: "A/B/up -> .." points at A.
            if (::symlink(QFile::encodeName(line.mid(arrow + 4)).constData(), QFile::encodeName(path).constData()) != 0)
                return false;
        } else if (line.endsWith(QLatin1String(" |"))) {
            if (::mkfifo(QFile::encodeName(path).constData(), 0644) != 0)
                return false;
        } else if (line.endsWith(QLatin1Char('/'))) {
            if (!QDir().mkpath(path))
                return false;
        } else {
            QFile file(path);
            // Opening for writing creates the empty file.
            if (!file.open(QIODevice::WriteOnly))
                return false;
        }
    }
    return true;
}

QStringList prefixed(const QString &root, const QStringList &relative)
{
    QStringList paths;
    for (const QString &r : relative)
        paths.append(root + QLatin1Char('/') + r);
    return paths;
}

QStringList relativeTo(const QString &root, const QStringList &paths)
{
    QStringList relative;
    for (const QString &p : paths)
        relative.append(p.startsWith(root + QLatin1Char('/')) ? p.mid(root.size() + 1) : p);
    return relative;
}

// Renames a file or folder made here to a name of raw bytes, which no QString
// path can give.
bool renameToBytes(const QString &from, const QByteArray &folder, const QByteArray &name)
{
    // The new name is joined from raw bytes and passed to rename unchanged. Any failure returns
    // false, so the caller's QVERIFY stops the test.
    return ::rename(QFile::encodeName(from).constData(), (folder + '/' + name).constData()) == 0;
}

// A path of more than 260 characters: five folders of 60 below A.
QString longPath()
{
    // "A", then five parts of "/" plus 60 letters, then a trailing "/": 1 + 5 × 61 + 1 = 307
    // characters before the temporary root.
    QString path = QStringLiteral("A");
    for (const char letter : {'p', 'q', 'r', 's', 't'})
        path += QLatin1Char('/') + QString(60, QLatin1Char(letter));
    return path + QLatin1Char('/');
}

// Closes its descriptor when it leaves scope, so a QVERIFY that returns early leaves nothing open.
// A negative value is skipped.
struct Fd {
    int fd;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};
}

// noEvents_ is a default EventPump, given to walks that need no queued work to run.
// folderGoneDuringWalk builds its own pump that runs processEvents.
class TestFolderWalk : public QObject {
    Q_OBJECT

    EventPump noEvents_;

    // Root may read and write anything, so a permission check is repeated by
    // a copy of this program running as user nobody, where any user can run it.
    void runAsNobody()
    {
        // The variable is set only in the child. If it is seen here, setpriv left the process as
        // root, and going on would start yet another child.
        QVERIFY2(qEnvironmentVariableIsEmpty(AsNobody), "still root after changing to user nobody");
        QTemporaryDir bin(QStringLiteral("/tmp/test_folder_walk-XXXXXX"));
        QVERIFY(bin.isValid());
        // Owner rwx, group and others r-x: user nobody can enter the folder and run the copy but
        // cannot change it.
        const auto open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
            | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
        QVERIFY(QFile::setPermissions(bin.path(), open));
        const QString program = bin.filePath(QStringLiteral("test_folder_walk"));
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), program));
        QVERIFY(QFile::setPermissions(program, open));

        // "function:tag" makes QtTest in the child run only this function and, for data-driven
        // tests, only this row.
        QString function = QString::fromLatin1(QTest::currentTestFunction());
        const QString tag = QString::fromUtf8(QTest::currentDataTag());
        if (!tag.isEmpty())
            function += QLatin1Char(':') + tag;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(AsNobody), QStringLiteral("1"));
        // The child's own temporary folders go under /tmp, where user nobody can create them.
        environment.insert(QStringLiteral("TMPDIR"), QStringLiteral("/tmp"));
        QProcess child;
        child.setProcessEnvironment(environment);
        // The child starts in "/" so that it never begins in a folder user nobody cannot enter.
        child.setWorkingDirectory(QStringLiteral("/"));
        child.setProcessChannelMode(QProcess::MergedChannels);
        // The real and effective user and group become 65534, user nobody, and every supplementary
        // group is dropped, so no group access inherited from root remains.
        child.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                                QStringLiteral("--clear-groups"), program, function});
        // On a two-minute timeout the child is killed and reaped before the test fails, so it does
        // not outlive the test.
        if (!child.waitForFinished(120000)) {
            child.kill();
            child.waitForFinished();
            QFAIL("the check as user nobody did not finish");
        }
        const QString output = QString::fromLocal8Bit(child.readAll());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
        // Exit code zero counts only together with QtTest's PASS line for this exact function and
        // tag. An untagged test gives "()", as QtTest prints it.
        const QString passed = QStringLiteral("PASS   : TestFolderWalk::%1(%2)")
                                   .arg(QString::fromLatin1(QTest::currentTestFunction()), tag);
        QVERIFY2(output.contains(passed), qPrintable(output));
    }

private Q_SLOTS:
    void walk_data()
    {
        QTest::addColumn<QStringList>("tree");
        QTest::addColumn<QStringList>("start");
        QTest::addColumn<bool>("recurse");
        QTest::addColumn<QStringList>("expected");
        const QStringList abcd = utf8List({"A/B/D/", "A/C/"});
        // The walk goes level by level: all of A's children come before any grandchild, so A/B/D/
        // follows A/C/.
        QTest::newRow("level by level") << abcd << utf8List({"A/"}) << true
                                        << utf8List({"A/", "A/B/", "A/C/", "A/B/D/"});
        // Without recursion only A's direct sub-folders are added.
        QTest::newRow("one level") << abcd << utf8List({"A/"}) << false << utf8List({"A/", "A/B/", "A/C/"});
        // Files are never added; only folders.
        QTest::newRow("no sub-folders") << utf8List({"A/x.wav"}) << utf8List({"A/"}) << true << utf8List({"A/"});
        // Names are ordered regardless of case: a, b, C. A byte order would put C first.
        QTest::newRow("case-insensitive order")
            << utf8List({"A/b/", "A/C/", "A/a/"}) << utf8List({"A/"}) << true
            << utf8List({"A/", "A/a/", "A/b/", "A/C/"});
        // Each level is grouped by parent and then sorted by name. All of level two (x, y under B;
        // z under C) comes before level three's q.
        QTest::newRow("grouped by parent")
            << utf8List({"A/C/z/", "A/B/y/", "A/B/x/q/"}) << utf8List({"A/"}) << true
            << utf8List({"A/", "A/B/", "A/C/", "A/B/x/", "A/B/y/", "A/C/z/", "A/B/x/q/"});
        // Links back to A or to itself add nothing, so the walk ends instead of looping.
        QTest::newRow("link to an ancestor")
            << utf8List({"A/B/", "A/C/", "A/B/up -> ..", "A/C/back -> ..", "A/self -> ."}) << utf8List({"A/"})
            << true << utf8List({"A/", "A/B/", "A/C/"});
        // sib reaches B, which is already listed, so it is not added again as A/C/sib/.
        QTest::newRow("link to a sibling")
            << utf8List({"A/B/D/", "A/C/sib -> ../B"}) << utf8List({"A/"}) << true
            << utf8List({"A/", "A/B/", "A/C/", "A/B/D/"});
        // a-link sorts before B, yet B is kept under its own name and the link is dropped.
        QTest::newRow("folder wins over a link beside it")
            << utf8List({"A/B/D/", "A/a-link -> B"}) << utf8List({"A/"}) << true
            << utf8List({"A/", "A/B/", "A/B/D/"});
        // A target outside every start is walked under the link's name, together with what lies
        // below it.
        QTest::newRow("link out of the tree")
            << utf8List({"A/", "Other/deep/", "A/out -> ../Other"}) << utf8List({"A/"}) << true
            << utf8List({"A/", "A/out/", "A/out/deep/"});
        // A/B/ appears once, where the walk from A places it.
        QTest::newRow("start inside another start")
            << abcd << utf8List({"A/", "A/B/"}) << true << utf8List({"A/", "A/B/", "A/C/", "A/B/D/"});
        // Starts that are not folders, missing or a file, stay in their places unchanged; only
        // real folders are expanded.
        QTest::newRow("start that is no folder stays")
            << utf8List({"A/B/", "f.wav"}) << utf8List({"gone/", "f.wav", "A/"}) << true
            << utf8List({"gone/", "f.wav", "A/", "A/B/"});
        // No name is too odd to walk: the system names them all.
        QTest::newRow("unusual names walked with their trees")
            << utf8List({"A/ok/", "A/bad?/in/", "A/\x01" "ctl/in/", "A/nel\u0085/in/", "A/del\x7f/in/",
                         "A/Музыка/Альбом/", "A/音楽/", "A/🎵 mix/"})
            << utf8List({"A/"}) << true
            << utf8List({"A/", "A/\x01" "ctl/", "A/bad?/", "A/del\x7f/", "A/nel\u0085/", "A/ok/", "A/Музыка/",
                         "A/音楽/", "A/🎵 mix/", "A/\x01" "ctl/in/", "A/bad?/in/", "A/del\x7f/in/", "A/nel\u0085/in/",
                         "A/Музыка/Альбом/"});
    }

    void walk()
    {
        QFETCH(QStringList, tree);
        QFETCH(QStringList, start);
        QFETCH(bool, recurse);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        QVERIFY(build(dir.path(), tree));
        QStringList folders = prefixed(dir.path(), start);
        // The list is changed in place: it holds the starts on entry and the whole walk on return.
        CollectSubFolders(folders, recurse, noEvents_);
        QCOMPARE(relativeTo(dir.path(), folders), expected);
    }

    void unreadableFolders()
    {
        // Root reads any folder whatever its mode, so the check only means something as another
        // user.
        if (::geteuid() == 0) {
            runAsNobody();
            return;
        }
        QTemporaryDir dir;
        QVERIFY(build(dir.path(), {QStringLiteral("T/ok1/"), QStringLiteral("T/locked/sub/"),
                                   QStringLiteral("T/locked/x.wav"), QStringLiteral("T/ok2/deep/")}));
        const QString locked = dir.filePath(QStringLiteral("T/locked"));
        // With every permission bit cleared, the folder can be neither listed nor entered.
        QVERIFY(QFile::setPermissions(locked, {}));
        // Otherwise the temporary folder could not be removed.
        const auto unlock = qScopeGuard([&] { QFile::setPermissions(locked, QFileDevice::ReadOwner
                                                   | QFileDevice::WriteOwner | QFileDevice::ExeOwner); });

        QStringList folders = prefixed(dir.path(), {QStringLiteral("T/")});
        CollectSubFolders(folders, true, noEvents_);
        // The locked folder, its sub-folder and its file all drop out, and the walk goes on to
        // ok2.
        QCOMPARE(relativeTo(dir.path(), folders),
                 utf8List({"T/", "T/ok1/", "T/ok2/", "T/ok2/deep/"}));

        folders = prefixed(dir.path(), {QStringLiteral("T/locked/"), QStringLiteral("T/ok1/")});
        CollectSubFolders(folders, true, noEvents_);
        // A start that exists but cannot be read is removed, unlike a missing start, which stays.
        QCOMPARE(relativeTo(dir.path(), folders), utf8List({"T/ok1/"}));

        // Listing the locked folder gives an empty list, not a throw.
        QCOMPARE(ListFilesInFolder(locked, QStringLiteral("*.*")), QStringList());
    }

    void specialFiles()
    {
        QTemporaryDir dir;
        QVERIFY(build(dir.path(), {QStringLiteral("F/a.wav"), QStringLiteral("F/fifo.wav |"),
                                   QStringLiteral("F/link.wav -> a.wav"), QStringLiteral("F/dead.wav -> none"),
                                   QStringLiteral("F/pipe-link.wav -> fifo.wav")}));
        const QString folder = dir.filePath(QStringLiteral("F/"));
        const QByteArray socketPath = QFile::encodeName(folder + QStringLiteral("sock.wav"));
        sockaddr_un address{};
        // The address was zeroed, so copying a path shorter than sun_path leaves a terminating
        // zero after it.
        QVERIFY(size_t(socketPath.size()) < sizeof address.sun_path);
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
        const Fd server{::socket(AF_UNIX, SOCK_STREAM, 0)};
        QVERIFY(server.fd >= 0);
        // Binding creates the socket file sock.wav inside F.
        QCOMPARE(::bind(server.fd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);

        // Only the regular file and the link that reaches it are listed. The FIFO, the socket, the
        // dangling link and the link to the FIFO are all left out.
        QCOMPARE(ListFilesInFolder(folder, QStringLiteral("*.*")), utf8List({"a.wav", "link.wav"}));
        QStringList folders{folder};
        ReadFolders read;
        // read records the folder listings the walk made, for the list call below to use.
        CollectSubFolders(folders, true, noEvents_, {}, {}, {}, {}, &read);
        // F has no sub-folders, so the walk leaves the start alone.
        QCOMPARE(folders, QStringList{folder});
        QCOMPARE(ListFilesInFolder(folder, QStringLiteral("*.*"), false, &read), utf8List({"a.wav", "link.wav"}));

        // IsExistingFile holds for a regular file or a link to one. It is false for special files,
        // dangling links, missing names, folders, an empty path and a device.
        QVERIFY(IsExistingFile(folder + QStringLiteral("a.wav")));
        QVERIFY(IsExistingFile(folder + QStringLiteral("link.wav")));
        QVERIFY(!IsExistingFile(folder + QStringLiteral("fifo.wav")));
        QVERIFY(!IsExistingFile(folder + QStringLiteral("pipe-link.wav")));
        QVERIFY(!IsExistingFile(QString::fromLatin1(socketPath)));
        QVERIFY(!IsExistingFile(folder + QStringLiteral("dead.wav")));
        QVERIFY(!IsExistingFile(folder + QStringLiteral("missing.wav")));
        QVERIFY(!IsExistingFile(folder));
        QVERIFY(!IsExistingFile(QString()));
        QVERIFY(!IsExistingFile(QStringLiteral("/dev/null")));
    }

    void listFiles_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("expected");
        // Order ignores case. A tie puts the capital first: X.WAV before x.wav. Then come Cyrillic
        // and the emoji. The folder folder.wav and the dangling dead.wav never appear.
        const QStringList wav = utf8List({"a.wav", "ab.wav", "b.Wav", "C.wav", "link.wav", "X.WAV", "x.wav", "Я.wav",
                                          "🎶.wav"});
        QTest::newRow("*.wav") << "*.wav" << wav;
        // Pattern letters match either case.
        QTest::newRow("*.WAV") << "*.WAV" << wav;
        const QStringList all = utf8List({".hidden", "a.wav", "ab.wav", "b.Wav", "C.wav", "link.wav", "README",
                                          "song.mp3", "X.WAV", "x.wav", "Я.wav", "🎶.wav"});
        // "*.*" also takes names without a dot, such as README, and dot names such as .hidden, so
        // it matches what "*" matches. The hidden folder is still left out.
        QTest::newRow("*.*") << "*.*" << all;
        QTest::newRow("*") << "*" << all;
        // "?" takes one character, including 🎶, which is one code point but two UTF-16 units.
        QTest::newRow("?.wav") << "?.wav" << utf8List({"a.wav", "b.Wav", "C.wav", "X.WAV", "x.wav", "Я.wav", "🎶.wav"});
        // The letter may stand anywhere in the name, in either case.
        QTest::newRow("*b*") << "*b*" << utf8List({"ab.wav", "b.Wav"});
        QTest::newRow("*.w?v") << "*.w?v" << wav;
        // A pattern without wildcards must match the whole name, in either case.
        QTest::newRow("readme") << "readme" << utf8List({"README"});
        // Case folding covers Cyrillic: я.WAV finds Я.wav.
        QTest::newRow("я.WAV") << QString::fromUtf8("я.WAV") << utf8List({"Я.wav"});
        QTest::newRow("no match") << "*.flac" << QStringList();
    }

    void listFiles()
    {
        QFETCH(QString, pattern);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        QVERIFY(build(dir.path(), utf8List({"L/x.wav", "L/X.WAV", "L/a.wav", "L/ab.wav", "L/b.Wav", "L/C.wav",
                                            "L/README", "L/.hidden", "L/song.mp3", "L/Я.wav", "L/🎶.wav",
                                            "L/folder.wav/", "L/.hidden-folder/", "L/link.wav -> a.wav",
                                            "L/dead.wav -> none"})));
        const QString folder = dir.filePath(QStringLiteral("L"));
        QCOMPARE(ListFilesInFolder(folder, pattern), expected);
        // A trailing "/" on the folder gives the same list.
        QCOMPARE(ListFilesInFolder(folder + QLatin1Char('/'), pattern), expected);
        // The same from what a walk read of the folder.
        ReadFolders read;
        QStringList folders{folder + QLatin1Char('/')};
        CollectSubFolders(folders, true, noEvents_, {}, {}, {}, {}, &read);
        // The walk records the folder under its path with the trailing "/".
        QVERIFY(read.contains(folder + QLatin1Char('/')));
        // Asked without the "/", the listing still finds what the walk recorded and gives the same
        // list.
        QCOMPARE(ListFilesInFolder(folder, pattern, false, &read), expected);
    }

    void listFilesOfNoFolder()
    {
        QTemporaryDir dir;
        QVERIFY(build(dir.path(), {QStringLiteral("f.wav")}));
        // A missing folder, a file, and an empty path each give an empty list, with no throw.
        QCOMPARE(ListFilesInFolder(dir.filePath(QStringLiteral("missing")), QStringLiteral("*.*")), QStringList());
        QCOMPARE(ListFilesInFolder(dir.filePath(QStringLiteral("f.wav")), QStringLiteral("*.*")), QStringList());
        QCOMPARE(ListFilesInFolder(QString(), QStringLiteral("*.*")), QStringList());
    }

    void fileAttributes_data()
    {
        QTest::addColumn<QStringList>("tree");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<int>("expected"); // -1: throws FileNotFound
        auto row = [](const char *tag, QStringList tree, const char *path, bool readOnly, int expected) {
            QTest::newRow(tag) << tree << QString::fromUtf8(path) << readOnly << expected;
        };
        // The expected numbers are compared whole. In the table, a read-only row is one more than
        // its writable twin, a dot name adds two, and a link row adds 1024 to its target's value,
        // as in 1040 = 1024 + 16.
        row("regular file", utf8List({"song.wav"}), "song.wav", false, 32);
        row("dot-file", utf8List({".hidden"}), ".hidden", false, 34);
        row("read-only file", utf8List({"ro.wav"}), "ro.wav", true, 33);
        row("read-only dot-file", utf8List({".ro"}), ".ro", true, 35);
        row("folder", utf8List({"dir/"}), "dir/", false, 16);
        row("folder without slash", utf8List({"dir/"}), "dir", false, 16);
        row("hidden folder", utf8List({".dir/"}), ".dir/", false, 18);
        row("link to a file", utf8List({"song.wav", "link -> song.wav"}), "link", false, 1056);
        // Even with a trailing "/", the link itself is examined: its row differs from the folder
        // row.
        row("link to a folder", utf8List({"dir/", "link -> dir"}), "link/", false, 1040);
        row("link to a hidden folder", utf8List({".dir/", "link -> .dir"}), "link/", false, 1042);
        row("hidden link to a folder", utf8List({"dir/", ".link -> dir"}), ".link/", false, 1042);
        // A dangling link gives only the link's part, 1024.
        row("dangling link", utf8List({"dead -> none"}), "dead", false, 1024);
        row("fifo", utf8List({"pipe |"}), "pipe", false, 0);
        // A missing path throws; -1 marks this row.
        row("missing", {}, "missing", false, -1);
    }

    void fileAttributes()
    {
        QFETCH(QStringList, tree);
        QFETCH(QString, path);
        QFETCH(bool, readOnly);
        QFETCH(int, expected);
        // The read-only rows check permissions, which root ignores, so those rows alone run as
        // user nobody.
        if (readOnly && ::geteuid() == 0) {
            runAsNobody();
            return;
        }
        QTemporaryDir dir;
        QVERIFY(build(dir.path(), tree));
        const QString full = dir.filePath(path);
        if (readOnly)
            QVERIFY(QFile::setPermissions(full, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        if (expected >= 0) {
            QCOMPARE(FileAttributes(full), expected);
            return;
        }
        try {
            FileAttributes(full);
            QFAIL("no failure");
        } catch (const Failure &failure) {
            QCOMPARE(failure.number(), int(ErrorNumber::FileNotFound));
        }
    }

    // The files of one folder that "Add All" takes.
    void filesToAdd_data()
    {
        QTest::addColumn<QStringList>("tree");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("readOnly"); // files made read-only
        QTest::addColumn<QString>("locked");       // a folder that can be listed but not examined
        QTest::addColumn<QStringList>("expected");
        auto row = [](const char *tag, QStringList tree, const char *folder, const char *pattern, QStringList readOnly,
                      const char *locked, QStringList expected) {
            QTest::newRow(tag) << tree << QString::fromUtf8(folder) << QString::fromUtf8(pattern) << readOnly
                               << QString::fromUtf8(locked) << expected;
        };
        // The folder sub.wav and c.mp3 are left out, and A.WAV sorts before b.wav.
        row("matching files in name order", utf8List({"F/b.wav", "F/A.WAV", "F/c.mp3", "F/sub.wav/"}), "F/", "*.wav",
            {}, "", utf8List({"F/A.WAV", "F/b.wav"}));
        // Only the given folder is read; G/z is not taken.
        row("every file", utf8List({"F/x", "F/y.txt", "G/z"}), "F/", "*.*", {}, "", utf8List({"F/x", "F/y.txt"}));
        // Only a name beginning with "~" is left out; a "~" later in the name is kept.
        row("tilde names", utf8List({"F/~tmp.wav", "F/a~b.wav"}), "F/", "*.wav", {}, "", utf8List({"F/a~b.wav"}));
        row("plain hidden file", utf8List({"F/.x.wav", "F/a.wav"}), "F/", "*.wav", {}, "", utf8List({"F/a.wav"}));
        // A dot file is left out unless it is read-only: .ro.wav is taken and .x.wav is not.
        row("read-only hidden file", utf8List({"F/.ro.wav", "F/.x.wav"}), "F/", "*.wav", utf8List({"F/.ro.wav"}), "",
            utf8List({"F/.ro.wav"}));
        // The link's own name decides, not its hidden target's.
        row("link to a plain hidden file", utf8List({"F/.x.wav", "F/l.wav -> .x.wav"}), "F/", "*.wav", {}, "",
            utf8List({"F/l.wav"}));
        // A link named with a leading dot is taken, unlike a plain dot file, and sorts first.
        row("hidden link", utf8List({"F/a.wav", "F/.l.wav -> a.wav"}), "F/", "*.wav", {}, "",
            utf8List({"F/.l.wav", "F/a.wav"}));
        // F can be listed but, without execute permission, its entries cannot be examined. Name
        // rules still drop .x.wav and ~t.wav, and a.wav is kept.
        row("folder that cannot be examined", utf8List({"F/.x.wav", "F/a.wav", "F/~t.wav"}), "F/", "*.wav", {}, "F",
            utf8List({"F/a.wav"}));
        // The doubled separator does not show in the result: the path is root/F/a.wav.
        row("doubled separator", utf8List({"F/a.wav"}), "F//", "*.wav", {}, "", utf8List({"F/a.wav"}));
        // A missing folder gives an empty list.
        row("missing folder", utf8List({"F/a.wav"}), "none/", "*.*", {}, "", {});
    }

    void filesToAdd()
    {
        QFETCH(QStringList, tree);
        QFETCH(QString, folder);
        QFETCH(QString, pattern);
        QFETCH(QStringList, readOnly);
        QFETCH(QString, locked);
        QFETCH(QStringList, expected);
        // Root may write anything: a read-only file is read-only only for other users.
        if (!readOnly.isEmpty() && ::geteuid() == 0) {
            runAsNobody();
            return;
        }
        QTemporaryDir dir;
        QVERIFY(build(dir.path(), tree));
        for (const QString &file : std::as_const(readOnly))
            QVERIFY(QFile::setPermissions(dir.filePath(file), QFileDevice::ReadOwner | QFileDevice::ReadGroup));
        const QString lockedPath = dir.filePath(locked);
        if (!locked.isEmpty())
            QVERIFY(QFile::setPermissions(lockedPath, QFileDevice::ReadOwner));
        const auto unlock = qScopeGuard([&] {
            if (!locked.isEmpty())
                QFile::setPermissions(lockedPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        });
        QStringList paths;
        {
            const OrdinaryPermissions ordinary;
            paths = FilesToAdd(dir.path() + QLatin1Char('/') + folder, pattern);
        }
        QCOMPARE(paths, prefixed(dir.path(), expected));
    }

    void namesOfOtherScripts()
    {
        QTemporaryDir dir;
        QVERIFY(build(dir.path(), utf8List({"Музыка/Песня.wav", "音楽/歌.wav", "🎵/🎶.WAV"})));
        QStringList folders{dir.path() + QLatin1Char('/')};
        CollectSubFolders(folders, true, noEvents_);
        QStringList files;
        for (const QString &folder : std::as_const(folders))
            for (const QString &name : ListFilesInFolder(folder, QStringLiteral("*.wav")))
                files.append(relativeTo(dir.path(), {folder + name}));
        // Files are gathered folder by folder in walk order. The upper-case 🎶.WAV still matches
        // "*.wav".
        QCOMPARE(files, utf8List({"Музыка/Песня.wav", "音楽/歌.wav", "🎵/🎶.WAV"}));
    }

    // Every sub-folder is walked whatever its name or depth; the command
    // line's walk leaves out names beginning with "." or "~".
    void walkEveryName_data()
    {
        QTest::addColumn<QStringList>("tree");
        QTest::addColumn<bool>("commandLineNames");
        QTest::addColumn<QStringList>("expected");
        // The names include a control byte, a newline, U+0085, DEL, "?", a leading "." and a
        // leading "~".
        const QStringList odd = utf8List({"A/ok/", "A/bad?/in/", "A/\x01" "ctl/", "A/new\nline/", "A/nel\u0085/",
                                          "A/del\x7f/", "A/.hidden/in/", "A/~tilde/"});
        // The command line's rule drops .hidden and ~tilde together with .hidden/in/, yet
        // walkEveryName checks that nothing is reported for them.
        QTest::newRow("unusual names") << odd << true
                                       << utf8List({"A/", "A/\x01" "ctl/", "A/bad?/", "A/del\x7f/", "A/nel\u0085/",
                                                    "A/new\nline/", "A/ok/", "A/bad?/in/"});
        // The window's rule keeps every name. ".hidden" sorts after the control byte and before
        // "bad?".
        QTest::newRow("unusual names, window") << odd << false
                                               << utf8List({"A/", "A/\x01" "ctl/", "A/.hidden/", "A/bad?/", "A/del\x7f/",
                                                            "A/nel\u0085/", "A/new\nline/", "A/ok/", "A/~tilde/",
                                                            "A/.hidden/in/", "A/bad?/in/"});
        QStringList deep;
        QString path = QStringLiteral("A/");
        for (const char letter : {'p', 'q', 'r', 's', 't'}) {
            path += QString(60, QLatin1Char(letter)) + QLatin1Char('/');
            // deep collects each long level, A/ppp…/ up to the five-part path, for the expected
            // list.
            deep << path;
        }
        for (const bool commandLineNames : {true, false})
            QTest::addRow("path over 260 characters, %s", commandLineNames ? "command line" : "window")
                << QStringList{longPath() + QStringLiteral("x/")} << commandLineNames
                << QStringList{QStringLiteral("A/")} + deep + QStringList{longPath() + QStringLiteral("x/")};
    }

    void walkEveryName()
    {
        QFETCH(QStringList, tree);
        QFETCH(bool, commandLineNames);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        QVERIFY(build(dir.path(), tree));
        QStringList folders = prefixed(dir.path(), {QStringLiteral("A/")});
        QStringList told;
        WalkRule rule;
        rule.commandLineNames = commandLineNames;
        // Each folder reported as left out would be recorded here. The compare below expects none,
        // since names dropped by rule are not reported.
        rule.folderLeftOut = [&](const QString &folder, const QString &reason) { told << folder + reason; };
        // The rule goes in the sixth place; the two {} before it leave the earlier arguments at
        // their defaults.
        CollectSubFolders(folders, true, noEvents_, {}, {}, rule);
        QCOMPARE(relativeTo(dir.path(), folders), expected);
        QCOMPARE(told, QStringList());
    }

    // Each folder the walk cannot read or name is told, without the trailing
    // "/", and the walk goes on with the others.
    void foldersLeftOutAreTold()
    {
        // Root reads the locked folder anyway, so the check runs as user nobody.
        if (::geteuid() == 0) {
            runAsNobody();
            return;
        }
        QTemporaryDir dir;
        QVERIFY(build(dir.path(), {QStringLiteral("T/ok/deep/"), QStringLiteral("T/locked/sub/"),
                                   QStringLiteral("T/ok/raw/in/")}));
        const QByteArray ok = QFile::encodeName(dir.filePath(QStringLiteral("T/ok")));
        // The folder raw, which still holds in/, is renamed to bytes with 0xE9, which are not
        // valid UTF-8.
        QVERIFY(renameToBytes(dir.filePath(QStringLiteral("T/ok/raw")), ok, "r\xe9sum\xe9"));
        // QTemporaryDir cannot name it to remove it.
        const auto plain = qScopeGuard([&] { ::rename(ok + "/r\xe9sum\xe9", ok + "/raw"); });
        const QString locked = dir.filePath(QStringLiteral("T/locked"));
        QVERIFY(QFile::setPermissions(locked, {}));
        const auto unlock = qScopeGuard([&] { QFile::setPermissions(locked, QFileDevice::ReadOwner
                                                   | QFileDevice::WriteOwner | QFileDevice::ExeOwner); });
        QStringList told;
        WalkRule rule;
        rule.commandLineNames = true;
        rule.folderLeftOut = [&](const QString &folder, const QString &reason) {
            // Each report becomes the relative path, with raw bytes shown as \xNN, then ": " and
            // the reason.
            told << bytesShown(relativeTo(dir.path(), {folder}).constFirst()) + QStringLiteral(": ") + reason;
        };
        QStringList folders = prefixed(dir.path(), {QStringLiteral("T/")});
        CollectSubFolders(folders, true, noEvents_, {}, {}, rule);
        // The locked folder, the raw-named one and its in/ are all left out; ok/deep is still
        // walked.
        QCOMPARE(relativeTo(dir.path(), folders), utf8List({"T/", "T/ok/", "T/ok/deep/"}));
        // The locked folder, one level higher, is reported before the raw-named one, and neither
        // report has a trailing "/".
        QCOMPARE(told, utf8List({"T/locked: permission denied", "T/ok/r\\xe9sum\\xe9: the name is not valid UTF-8"}));
    }

    // As deep as the system can name a path: the folder past that is told and
    // left out, not dropped in silence.
    void deeperThanTheSystemNames()
    {
        QTemporaryDir dir;
        // QTemporaryDir names every path to remove it: rm goes down by each folder.
        const auto remove = qScopeGuard([&] {
            QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), dir.filePath(QStringLiteral("deep"))});
        });
        // 25 levels of 200-byte names come to 25 × 201 = 5025 bytes, past Linux's 4096-byte
        // PATH_MAX.
        const QByteArray name(200, 'd');
        QVERIFY(::mkdir(QFile::encodeName(dir.filePath(QStringLiteral("deep"))).constData(), 0700) == 0);
        // Each level is made and opened relative to a descriptor for the one above. No call names
        // the full path, which the system would refuse once it passes PATH_MAX.
        Fd at{::open(QFile::encodeName(dir.filePath(QStringLiteral("deep"))).constData(), O_DIRECTORY | O_RDONLY)};
        for (int level = 0; level < 25; ++level) {
            QVERIFY(::mkdirat(at.fd, name.constData(), 0700) == 0);
            const int below = ::openat(at.fd, name.constData(), O_DIRECTORY | O_RDONLY);
            QVERIFY(below >= 0);
            ::close(at.fd);
            // at takes over the new descriptor after the old one is closed; its destructor closes
            // the last.
            at.fd = below;
        }
        QStringList told;
        WalkRule rule;
        rule.commandLineNames = true;
        rule.folderLeftOut = [&](const QString &folder, const QString &reason) { told << folder << reason; };
        QStringList folders{dir.filePath(QStringLiteral("deep/"))};
        CollectSubFolders(folders, true, noEvents_, {}, {}, rule);
        // Exactly one folder is reported: one folder, one reason.
        QCOMPARE(told.size(), 2);
        QCOMPARE(told.last(), QStringLiteral("the file name is too long"));
        // The reported path is itself too long to name.
        QVERIFY(QFile::encodeName(told.first()).size() >= PATH_MAX);
        // Its parent is the last folder kept, so the walk stops exactly one level past the deepest
        // path the system can name.
        QCOMPARE(told.first().section(QLatin1Char('/'), 0, -2) + QLatin1Char('/'), folders.last());
        for (const QString &folder : std::as_const(folders))
            QVERIFY(QFile::encodeName(folder).size() < PATH_MAX);
    }

    // With the command line's names a file whose name is not UTF-8 is kept
    // with its bytes, for the plan to refuse by name; "~" and "." names are
    // left out. The window's "Add All" leaves such a name out.
    void filesWithRawNames_data()
    {
        QTest::addColumn<bool>("commandLineNames");
        QTest::addColumn<QStringList>("expected");
        // The raw name is kept and shown with \xff. "~t.wav" and ".x.wav" are left out in both
        // rows.
        QTest::newRow("command line") << true << utf8List({"F/a.wav", "F/\\xff b.wav"});
        QTest::newRow("window") << false << utf8List({"F/a.wav"});
    }

    void filesWithRawNames()
    {
        QFETCH(bool, commandLineNames);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        QVERIFY(build(dir.path(), utf8List({"F/a.wav", "F/raw.wav", "F/~t.wav", "F/.x.wav"})));
        const QByteArray folder = QFile::encodeName(dir.filePath(QStringLiteral("F")));
        // raw.wav is renamed to bytes beginning with 0xFF, which is never valid in UTF-8.
        QVERIFY(renameToBytes(dir.filePath(QStringLiteral("F/raw.wav")), folder, "\xff b.wav"));
        // QTemporaryDir cannot name it to remove it.
        const auto plain = qScopeGuard([&] { ::rename(folder + "/\xff b.wav", folder + "/raw.wav"); });
        WalkRule rule;
        rule.commandLineNames = commandLineNames;
        QStringList folders{dir.filePath(QStringLiteral("F/"))};
        ReadFolders read;
        // read captures what this walk, under the same rule, found in F.
        CollectSubFolders(folders, true, noEvents_, {}, {}, rule, {}, &read);
        // Read now, and as the walk read it.
        for (const ReadFolders *given : std::initializer_list<const ReadFolders *>{nullptr, &read}) {
            QStringList shown;
            // With no read folders the call reads F itself; with &read it must give the same list
            // from the walk's record.
            for (const QString &path : FilesToAdd(dir.filePath(QStringLiteral("F/")), QStringLiteral("*.wav"), rule, given))
                shown << bytesShown(relativeTo(dir.path(), {path}).constFirst());
            QCOMPARE(shown, expected);
        }
    }

    // A name's bytes kept in its text: valid UTF-8 as itself, every other
    // byte on its own.
    void nameFromBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("raw");
        QTest::newRow("plain") << QByteArray("song.wav") << QStringLiteral("song.wav") << false;
        QTest::newRow("UTF-8") << QByteArray("Caf\xc3\xa9 \xf0\x9f\x8e\xb5") << QString::fromUtf8("Café 🎵") << false;
        // A real U+FFFD written in valid UTF-8 is kept and is not raw, so that character alone
        // does not mark raw bytes.
        QTest::newRow("replacement character itself") << QByteArray("\xef\xbf\xbd.wav") << QString::fromUtf8("\uFFFD.wav")
                                                       << false;
        // Each byte that is not valid UTF-8 is kept on its own and marks the name as raw.
        QTest::newRow("Latin-1") << QByteArray("r\xe9sum\xe9") << QStringLiteral("r\\xe9sum\\xe9") << true;
        QTest::newRow("lone continuation") << QByteArray("\x80") << QStringLiteral("\\x80") << true;
        // An incomplete three-byte sequence: each of its two bytes is kept separately.
        QTest::newRow("cut short") << QByteArray("a\xe2\x82") << QStringLiteral("a\\xe2\\x82") << true;
        // Overlong forms are refused byte by byte.
        QTest::newRow("overlong") << QByteArray("\xc0\xaf") << QStringLiteral("\\xc0\\xaf") << true;
        // A UTF-8-encoded surrogate is refused too.
        QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << QStringLiteral("\\xed\\xa0\\x80") << true;
        // Valid é on both sides survives around the lone 0xFF.
        QTest::newRow("mixed") << QByteArray("\xc3\xa9\xff\xc3\xa9") << QString::fromUtf8("é\\xffé") << true;
    }

    void nameFromBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        QFETCH(bool, raw);
        const QString name = NameFromBytes(bytes);
        QCOMPARE(HoldsRawBytes(name), raw);
        QCOMPARE(bytesShown(name), shown);
        // A raw name never holds U+FFFD: bad bytes are kept, not replaced.
        QVERIFY(!name.contains(QChar::ReplacementCharacter) || !raw);
    }

    // A folder removed while the walk lets events run is dropped from the
    // list like one that cannot be read, with no error; the walk carries on.
    void folderGoneDuringWalk()
    {
        QTemporaryDir dir;
        QVERIFY(build(dir.path(), {QStringLiteral("T/B/")}));
        const QString gone = dir.filePath(QStringLiteral("T"));
        // A queued call runs only when events are processed, which here happens only inside the
        // walk's pump.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [gone] { QDir(gone).removeRecursively(); }, Qt::QueuedConnection);
        QStringList reports;
        // The gone folder is listed first, so it is still a start when the removal runs.
        QStringList folders{gone + QLatin1Char('/'), dir.path() + QLatin1Char('/')};
        // This pump runs processEvents, so the queued removal takes place during the walk.
        EventPump pump([] { QCoreApplication::processEvents(); });
        // Each failure the walk reports would be recorded as location, line and number; none is
        // expected.
        CollectSubFolders(folders, true, pump, [&](const QString &location, int line, const Failure &failure) {
            reports.append(QStringLiteral("%1 %2: %3").arg(location).arg(line).arg(failure.number()));
        });
        QCOMPARE(reports, QStringList());
        // Only the temporary root is left; T and T/B are gone, and the walk finished.
        QCOMPARE(folders, QStringList{dir.path() + QLatin1Char('/')});
        QVERIFY(!QFileInfo::exists(gone));
    }
};

QTEST_GUILESS_MAIN(TestFolderWalk)
#include "test_folder_walk.moc"
