// SPDX-License-Identifier: GPL-3.0-or-later
// The bundled encoder images, and where the encoder runs from: never from a
// place another user controls, never left behind. The command line as an
// ordinary user runs it, next to another user who owns the folders it is
// pointed at.
#include "core/Failure.h"
#include "core/encoding/ChildProcess.h"
#include "core/encoding/Encoder.h"
#include "support/Accounts.h"
#include "support/CommandLineProgram.h"
#include "support/ConvertFixture.h"
#include "support/SmallDisk.h"
#include "support/WavWriter.h"

#include <QSignalSpy>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The owner of an open folder in action: once a run's encoder folder there
// holds the whole encoder, it is renamed away and a folder of the same name
// takes its place, with a program that notes whom it runs as and passes the
// work on to the real encoder.
struct FolderThief {
    QString folder;
    Account owner;
    qint64 imageSize = 0;
    QString target;
    // Set once the swap has been tried, so `look` acts at most once per run, even if the rename or
    // the new folder fails.
    bool struck = false;

    // The planted script appends the account it ran as to this file, so the file exists only if
    // the planted program ran.
    QString note() const { return folder + QStringLiteral("/ran-as"); }

    // Called with paths that newly appeared in the watched folder; the first entry named
    // "tunemill-…" becomes the target, and later calls only wait for the target's ffmpeg to reach
    // the full image size.
    void look(const QStringList &appeared)
    {
        for (const QString &path : appeared)
            if (target.isEmpty() && QFileInfo(path).fileName().startsWith(QLatin1String("tunemill-")))
                target = path;
        // Acting only once ffmpeg is as large as the whole image means the encoder has been fully
        // written; acting earlier would swap a folder the run is still filling.
        if (struck || target.isEmpty() || QFileInfo(target + QStringLiteral("/ffmpeg")).size() != imageSize)
            return;
        struck = true;
        const QString away = target + QStringLiteral(".away");
        // The rename keeps the real encoder under "<target>.away"; if it or the new 0777 folder
        // owned by `owner` fails, the swap is abandoned.
        if (::rename(QFile::encodeName(target).constData(), QFile::encodeName(away).constData()) != 0
            || !makeFolder(target, 0777, owner))
            return;
        const QString planted = target + QStringLiteral("/ffmpeg");
        // The script records `id -un`, then execs the real encoder with the same arguments, so the
        // conversion still succeeds and only the note file shows the planted program ran; 0x7755
        // gives the owner all rights and group and others read and run.
        WriteTestFile(planted, "#!/bin/sh\nid -un >> '" + QFile::encodeName(note()) + "'\nexec '"
                                   + QFile::encodeName(away) + "/ffmpeg' \"$@\"\n",
                      QFileDevice::Permissions(0x7755));
        // The planted program belongs to the other account, like the folder it sits in.
        giveTo(planted, owner);
    }
};

// Returns an empty array when the file cannot be opened, so comparisons against it fail instead of
// throwing.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The command where the system lets no program run from memory.
QStringList withoutProgramsInMemory(const QString &how, const QStringList &command)
{
    // vm.memfd_noexec belongs to the process's pid namespace: a new one
    // keeps the change to itself.
    if (how == QLatin1String("memfd_noexec"))
        return QStringList{QStringLiteral("unshare"), QStringLiteral("--pid"), QStringLiteral("--fork"),
                           QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                           QStringLiteral("echo 2 > /proc/sys/vm/memfd_noexec && exec \"$@\""), QStringLiteral("sh")}
            + command;
    // A private mount namespace in which /proc is lazily unmounted, so no /proc/self/fd path can
    // be opened; the trailing "sh" fills $0 so "$@" is exactly `command`.
    if (how == QLatin1String("no /proc"))
        return QStringList{QStringLiteral("unshare"), QStringLiteral("--mount"), QStringLiteral("--"),
                           QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("umount -l /proc && exec \"$@\""),
                           QStringLiteral("sh")}
            + command;
    // Any other value, including empty, leaves the command unchanged and programs may run from
    // memory.
    return command;
}

// An environment of only what the program needs, and what the case gives.
QProcessEnvironment environment(const QMap<QString, QString> &variables)
{
    // Starts empty rather than from the test's own environment, so no TMPDIR or other setting of
    // the test process reaches the child unless a case sets it.
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/sbin:/usr/bin:/sbin:/bin"));
    // A fixed UTF-8 locale for the child, independent of the test machine.
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    // Case variables are inserted last, so a case may override PATH or LANG.
    for (auto it = variables.begin(); it != variables.end(); ++it)
        env.insert(it.key(), it.value());
    return env;
}
}

// Tests that need accounts skip unless run as root; `user_` and `other_` stay empty otherwise.
class TestEncoderDeploy : public QObject {
    Q_OBJECT

    std::optional<Account> user_, other_;
    // Root built from its name with zero ids, not looked up, so folders can be given to root like
    // to the made accounts.
    const Account root_{QStringLiteral("root"), 0, 0};

    // A folder all can reach and only root can change, for a test's files.
    static bool openToAll(const QTemporaryDir &dir)
    {
        // 0755 lets the made accounts reach folders inside while only the owner may add or remove
        // entries there.
        return dir.isValid() && ::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0;
    }

private Q_SLOTS:
    // Accounts are looked up or made only as root; without root this returns early and the
    // root-only tests skip themselves.
    void initTestCase()
    {
        if (::geteuid() != 0)
            return;
        user_ = account(QStringLiteral("tunemill-user"));
        other_ = account(QStringLiteral("tunemill-other"));
        QVERIFY(user_ && other_);
    }

    void resourcesAndWidth()
    {
        // Id 103 names no bundled image, and id 101 exists only under "CUSTOM"; both must throw
        // `Failure`, not return empty data.
        QVERIFY_THROWS_EXCEPTION(Failure, ReadResource(QStringLiteral("CUSTOM"), 103));
        QVERIFY_THROWS_EXCEPTION(Failure, ReadResource(QStringLiteral("OTHER"), 101));
        // Machine names map to address widths: 64-bit and 32-bit x86 and ARM names are each
        // covered.
        QCOMPARE(AddressWidthOfMachine(QStringLiteral("x86_64")), QStringLiteral("64"));
        QCOMPARE(AddressWidthOfMachine(QStringLiteral("aarch64")), QStringLiteral("64"));
        QCOMPARE(AddressWidthOfMachine(QStringLiteral("i686")), QStringLiteral("32"));
        QCOMPARE(AddressWidthOfMachine(QStringLiteral("armv7l")), QStringLiteral("32"));
        // Assumes the test machine itself reports 64.
        QCOMPARE(GetProcessorAddressWidth(), QStringLiteral("64")); // this machine
        QCOMPARE(EncoderResourceId(QStringLiteral("64")), EncoderResource::Image64);
        QCOMPARE(EncoderResourceId(QStringLiteral("32")), EncoderResource::Image32);
    }

    // Both bundled builds: the right word size, and each converts once deployed.
    void bundledEncoders_data()
    {
        // `elfClass` is byte 4 of the ELF header: 1 for a 32-bit image, 2 for a 64-bit one, so 101
        // must be 32-bit and 102 64-bit.
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("elfClass");
        QTest::newRow("101") << 101 << 1;
        QTest::newRow("102") << 102 << 2;
    }

    void bundledEncoders()
    {
        QFETCH(int, id);
        QFETCH(int, elfClass);
        PrivateTemp temp;
        const QByteArray image = ReadResource(QStringLiteral("CUSTOM"), id);
        // The ELF magic: the resource must be an executable image, not some other blob.
        QVERIFY(image.startsWith("\x7f" "ELF"));
        QCOMPARE(int(image.at(4)), elfClass);
        const DeployedEncoder encoder(image);
        // The deployed program's bytes must equal the resource byte for byte, wherever it was put.
        QCOMPARE(readAll(encoder.program()), image);
        // An empty folder means the encoder was deployed in memory rather than to disk.
        if (encoder.folder().isEmpty()) {
            // In memory, sealed: not even this program can change it.
            QVERIFY(encoder.program().startsWith(QLatin1String("/proc/self/fd/")));
            // Opening for writing still succeeds on a sealed memory file; the seals make the write
            // and the truncate below fail.
            const int fd = ::open(QFile::encodeName(encoder.program()).constData(), O_RDWR | O_CLOEXEC);
            QVERIFY(fd >= 0);
            // Exactly these four seals: no writing, growing or shrinking, and F_SEAL_SEAL stops
            // any seal from being added or removed later.
            QCOMPARE(::fcntl(fd, F_GET_SEALS), F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL);
            QCOMPARE(::write(fd, "x", 1), -1);
            QCOMPARE(::ftruncate(fd, 0), -1);
            ::close(fd);
        } else {
            // Only this user may read, write or run the program and its folder.
            const auto mine = QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
            // The 0x0777 mask keeps the user, group and other flags; only the user's three may be
            // set.
            QCOMPARE(QFileInfo(encoder.program()).permissions() & 0x0777, mine);
            QCOMPARE(QFileInfo(encoder.folder()).permissions() & 0x0777, mine);
        }

        const QString in = temp.dir.filePath(QStringLiteral("in.wav"));
        const QString out = temp.dir.filePath(QStringLiteral("out.m4a"));
        // One second of 44100 Hz, two-channel, 16-bit audio as input.
        QVERIFY(WriteWav(in, {44100, 2, 16, false, false, 1.0}));
        // The "file:" prefix makes ffmpeg treat both paths as plain files whatever characters they
        // hold.
        const QStringList arguments{QStringLiteral("-i"), QStringLiteral("file:") + in, QStringLiteral("-ab"),
                                    QStringLiteral("128k"), QStringLiteral("-acodec"), QStringLiteral("aac"),
                                    QStringLiteral("file:") + out};
        ChildProcess child;
        // The spy is made before start, and `isEmpty` is checked before waiting, so a finish
        // emitted at once is not missed.
        QSignalSpy finished(&child, &ChildProcess::finished);
        child.start(encoder.program(), arguments);
        QVERIFY(!finished.isEmpty() || finished.wait(60000));
        // If a 32-bit image could not be started, it is run again under qemu-i386-static with the
        // same arguments.
        if (!child.report().started && elfClass == 1) { // a kernel without 32-bit support runs it emulated
            // Cleared so that `last()` below reads the emulated run's result, not the failed
            // start's.
            finished.clear();
            child.start(QStringLiteral("qemu-i386-static"), QStringList{encoder.program()} + arguments);
            QVERIFY(!finished.isEmpty() || finished.wait(60000));
        }
        // The first argument of the last `finished` signal is the exit code, which must be 0.
        QCOMPARE(finished.last().first().toInt(), 0);
        // The result must last about 1.0 second at 128 kbit/s.
        CheckM4a(out, 1.0, 128);
    }


    // The command line as the ordinary user, with TEMP and XDG_RUNTIME_DIR
    // as the case has them, and where the system lets no program run from
    // memory, too: every file converts, nothing appears in those folders,
    // and the planted program never runs.
    void convertsWithoutHelpFromOthers_data()
    {
        QTest::addColumn<QString>("temp");
        QTest::addColumn<QString>("runtime");
        QTest::addColumn<QString>("noMemory");
        // Each of the three folder setups is run three times: programs may run from memory,
        // memfd_noexec forbids it, or /proc is gone; nine rows in all.
        for (const QString &noMemory : {QString(), QStringLiteral("memfd_noexec"), QStringLiteral("no /proc")}) {
            // The suffix keeps the nine row names distinct; it is empty when memory is allowed.
            const QString how = noMemory.isEmpty() ? QString() : QStringLiteral(", %1").arg(noMemory);
            QTest::addRow("TEMP another user's, open to all%s", qPrintable(how))
                << QStringLiteral("other's open folder") << QString() << noMemory;
            QTest::addRow("TEMP on a noexec disk%s", qPrintable(how))
                << QStringLiteral("noexec disk") << QString() << noMemory;
            QTest::addRow("no TEMP, XDG_RUNTIME_DIR not writable%s", qPrintable(how))
                << QString() << QStringLiteral("root's closed folder") << noMemory;
        }
    }

    // The ordinary user converts three files while the thief watches TEMP; the run must succeed
    // without the planted program running and leave nothing in TEMP or XDG_RUNTIME_DIR.
    void convertsWithoutHelpFromOthers()
    {
        QFETCH(QString, temp);
        QFETCH(QString, runtime);
        QFETCH(QString, noMemory);
        if (::geteuid() != 0)
            QSKIP("Needs root: makes accounts, gives folders to them and mounts disks");
        QTemporaryDir base;
        QVERIFY(openToAll(base));
        const QString home = base.filePath(QStringLiteral("home"));
        // Home and its in and out folders are private to the user, so only the run under test
        // writes there.
        QVERIFY(makeFolder(home, 0700, *user_));
        QVERIFY(makeFolder(home + QStringLiteral("/in"), 0700, *user_));
        QVERIFY(makeFolder(home + QStringLiteral("/out"), 0700, *user_));
        const QStringList names{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
        for (const QString &name : names) {
            const QString wav = home + QStringLiteral("/in/%1.wav").arg(name);
            // The WAVs are written as root and then given to the user, who must be able to read
            // them.
            QVERIFY(WriteWav(wav, {44100, 2, 16, false, false, 2.0}) && giveTo(wav, *user_));
        }

        QMap<QString, QString> variables{{QStringLiteral("HOME"), home}};
        Appearances appearances;
        std::optional<SmallDisk> disk;
        // A 0777 folder owned by the other account: that account can rename or replace anything
        // created in it.
        if (temp == QLatin1String("other's open folder")) {
            variables[QStringLiteral("TEMP")] = base.filePath(QStringLiteral("temp"));
            QVERIFY(makeFolder(variables[QStringLiteral("TEMP")], 0777, *other_));
        } else if (temp == QLatin1String("noexec disk")) {
            // A 64 MB disk mounted noexec, writable by all with the sticky bit, so a program put
            // there cannot run.
            disk.emplace(QStringLiteral("64m"), QStringLiteral(",noexec,mode=1777"));
            QVERIFY(disk->isValid());
            variables[QStringLiteral("TEMP")] = disk->path();
        }
        // Owned by root with 0755, so the ordinary user cannot create anything in it.
        if (runtime == QLatin1String("root's closed folder")) {
            variables[QStringLiteral("XDG_RUNTIME_DIR")] = base.filePath(QStringLiteral("run"));
            QVERIFY(makeFolder(variables[QStringLiteral("XDG_RUNTIME_DIR")], 0755, root_));
        }
        // Each folder the case sets is watched, so any entry the run makes there is recorded.
        for (const char *variable : {"TEMP", "XDG_RUNTIME_DIR"})
            if (variables.contains(QLatin1String(variable)))
                QVERIFY(appearances.watch(variables[QLatin1String(variable)]));
        // The thief's folder is empty when TEMP is not set; it only acts in the row that calls
        // `look`.
        FolderThief thief{variables.value(QStringLiteral("TEMP")), *other_, EncoderImageForThisSystem().size()};

        QProcess process;
        process.setProcessEnvironment(environment(variables));
        // `asAccount` runs the program as the ordinary user, and the memory restriction wraps
        // that, so it covers the program and all it starts; `--jobs 1` runs one encoder at a time.
        const QStringList command = withoutProgramsInMemory(
            noMemory, asAccount(*user_, {QStringLiteral(TUNEMILL_PROGRAM), QStringLiteral("--convert"),
                                         QStringLiteral("--jobs"), QStringLiteral("1"), QStringLiteral("--out"),
                                         home + QStringLiteral("/out"), home + QStringLiteral("/in")}));
        process.start(command.first(), command.mid(1));
        QVERIFY(process.waitForStarted());
        // Polling every 5 ms gives the thief a chance to act between the encoder folder being
        // filled and the encoder starting, in the one row where another user owns TEMP.
        while (!process.waitForFinished(5))
            if (temp == QLatin1String("other's open folder"))
                thief.look(appearances.fresh());
        const Outcome outcome = finish(process);

        // If the note exists, the message reports which account the planted program ran as.
        QVERIFY2(!QFile::exists(thief.note()), qPrintable(QStringLiteral("the planted program ran as ")
                                                          + QString::fromUtf8(readAll(thief.note()))));
        QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.err));
        for (const QString &name : names)
            QVERIFY2(IsGoodM4a(home + QStringLiteral("/out/%1.m4a").arg(name), 2.0), qPrintable(outcome.err));
        // Nothing appeared in TEMP or XDG_RUNTIME_DIR at any time, so in the thief's row the thief
        // never had a target.
        QCOMPARE(appearances.all(), QStringList());
        // A folder of its own is made for the encoder only when it cannot run from memory.
        const QFileInfo cache(home + QStringLiteral("/.cache/tunemill"));
        // The cache folder exists exactly in the rows where running from memory is forbidden.
        QCOMPARE(cache.isDir(), !noMemory.isEmpty());
        if (cache.isDir()) {
            // When made, it belongs to the user, is private to them, and is empty once the run
            // ends.
            QCOMPARE(cache.ownerId(), user_->uid);
            QCOMPARE(int(cache.permissions() & 0x0777), 0x0700);
            QCOMPARE(Entries(cache.filePath()), QStringList());
        }
    }

    // Which folder a run would put its encoder's folder in, TEMP and
    // XDG_RUNTIME_DIR as the case has them, asked as the ordinary user.
    void parentFolderChoice_data()
    {
        // TEMP is chosen when it is private or root's sticky 1777 folder, following links;
        // otherwise XDG_RUNTIME_DIR; if that is unusable, ~/.cache/tunemill; with HOME another
        // user's, /tmp.
        QTest::addColumn<QString>("temp");
        QTest::addColumn<QString>("runtime");
        QTest::addColumn<QString>("chosen");
        const QString ownRuntime = QStringLiteral("own 0700");
        QTest::newRow("own 0700") << QStringLiteral("own 0700") << ownRuntime << QStringLiteral("TEMP");
        QTest::newRow("root's 1777") << QStringLiteral("root's 1777") << ownRuntime << QStringLiteral("TEMP");
        QTest::newRow("link to own 0700") << QStringLiteral("link to own 0700") << ownRuntime << QStringLiteral("TEMP");
        QTest::newRow("another user's 0777") << QStringLiteral("other's 0777") << ownRuntime
                                             << QStringLiteral("XDG_RUNTIME_DIR");
        QTest::newRow("root's 0777 without sticky bit")
            << QStringLiteral("root's 0777") << ownRuntime << QStringLiteral("XDG_RUNTIME_DIR");
        QTest::newRow("own 0777 without sticky bit") << QStringLiteral("own 0777") << ownRuntime
                                                     << QStringLiteral("XDG_RUNTIME_DIR");
        QTest::newRow("own 0700 in another user's 0777")
            << QStringLiteral("own 0700 in other's 0777") << ownRuntime << QStringLiteral("XDG_RUNTIME_DIR");
        QTest::newRow("link to another user's 0777")
            << QStringLiteral("link to other's 0777") << ownRuntime << QStringLiteral("XDG_RUNTIME_DIR");
        QTest::newRow("own, not writable") << QStringLiteral("own 0500") << ownRuntime
                                           << QStringLiteral("XDG_RUNTIME_DIR");
        QTest::newRow("missing") << QStringLiteral("missing") << ownRuntime << QStringLiteral("XDG_RUNTIME_DIR");
        QTest::newRow("a file") << QStringLiteral("file") << ownRuntime << QStringLiteral("XDG_RUNTIME_DIR");
        QTest::newRow("noexec disk") << QStringLiteral("noexec disk") << ownRuntime
                                     << QStringLiteral("XDG_RUNTIME_DIR");
        QTest::newRow("no TEMP, XDG_RUNTIME_DIR not writable")
            << QString() << QStringLiteral("root's 0755") << QStringLiteral("cache");
        QTest::newRow("no TEMP, XDG_RUNTIME_DIR another user's")
            << QString() << QStringLiteral("other's 0777") << QStringLiteral("cache");
        QTest::newRow("nothing set, HOME another user's")
            << QString() << QString() << QStringLiteral("system");
    }

    // Each case makes the folders in a fresh base, then runs this test program as the user with
    // TUNEMILL_PRINT_ENCODER_PARENT set and compares what it prints.
    void parentFolderChoice()
    {
        QFETCH(QString, temp);
        QFETCH(QString, runtime);
        QFETCH(QString, chosen);
        if (::geteuid() != 0)
            QSKIP("Needs root: makes accounts, gives folders to them and mounts disks");
        QTemporaryDir base;
        QVERIFY(openToAll(base));
        std::optional<SmallDisk> disk;
        // Numbers each made folder, giving folder1, folder2 and so on, so a link and its target
        // get different paths.
        int made = 0;
        // A folder of the kind, in the base folder.
        std::function<QString(const QString &)> folderOf = [&](const QString &kind) -> QString {
            // An empty kind yields an empty path, for cases that leave a variable unset.
            if (kind.isEmpty())
                return {};
            const QString path = base.filePath(QStringLiteral("folder%1").arg(++made));
            bool ok = true;
            if (kind == QLatin1String("own 0700"))
                ok = makeFolder(path, 0700, *user_);
            else if (kind == QLatin1String("own 0777"))
                ok = makeFolder(path, 0777, *user_);
            else if (kind == QLatin1String("own 0500"))
                ok = makeFolder(path, 0500, *user_);
            else if (kind == QLatin1String("root's 1777"))
                ok = makeFolder(path, 01777, root_);
            else if (kind == QLatin1String("root's 0777"))
                ok = makeFolder(path, 0777, root_);
            else if (kind == QLatin1String("root's 0755"))
                ok = makeFolder(path, 0755, root_);
            else if (kind == QLatin1String("other's 0777"))
                ok = makeFolder(path, 0777, *other_);
            else if (kind == QLatin1String("own 0700 in other's 0777"))
                return makeFolder(path, 0777, *other_) && makeFolder(path + QStringLiteral("/mine"), 0700, *user_)
                    ? path + QStringLiteral("/mine")
                    : QString();
            else if (kind.startsWith(QLatin1String("link to ")))
                ok = QFile::link(folderOf(kind.mid(8)), path) && giveTo(path, *user_);
            else if (kind == QLatin1String("file"))
                WriteTestFile(path), ok = giveTo(path, *user_);
            else if (kind == QLatin1String("noexec disk"))
                return disk.emplace(QStringLiteral("1m"), QStringLiteral(",noexec,mode=1777")).isValid() ? disk->path()
                                                                                                      : QString();
            else if (kind != QLatin1String("missing"))
                ok = false;
            return ok ? path : QString();
        };
        const QString home = base.filePath(QStringLiteral("home"));
        // Only the "system" row gives HOME to the other account, so the cache cannot be used
        // either.
        QVERIFY(makeFolder(home, 0700, chosen == QLatin1String("system") ? *other_ : *user_));
        QMap<QString, QString> variables{{QStringLiteral("HOME"), home}};
        if (!temp.isEmpty())
            QVERIFY(!(variables[QStringLiteral("TEMP")] = folderOf(temp)).isEmpty());
        if (!runtime.isEmpty())
            QVERIFY(!(variables[QStringLiteral("XDG_RUNTIME_DIR")] = folderOf(runtime)).isEmpty());
        // Makes the program run as the user take main's branch that prints the chosen folder and
        // exits.
        variables[QStringLiteral("TUNEMILL_PRINT_ENCODER_PARENT")] = QStringLiteral("1");

        QProcess process;
        process.setProcessEnvironment(environment(variables));
        // The program started is this test binary itself, run as the ordinary user.
        const QStringList command = asAccount(*user_, {QCoreApplication::applicationFilePath()});
        process.start(command.first(), command.mid(1));
        const Outcome outcome = finish(process, 30000);
        QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.err));

        const QString cache = home + QStringLiteral("/.cache/tunemill");
        // TEMP is expected as its canonical path, so a link's target is what must be printed;
        // XDG_RUNTIME_DIR is expected as set.
        const QMap<QString, QString> expected{
            {QStringLiteral("TEMP"), QFileInfo(variables.value(QStringLiteral("TEMP"))).canonicalFilePath()},
            {QStringLiteral("XDG_RUNTIME_DIR"), variables.value(QStringLiteral("XDG_RUNTIME_DIR"))},
            {QStringLiteral("cache"), cache},
            {QStringLiteral("system"), QStringLiteral("/tmp")},
        };
        // Compared exactly: main prints the folder with no newline.
        QCOMPARE(outcome.out, expected.value(chosen));
        if (chosen == QLatin1String("cache")) { // made for the purpose, private
            QCOMPARE(QFileInfo(cache).ownerId(), user_->uid);
            QCOMPARE(int(QFileInfo(cache).permissions() & 0x0777), 0x0700);
            // Both ~/.cache and ~/.cache/tunemill must be private to the user when the program
            // creates them.
            QCOMPARE(int(QFileInfo(home + QStringLiteral("/.cache")).permissions() & 0x0777), 0x0700);
        }
    }

    // A run killed outright leaves no encoder folder behind, and its
    // encoders end with it.
    void killedRunLeavesNothing()
    {
        QTemporaryDir files, temp;
        // 900 seconds of mono 22050 Hz audio, long enough that the encoder is still working when
        // the run is killed.
        QVERIFY(WriteWav(files.filePath(QStringLiteral("long.wav")), {22050, 1, 16, false, false, 900.0}));
        QProcess process;
        // The run's temporary folder is `temp`, so any encoder folder it makes can be checked for
        // afterwards.
        process.setProcessEnvironment(withoutDisplay(temp.path()));
        process.start(QStringLiteral(TUNEMILL_PROGRAM),
                      {QStringLiteral("--convert"), QStringLiteral("--out"), files.path(), files.path()});
        QVERIFY(process.waitForStarted());
        // Once an encoder writes its result.
        QList<qint64> encoders;
        // Waits up to 60 s until the run has child processes and a working file has appeared among
        // its outputs, so an encoder is mid-write.
        QTRY_VERIFY_WITH_TIMEOUT(!(encoders = ChildrenOf(process.processId())).isEmpty()
                                     && !WorkingFiles(files.path()).isEmpty(),
                                 60000);
        ::kill(pid_t(process.processId()), SIGKILL);
        QVERIFY(process.waitForFinished());
        // Every encoder seen before the kill must end too.
        QTRY_VERIFY(!AnyRunning(encoders));
        // Nothing may remain in the temporary folder after the kill.
        QCOMPARE(Entries(temp.path()), QStringList());
    }
};

int main(int argc, char *argv[])
{
    // The parent folder test's second half, run as the account it names.
    if (qEnvironmentVariableIsSet("TUNEMILL_PRINT_ENCODER_PARENT")) {
        std::fputs(qPrintable(EncoderParentFolder()), stdout);
        return 0;
    }
    // Otherwise an ordinary test run; a hand-written main is needed for the branch above.
    QCoreApplication app(argc, argv);
    TestEncoderDeploy test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_encoder_deploy.moc"
