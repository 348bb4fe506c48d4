// SPDX-License-Identifier: GPL-3.0-or-later
// What the program does to files in folders it does not have to itself:
// output folders other users may write to, disks that ignore case, inputs
// changed while a run goes on, and descriptors running short.
#include "support/Accounts.h"
#include "support/CaseInsensitiveDisk.h"
#include "support/CommandLineProgram.h"
#include "support/ConvertFixture.h"
#include "support/TestFiles.h"
#include "support/UserHome.h"
#include "support/WavWriter.h"

#include <QtTest>

#include <atomic>
#include <thread>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}


bool isLink(const QString &path)
{
    struct stat info{};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Another user at work in a folder both may write to: the first hidden
// files a run makes there are swapped for links to `target` before the
// encoder can open them; the first hidden folders are renamed away and one
// of theirs, holding links to `target` under every name the run may use,
// takes each one's place.
class LinkPlanter {
public:
    LinkPlanter(QString folder, QString target, QStringList names, Account owner)
        : folder_(std::move(folder))
        , target_(std::move(target))
        , names_(std::move(names))
        , owner_(std::move(owner))
        , fd_(::inotify_init1(IN_CLOEXEC))
    {
        ::inotify_add_watch(fd_, QFile::encodeName(folder_).constData(), IN_CREATE);
        thread_ = std::thread([this] { watch(); });
    }
    ~LinkPlanter()
    {
        done_ = true;
        thread_.join();
        ::close(fd_);
    }
    int struck() const { return struck_; }

private:
    void plant(const QString &link)
    {
        if (::symlink(QFile::encodeName(target_).constData(), QFile::encodeName(link).constData()) == 0)
            giveTo(link, owner_);
    }
    void strike(const QString &path)
    {
        if (struck_ >= 3)
            return;
        struct stat info{};
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
            return;
        if (S_ISREG(info.st_mode)) {
            if (::unlink(QFile::encodeName(path).constData()) == 0) {
                plant(path);
                ++struck_;
            }
        } else if (S_ISDIR(info.st_mode) && info.st_uid != owner_.uid) {
            const QString away = path + QStringLiteral(".away");
            if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(away).constData()) != 0
                || !makeFolder(path, 0777, owner_))
                return;
            for (const QString &name : names_)
                plant(path + QLatin1Char('/') + name);
            ++struck_;
        }
    }
    void watch()
    {
        alignas(inotify_event) char buffer[8192];
        while (!done_) {
            pollfd ready{fd_, POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0)
                continue;
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            for (char *at = buffer; n > 0 && at < buffer + n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(at);
                const QString name = QFile::decodeName(event->name);
                if (name.startsWith(QLatin1Char('.')) && !name.endsWith(QLatin1String(".away")))
                    strike(folder_ + QLatin1Char('/') + name);
                at += sizeof(inotify_event) + event->len;
            }
        }
    }

    QString folder_;
    QString target_;
    QStringList names_;
    Account owner_;
    int fd_;
    std::atomic<bool> done_{false};
    std::atomic<int> struck_{0};
    std::thread thread_;
};
}

class TestSharedFolders : public QObject {
    Q_OBJECT

    std::optional<Account> user_;
    std::optional<Account> other_;

    QString makeHome(const QTemporaryDir &top) { return MakeUserHome(top, *user_); }
    void writeWavAsUser(const QString &path, double seconds) { QVERIFY(WriteWavAs(path, seconds, *user_)); }
    void startAsUser(QProcess &process, const QString &home, const QStringList &arguments,
                     const QStringList &wrapper = {})
    {
        StartAs(process, *user_, home, arguments, wrapper);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("only root can act as two users, mount disks and drop privileges");
        user_ = account(QStringLiteral("tunemill-user"));
        other_ = account(QStringLiteral("tunemill-other"));
        QVERIFY(user_ && other_);
    }

    // An output folder others may write to: whatever they put in the run's
    // way, the encoder writes only what this user owns, no file elsewhere
    // changes, and every result is the user's own whole file.
    void sharedOutputFolder_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("ownedByOther");
        QTest::newRow("root's folder open to all") << 0777 << false;
        QTest::newRow("the other user's folder open to all") << 0777 << true;
    }
    void sharedOutputFolder()
    {
        QFETCH(int, mode);
        QFETCH(bool, ownedByOther);
        QTemporaryDir top;
        const QString home = makeHome(top);
        QVERIFY(!home.isEmpty());
        const QString precious = home + QStringLiteral("/precious.txt");
        WriteTestFile(precious, "mine alone");
        QVERIFY(giveTo(precious, *user_));
        const QString shared = top.filePath(QStringLiteral("shared"));
        QVERIFY(makeFolder(shared, mode_t(mode), ownedByOther ? *other_ : Account{QStringLiteral("root"), 0, 0}));
        QStringList inputs, names;
        for (int i = 1; i <= 4; ++i) {
            inputs << home + QStringLiteral("/in/s%1.wav").arg(i);
            names << QStringLiteral("s%1.m4a").arg(i);
            writeWavAsUser(inputs.last(), 1.0);
        }
        Outcome outcome;
        int struck = 0;
        {
            LinkPlanter planter(shared, precious, names, *other_);
            QProcess process;
            startAsUser(process, home, QStringList{QStringLiteral("--convert"), QStringLiteral("--jobs"),
                                                   QStringLiteral("2"), QStringLiteral("--out"), shared} + inputs);
            outcome = finish(process);
            struck = planter.struck();
        }
        QVERIFY2(struck > 0, "the other user never got a chance");
        QCOMPARE(readAll(precious), QByteArray("mine alone"));
        QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.err));
        for (const QString &name : names) {
            const QString result = shared + QLatin1Char('/') + name;
            QVERIFY2(!isLink(result), qPrintable(name));
            QCOMPARE(QFileInfo(result).ownerId(), user_->uid);
            QVERIFY(IsGoodM4a(result, 1.0));
        }
    }

    // On a disk that treats case as equal, names that differ only in case
    // are one file: a result never replaces another result or an input there.
    void caseInsensitiveDisk_data()
    {
        QTest::addColumn<bool>("besideInputs");
        QTest::newRow("two inputs whose names differ in case, one output folder") << false;
        QTest::newRow("beside the inputs, a listed M4A and a WAV of the same name") << true;
    }
    void caseInsensitiveDisk()
    {
        QFETCH(bool, besideInputs);
        QTemporaryDir top;
        const QString home = makeHome(top);
        QVERIFY(!home.isEmpty());
        CaseInsensitiveDisk disk(user_->uid, user_->gid);
        if (!disk.isValid())
            QSKIP("no exFAT disk could be mounted here");
        QProcess process;
        if (!besideInputs) {
            QVERIFY(makeFolder(home + QStringLiteral("/in/d1"), 0755, *user_));
            QVERIFY(makeFolder(home + QStringLiteral("/in/d2"), 0755, *user_));
            writeWavAsUser(home + QStringLiteral("/in/d1/Intro.wav"), 1.0);
            writeWavAsUser(home + QStringLiteral("/in/d2/intro.wav"), 2.0);
            startAsUser(process, home, {QStringLiteral("--convert"), QStringLiteral("--out"), disk.path(),
                                        home + QStringLiteral("/in/d1/Intro.wav"), home + QStringLiteral("/in/d2/intro.wav")});
            const Outcome outcome = finish(process);
            QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.err));
            QCOMPARE(Entries(disk.path()), (QStringList{QStringLiteral("Intro.m4a"), QStringLiteral("intro (2).m4a")}));
            QVERIFY(IsGoodM4a(disk.path() + QStringLiteral("/Intro.m4a"), 1.0));
            QVERIFY(IsGoodM4a(disk.path() + QStringLiteral("/intro (2).m4a"), 2.0));
        } else {
            const QString listed = disk.path() + QStringLiteral("/Song.m4a");
            WriteTestFile(listed, "a purchased track");
            QVERIFY(WriteWav(disk.path() + QStringLiteral("/song.wav"), {22050, 1, 16, false, false, 1.0}));
            startAsUser(process, home, {QStringLiteral("--convert"), listed, disk.path() + QStringLiteral("/song.wav")});
            const Outcome outcome = finish(process);
            // song.wav's result would be the listed Song.m4a there, as
            // song.m4a would be on any disk.
            for (const QString &input : {listed, disk.path() + QStringLiteral("/song.wav")})
                QVERIFY2(outcome.err.contains(input + QStringLiteral(": its output would replace an input file")),
                         qPrintable(outcome.err));
            QCOMPARE(readAll(listed), QByteArray("a purchased track"));
            QCOMPARE(Entries(disk.path()), (QStringList{QStringLiteral("Song.m4a"), QStringLiteral("song.wav")}));
        }
    }

    // What changes while a run goes on, after its plan: the row says what
    // happened, no encoder waits for ever, and later rows still convert. A
    // file that appears at a result's name is left alone, and the finished
    // result is kept where the message says.
    void changedDuringRun_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("outName");
        QTest::newRow("input swapped for a FIFO") << "fifo" << "b.wav: the file is no longer a regular file" << "out";
        QTest::newRow("input swapped for a folder")
            << "folder" << "b.wav: the file has been replaced by a folder" << "out";
        QTest::newRow("input deleted") << "deleted" << "b.wav: the file no longer exists" << "out";
        QTest::newRow("output folder deleted") << "output folder" << "b.wav: the folder %1 does not exist" << "out";
        QTest::newRow("a file appears at a result's name")
            << "result name" << "b.wav: b.m4a appeared during the run and was left alone; the result is kept as "
            << "out";
        QTest::newRow("output folder made read-only")
            << "read-only" << "a.wav: the result could not take its name (permission denied); it is kept as "
            << "out";
        // A name with a newline is quoted in the reason, which keeps to its line.
        QTest::newRow("output folder with a newline deleted")
            << "output folder" << "b.wav: the folder %1 does not exist" << "out\nbox";
    }
    void changedDuringRun()
    {
        QFETCH(QString, change);
        QFETCH(QString, reason);
        QFETCH(QString, outName);
        QTemporaryDir top;
        const QString home = makeHome(top);
        QVERIFY(!home.isEmpty());
        const QString out = home + QLatin1Char('/') + outName;
        // As the messages show it; the home folder's own path needs no quotes.
        QVERIFY2(QRegularExpression(QStringLiteral("^[A-Za-z0-9/_.-]+$")).match(home).hasMatch(), qPrintable(home));
        const QString outShown = outName.contains(QLatin1Char('\n'))
                                   ? QStringLiteral("'%1'").arg(QString(out).replace(QLatin1Char('\n'), "'$'\\n''"))
                                   : out;
        QVERIFY(makeFolder(out, 0755, *user_));
        const QString a = home + QStringLiteral("/in/a.wav");
        const QString b = home + QStringLiteral("/in/b.wav");
        const QString c = home + QStringLiteral("/in/c.wav");
        writeWavAsUser(a, change == QLatin1String("read-only") ? 600.0 : 300.0);
        writeWavAsUser(b, 1.0);
        writeWavAsUser(c, 1.0);
        QProcess process;
        startAsUser(process, home, {QStringLiteral("--convert"), QStringLiteral("--jobs"), QStringLiteral("1"),
                                    QStringLiteral("--out"), out, a, b, c});
        // The change comes while the first file is encoded, after the plan.
        QTRY_VERIFY_WITH_TIMEOUT(!Entries(out).isEmpty(), 60000);
        const QByteArray bName = QFile::encodeName(b);
        if (change == QLatin1String("fifo")) {
            QVERIFY(::unlink(bName.constData()) == 0 && ::mkfifo(bName.constData(), 0644) == 0);
        } else if (change == QLatin1String("folder")) {
            QVERIFY(::unlink(bName.constData()) == 0 && ::mkdir(bName.constData(), 0755) == 0);
        } else if (change == QLatin1String("deleted")) {
            QVERIFY(::unlink(bName.constData()) == 0);
        } else if (change == QLatin1String("output folder")) {
            QVERIFY(QDir(out).removeRecursively());
        } else if (change == QLatin1String("result name")) {
            WriteTestFile(out + QStringLiteral("/b.m4a"), "someone else's");
        } else if (change == QLatin1String("read-only")) {
            QVERIFY(::chmod(QFile::encodeName(out).constData(), 0555) == 0);
        }
        const Outcome outcome = finish(process, 90000);
        QCOMPARE(outcome.exitCode, 1);
        const QString expected = reason.contains(QLatin1String("%1")) ? reason.arg(outShown) : reason;
        QVERIFY2(outcome.err.contains(expected), qPrintable(outcome.err));
        if (change == QLatin1String("output folder")) {
            QVERIFY2(
                outcome.err.contains(QStringLiteral("a.wav: the folder %1 was removed during the run").arg(outShown)),
                qPrintable(outcome.err));
            return;
        }
        if (change == QLatin1String("result name") || change == QLatin1String("read-only")) {
            const qsizetype at = outcome.err.indexOf(expected) + expected.size();
            const QString kept = outcome.err.mid(at, outcome.err.indexOf(QLatin1Char('\n'), at) - at);
            QVERIFY2(IsGoodM4a(kept, change == QLatin1String("read-only") ? 600.0 : 1.0), qPrintable(kept));
        }
        if (change == QLatin1String("result name"))
            QCOMPARE(readAll(out + QStringLiteral("/b.m4a")), QByteArray("someone else's"));
        if (change != QLatin1String("read-only")) {
            QVERIFY(IsGoodM4a(out + QStringLiteral("/a.m4a"), 300.0));
            QVERIFY(IsGoodM4a(out + QStringLiteral("/c.m4a"), 1.0));
        }
    }

    // Few descriptors and many encoders allowed: a file that cannot start
    // for lack of descriptors waits for a running encoder to end instead of
    // failing, and every file converts.
    void fewDescriptors()
    {
        QTemporaryDir top;
        const QString home = makeHome(top);
        QVERIFY(!home.isEmpty());
        const QString out = home + QStringLiteral("/out");
        QVERIFY(makeFolder(out, 0755, *user_));
        for (int i = 0; i < 40; ++i)
            writeWavAsUser(home + QStringLiteral("/in/%1.wav").arg(i, 2, 10, QLatin1Char('0')), 1.0);
        QProcess process;
        startAsUser(process, home,
                    {QStringLiteral("--convert"), QStringLiteral("--jobs"), QStringLiteral("8"), QStringLiteral("--out"),
                     out, home + QStringLiteral("/in")},
                    {QStringLiteral("prlimit"), QStringLiteral("--nofile=32"), QStringLiteral("--")});
        const Outcome outcome = finish(process);
        QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.err));
        QCOMPARE(QDir(out).entryList(QDir::Files).size(), 40);
        for (int i = 0; i < 40; ++i)
            QVERIFY(IsGoodM4a(out + QStringLiteral("/%1.m4a").arg(i, 2, 10, QLatin1Char('0')), 1.0));
    }
};

QTEST_GUILESS_MAIN(TestSharedFolders)
#include "test_shared_folders.moc"
