// SPDX-License-Identifier: GPL-3.0-or-later
// What a killed program leaves behind: each run writes down the temporary
// folders it makes (LeftoverLedger), and a later start removes those of runs
// that are gone (RemoveLeftovers), and nothing else.
#include "core/files/Leftovers.h"
#include "support/Accounts.h"
#include "support/CommandLineProgram.h"
#include "support/TestFiles.h"
#include "support/UserHome.h"

#include <QScopeGuard>
#include <QtTest>

#include <csignal>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace {
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// This process's start time in clock ticks since boot: with its pid it
// names this process, never a later one that gets the same pid.
QByteArray ownStartTime()
{
    const QByteArray line = readAll(QStringLiteral("/proc/self/stat"));
    return line.mid(line.lastIndexOf(')') + 2).split(' ').value(19);
}

// A ledger as a run writes it: the run's fields, an empty entry, then the
// folders, every entry ending in a NUL; `cut` leaves the last one without.
struct LedgerFile {
    RunIdentity run = RunIdentityOfThisProcess();
    QByteArray pid = "999999999"; // no process has it: the run is gone
    QByteArray start = "5";
    QByteArray mark = "0123456789abcdef0123456789abcdef";
    QStringList folders;
    bool cut = false;

    QByteArray text() const
    {
        QByteArray text;
        for (const QByteArray &entry :
             {QByteArray("tunemill ledger 2"), "machine=" + run.machine, "boot=" + run.boot,
              "pid-namespace=" + run.pidNamespace, "pid=" + pid, "start=" + start, "mark=" + mark, QByteArray()})
            text += entry + '\0';
        for (const QString &folder : folders)
            text += QFile::encodeName(folder) + '\0';
        if (cut)
            text.chop(1);
        return text;
    }
    QString write(const QString &ledgers) const
    {
        const QString path = ledgers + QStringLiteral("/run-") + QString::fromLatin1(mark);
        WriteTestFile(path, text(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return path;
    }
};

// A folder as a run makes it: a file in it and the run's mark.
void writeMarked(const QString &folder, const QByteArray &mark)
{
    WriteTestFile(folder + QStringLiteral("/file"));
    if (!mark.isEmpty())
        WriteTestFile(folder + QLatin1Char('/') + QLatin1String(LeftoverMarkName), mark);
}

// The entries of a ledger the test reads back: the run's fields, then the
// folders, in order.
QList<QByteArray> entriesOf(const QString &ledger)
{
    QList<QByteArray> entries = readAll(ledger).split('\0');
    entries.removeLast();
    return entries;
}

// Sets an environment variable (unsets it for a null text) until the guard goes.
auto environmentVariable(const char *name, const QString &value)
{
    const QByteArray saved = qgetenv(name);
    const bool wasSet = qEnvironmentVariableIsSet(name);
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value.toLocal8Bit());
    return qScopeGuard([=] {
        if (wasSet)
            qputenv(name, saved);
        else
            qunsetenv(name);
    });
}

// The lines of a start's messages that say the ledger's folder is not used.
QStringList ledgerWarnings(const QString &err)
{
    QStringList lines;
    for (const QString &line : err.split(QLatin1Char('\n')))
        if (line.contains(QLatin1String("is not used for the list of temporary folders")))
            lines << line;
    return lines;
}

// Whether this system lets a process have a pid namespace of its own.
bool pidNamespacesAllowed()
{
    return QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("--pid"), QStringLiteral("--fork"),
                                                         QStringLiteral("--mount-proc"), QStringLiteral("true")})
        == 0;
}

// The private folders the program has made in a folder.
QStringList privateFolders(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral(".tunemill-*")}, QDir::Dirs | QDir::Hidden);
}
}

class TestLeftovers : public QObject {
    Q_OBJECT

    std::optional<Account> user_, other_;

    // Starts a conversion of a long file as the user and kills it, with its
    // encoders, once it has made its private folders in `out`. What the run
    // wrote to stderr goes to `err` when given.
    void killRunAs(const QString &home, const QString &out, const QProcessEnvironment &env, QString *err = nullptr)
    {
        QProcess killed;
        killed.setProcessEnvironment(env);
        const QStringList command = asAccount(
            *user_, {QStringLiteral(TUNEMILL_PROGRAM), QStringLiteral("--convert"), QStringLiteral("--out"), out,
                     home + QStringLiteral("/in")});
        killed.start(command.first(), command.mid(1));
        QTRY_VERIFY_WITH_TIMEOUT(!WorkingFiles(out).isEmpty(), 60000);
        const QList<qint64> encoders = ChildrenOf(killed.processId());
        // setpriv execs the program: the process is the program itself.
        ::kill(pid_t(killed.processId()), SIGKILL);
        QVERIFY(killed.waitForFinished());
        QTRY_VERIFY(!AnyRunning(encoders));
        QVERIFY(!privateFolders(out).isEmpty());
        if (err)
            *err = QString::fromLocal8Bit(killed.readAllStandardError());
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (::geteuid() != 0)
            return;
        user_ = account(QStringLiteral("tunemill-user"));
        other_ = account(QStringLiteral("tunemill-other"));
        QVERIFY(user_ && other_);
    }

    // A run's ledger names the run (machine, boot, pid namespace, process)
    // and lists the folders it has now, in a private folder, under a name of
    // its own; it goes with the run. While the run lives, nothing it lists
    // is removed.
    void ledgerOfARun()
    {
        QTemporaryDir dir;
        const QString chosen = dir.filePath(QStringLiteral("state/tunemill/runs"));
        const LedgerFolders folders = ChooseLedgerFolders({chosen, {}, {}, {}});
        const QString ledgers = folders.folder;
        QCOMPARE(ledgers, chosen);
        QCOMPARE(folders.warning, QString());
        QCOMPARE(int(QFileInfo(ledgers).permissions() & 0x0777), 0x0700);
        const QString first = dir.filePath(PrivateFolderName(1));
        const QString second = dir.filePath(PrivateFolderName(2));
        const RunIdentity self = RunIdentityOfThisProcess();
        {
            LeftoverLedger ledger(ledgers, self);
            QCOMPARE(ledger.mark().size(), 32);
            for (const QString &folder : {first, second})
                writeMarked(folder, ledger.mark());
            const QString file = ledgers + QStringLiteral("/run-") + QString::fromLatin1(ledger.mark());
            QCOMPARE(Entries(ledgers), QStringList{QFileInfo(file).fileName()});
            QCOMPARE(int(QFileInfo(file).permissions() & 0x0777), 0x0600);
            const QList<QByteArray> fields{"tunemill ledger 2",
                                           "machine=" + self.machine,
                                           "boot=" + self.boot,
                                           "pid-namespace=" + self.pidNamespace,
                                           "pid=" + QByteArray::number(::getpid()),
                                           "start=" + ownStartTime(),
                                           "mark=" + ledger.mark(),
                                           ""};
            QVERIFY(!self.boot.isEmpty() && !self.pidNamespace.isEmpty());
            QCOMPARE(entriesOf(file), fields);
            ledger.add(first);
            ledger.add(second);
            ledger.add(first);
            QList<QByteArray> listed = entriesOf(file).mid(fields.size());
            std::sort(listed.begin(), listed.end());
            QCOMPARE(listed, (QList<QByteArray>{QFile::encodeName(first), QFile::encodeName(second)}));
            ledger.forget(first);
            ledger.forget(dir.filePath(QStringLiteral("never added")));
            QCOMPARE(entriesOf(file), fields + QList<QByteArray>{QFile::encodeName(second)});

            QCOMPARE(RemoveLeftovers(ledgers, self), 0);
            QVERIFY(QFile::exists(second + QStringLiteral("/file")));
            QCOMPARE(Entries(ledgers), QStringList{QFileInfo(file).fileName()});
        }
        QCOMPARE(Entries(ledgers), QStringList());
        QVERIFY(QFile::exists(first + QStringLiteral("/file")) && QFile::exists(second + QStringLiteral("/file")));
    }

    // Without a folder for ledgers nothing is written down, and nothing fails.
    void noLedgerFolder()
    {
        LeftoverLedger ledger(QString(), RunIdentityOfThisProcess());
        QCOMPARE(ledger.mark(), QByteArray());
        ledger.add(QStringLiteral("/tmp/.tunemill-x"));
        ledger.forget(QStringLiteral("/tmp/.tunemill-x"));
        QCOMPARE(RemoveLeftovers(QString(), RunIdentityOfThisProcess()), 0);
    }

    // What a dead run's ledger lists goes only when it is a folder of this
    // user's, named as the program names its own and holding the run's
    // mark; a whole ledger goes in any case.
    void removeLeftovers_data()
    {
        QTest::addColumn<QString>("listed"); // what stands at the listed name
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("mark"); // in the folder: "the run's", "another run's", "none"
        QTest::addColumn<QString>("ledger"); // "whole", "cut short", "old kind"
        QTest::addColumn<int>("removed");
        const QString ours = PrivateFolderName(0x1234);
        QTest::newRow("a result's private folder") << "folder" << ours << "the run's" << "whole" << 1;
        QTest::newRow("named as the encoder's folder") << "folder" << "tunemill-1000" << "the run's" << "whole" << 0;
        QTest::newRow("named with the program's start") << "folder" << "tunemill-notes" << "the run's" << "whole" << 0;
        QTest::newRow("hidden, with the program's start")
            << "folder" << ".tunemill-notes" << "the run's" << "whole" << 0;
        QTest::newRow("a longer name") << "folder" << ours + QLatin1Char('0') << "the run's" << "whole" << 0;
        QTest::newRow("a folder named otherwise") << "folder" << "keep-me" << "the run's" << "whole" << 0;
        QTest::newRow("without the mark") << "folder" << ours << "none" << "whole" << 0;
        QTest::newRow("with another run's mark") << "folder" << ours << "another run's" << "whole" << 0;
        QTest::newRow("its ledger cut short") << "folder" << ours << "the run's" << "cut short" << 0;
        QTest::newRow("in a ledger of the old kind") << "folder" << ours << "the run's" << "old kind" << 0;
        QTest::newRow("a link named as ours, to a folder") << "link" << ours << "the run's" << "whole" << 0;
        QTest::newRow("a file named as ours") << "file" << ours << "none" << "whole" << 0;
        QTest::newRow("another user's folder named as ours") << "other's folder" << ours << "the run's" << "whole" << 0;
        QTest::newRow("gone already") << "nothing" << ours << "none" << "whole" << 0;
    }

    void removeLeftovers()
    {
        QFETCH(QString, listed);
        QFETCH(QString, name);
        QFETCH(QString, mark);
        QFETCH(QString, ledger);
        QFETCH(int, removed);
        QTemporaryDir dir;
        const QString ledgers = dir.filePath(QStringLiteral("runs"));
        const QString path = dir.filePath(name);
        const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
        LedgerFile run;
        run.folders = {path};
        run.cut = ledger == QLatin1String("cut short");
        const QByteArray markText = mark == QLatin1String("the run's") ? run.mark
            : mark == QLatin1String("another run's")                   ? QByteArray("fedcba9876543210fedcba9876543210")
                                                                       : QByteArray();
        writeMarked(elsewhere, markText);
        if (listed == QLatin1String("folder") || listed == QLatin1String("other's folder"))
            writeMarked(path, markText);
        else if (listed == QLatin1String("link"))
            QVERIFY(QFile::link(elsewhere, path));
        else if (listed == QLatin1String("file"))
            WriteTestFile(path);
        if (listed == QLatin1String("other's folder")) {
            if (::geteuid() != 0)
                QSKIP("only root can give a folder to another user");
            QVERIFY(::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0);
        }
        QStringList left;
        if (ledger == QLatin1String("old kind")) {
            WriteTestFile(ledgers + QStringLiteral("/999999999-5"), QFile::encodeName(path) + '\n');
            left << QStringLiteral("999999999-5");
        } else {
            run.write(ledgers);
        }
        // Not a ledger: left as it is.
        WriteTestFile(ledgers + QStringLiteral("/notes"), QFile::encodeName(elsewhere) + '\n');
        left << QStringLiteral("notes");
        left.sort();

        QCOMPARE(RemoveLeftovers(ledgers, RunIdentityOfThisProcess()), removed);
        QCOMPARE(Entries(ledgers), left);
        QCOMPARE(QFileInfo::exists(path) || QFileInfo(path).isSymLink(), listed != QLatin1String("nothing") && removed == 0);
        QVERIFY(QFile::exists(elsewhere + QStringLiteral("/file")));
    }

    // Only a run of this machine, boot and pid namespace can be looked up by
    // its pid; one of an earlier boot of this machine is surely over; one of
    // another machine sharing the folder (a home on NFS), or of another pid
    // namespace of this boot (a container), may still be running.
    void runsElsewhere_data()
    {
        QTest::addColumn<QString>("machine"); // the ledger's, against this one's
        QTest::addColumn<QString>("boot");
        QTest::addColumn<QString>("pidNamespace");
        QTest::addColumn<int>("removed");
        QTest::newRow("this machine, boot and namespace") << "same" << "same" << "same" << 1;
        QTest::newRow("an earlier boot of this machine") << "same" << "other" << "other" << 1;
        QTest::newRow("another pid namespace of this boot") << "same" << "same" << "other" << 0;
        QTest::newRow("another machine") << "other" << "other" << "same" << 0;
        QTest::newRow("another machine, both without an id") << "none" << "other" << "same" << 0;
        QTest::newRow("a ledger that names no boot") << "same" << "none" << "same" << 0;
    }

    void runsElsewhere()
    {
        QFETCH(QString, machine);
        QFETCH(QString, boot);
        QFETCH(QString, pidNamespace);
        QFETCH(int, removed);
        QTemporaryDir dir;
        const RunIdentity self = RunIdentityOfThisProcess();
        auto pick = [](const QString &which, const QByteArray &own) {
            return which == QLatin1String("same") ? own
                : which == QLatin1String("other") ? QByteArray("4f1e0c5a9b7d4e2f8a6c3b1d0e9f8a7b")
                                                  : QByteArray();
        };
        LedgerFile run;
        run.run = {pick(machine, self.machine), pick(boot, self.boot), pick(pidNamespace, self.pidNamespace)};
        RunIdentity here = self;
        if (machine == QLatin1String("none"))
            here.machine.clear();
        const QString folder = dir.filePath(PrivateFolderName(7));
        writeMarked(folder, run.mark);
        run.folders = {folder};
        const QString ledgers = dir.filePath(QStringLiteral("runs"));
        run.write(ledgers);

        QCOMPARE(RemoveLeftovers(ledgers, here), removed);
        QCOMPARE(QFileInfo::exists(folder), removed == 0);
        QCOMPARE(Entries(ledgers).size(), removed == 0 ? 1 : 0);
    }

    // Ledgers are kept where the system keeps a program's state.
    void defaultLedgerFolder_data()
    {
        QTest::addColumn<QString>("stateHome"); // XDG_STATE_HOME; null: not set
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("expected");
        QTest::newRow("XDG_STATE_HOME") << "/state" << "/home/u" << "/state/tunemill/runs";
        QTest::newRow("no XDG_STATE_HOME") << QString() << "/home/u" << "/home/u/.local/state/tunemill/runs";
        QTest::newRow("XDG_STATE_HOME empty") << "" << "/home/u" << "/home/u/.local/state/tunemill/runs";
        QTest::newRow("XDG_STATE_HOME relative") << "state" << "/home/u" << "/home/u/.local/state/tunemill/runs";
        QTest::newRow("neither") << QString() << QString() << "";
    }

    void defaultLedgerFolder()
    {
        QFETCH(QString, stateHome);
        QFETCH(QString, home);
        QFETCH(QString, expected);
        const auto restoreState = environmentVariable("XDG_STATE_HOME", stateHome);
        const auto restoreHome = environmentVariable("HOME", home);
        QCOMPARE(DefaultLedgerFolder(), expected);
    }

    // A folder of the user's choice that cannot hold ledgers, or that
    // someone else could plant one in, is not used, and the words say why;
    // the fall-backs follow in order, and what earlier fall-backs list is
    // still cleared.
    void chooseLedgerFolders_data()
    {
        QTest::addColumn<QString>("chosen");  // what stands at the chosen state folder
        QTest::addColumn<QString>("local");   // the same for ~/.local/state
        QTest::addColumn<QString>("runtime"); // the same for the runtime folder; temp is always usable
        QTest::addColumn<QString>("used");    // "chosen", "local", "runtime", "temp", "none"
        QTest::addColumn<QString>("reason");  // in the words, with the name it is about
        QTest::newRow("usable") << "folder" << "folder" << "folder" << "chosen" << "";
        QTest::newRow("made when missing") << "nothing" << "folder" << "folder" << "chosen" << "";
        QTest::newRow("a sticky folder open to all above") << "sticky above" << "folder" << "folder" << "chosen" << "";
        QTest::newRow("a file") << "file" << "folder" << "folder" << "local" << "%1 is not a folder";
        QTest::newRow("a dangling link") << "dangling link" << "folder" << "folder" << "local"
                                         << "%1 is a link to nothing";
        QTest::newRow("ledgers open to all") << "ledgers open to all" << "folder" << "folder" << "local"
                                             << "%1/tunemill/runs can be changed by other users";
        QTest::newRow("open to all above") << "open to all" << "folder" << "folder" << "local"
                                           << "%1 can be changed by other users";
        QTest::newRow("the local state a file too")
            << "file" << "file" << "folder" << "runtime" << "%1 is not a folder";
        QTest::newRow("no runtime folder either") << "file" << "file" << "file" << "temp" << "%1 is not a folder";
    }

    void chooseLedgerFolders()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, local);
        QFETCH(QString, runtime);
        QFETCH(QString, used);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString home = QFileInfo(dir.path()).canonicalFilePath();
        const QString state = home + QStringLiteral("/state");
        const QString runtimeDir = home + QStringLiteral("/run");
        const QString temp = home + QStringLiteral("/tmp");
        QVERIFY(QDir().mkpath(temp));
        auto make = [&](const QString &path, const QString &what) {
            if (what == QLatin1String("folder"))
                QVERIFY(QDir().mkpath(path));
            else if (what == QLatin1String("file"))
                WriteTestFile(path);
            else if (what == QLatin1String("dangling link"))
                QVERIFY(QFile::link(home + QStringLiteral("/gone"), path));
            else if (what == QLatin1String("ledgers open to all")) {
                QVERIFY(QDir().mkpath(path + QStringLiteral("/tunemill/runs")));
                QVERIFY(::chmod(QFile::encodeName(path + QStringLiteral("/tunemill/runs")).constData(), 0777) == 0);
            } else if (what == QLatin1String("open to all") || what == QLatin1String("sticky above")) {
                QVERIFY(QDir().mkpath(path));
                const mode_t mode = what == QLatin1String("open to all") ? 0777 : 01777;
                QVERIFY(::chmod(QFile::encodeName(path).constData(), mode) == 0);
            }
        };
        make(state, chosen);
        make(home + QStringLiteral("/.local/state"), local);
        make(runtimeDir, runtime);
        const LedgerFolders folders =
            ChooseLedgerFolders({state + QStringLiteral("/tunemill/runs"), home, runtimeDir, temp});
        const QMap<QString, QString> places{
            {QStringLiteral("chosen"), state + QStringLiteral("/tunemill/runs")},
            {QStringLiteral("local"), home + QStringLiteral("/.local/state/tunemill/runs")},
            {QStringLiteral("runtime"), runtimeDir + QStringLiteral("/tunemill-runs")},
            {QStringLiteral("temp"), temp + QStringLiteral("/tunemill-runs-%1").arg(::geteuid())}};
        QCOMPARE(folders.folder, places.value(used));
        QCOMPARE(folders.clear.value(0), places.value(used));
        if (reason.isEmpty()) {
            QCOMPARE(folders.warning, QString());
        } else {
            QCOMPARE(folders.warning,
                     QStringLiteral("%1 is not used for the list of temporary folders (%2); %3 is used instead")
                         .arg(state + QStringLiteral("/tunemill/runs"), reason.arg(state), places.value(used)));
            QCOMPARE(int(QFileInfo(folders.folder).permissions() & 0x0777), 0x0700);
        }
        // Once the chosen folder can be used again, the fall-back's ledgers
        // still go.
        if (used != QLatin1String("chosen")) {
            QVERIFY(QFile::remove(state) || QDir(state).removeRecursively());
            const LedgerFolders later =
                ChooseLedgerFolders({state + QStringLiteral("/tunemill/runs"), home, runtimeDir, temp});
            QCOMPARE(later.folder, places.value(QStringLiteral("chosen")));
            QCOMPARE(later.warning, QString());
            QVERIFY(later.clear.contains(folders.folder));
        }
    }

    // With no folder at all to keep a ledger in, the words say that what a
    // killed run leaves stays.
    void noFolderForLedgers()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("file"));
        WriteTestFile(file);
        const LedgerFolders folders = ChooseLedgerFolders({file + QStringLiteral("/tunemill/runs"), file, file, file});
        QCOMPARE(folders.folder, QString());
        QCOMPARE(folders.clear, QStringList());
        QCOMPARE(folders.warning, QStringLiteral("%1/tunemill/runs is not used for the list of temporary folders "
                                                 "(%1 is not a folder), and no other folder can be: what a killed "
                                                 "run leaves will not be removed")
                                      .arg(file));
    }

    // A program killed in the middle of a run leaves its private folder in
    // the output folder; the next start of either face removes it, and
    // touches nothing of a run still going or not named as its own.
    void leftoversOfKilledRuns_data()
    {
        QTest::addColumn<bool>("window");
        QTest::newRow("next start: command line") << false;
        QTest::newRow("next start: window") << true;
    }
    void leftoversOfKilledRuns()
    {
        QFETCH(bool, window);
        if (!user_)
            QSKIP("only root can run the program as another user");
        QTemporaryDir top;
        const QString home = MakeUserHome(top, *user_);
        QVERIFY(!home.isEmpty());
        const QString out = home + QStringLiteral("/out");
        QVERIFY(makeFolder(out, 0755, *user_));
        QVERIFY(WriteWavAs(home + QStringLiteral("/in/long.wav"), 900.0, *user_));
        killRunAs(home, out, EnvironmentIn(home));
        if (QTest::currentTestFailed())
            return;
        // The result's folder, and one for each part of the input being encoded at once.
        for (const QString &folder : Entries(out))
            QVERIFY(folder.startsWith(QLatin1Char('.')));

        // A ledger of a run still going (this test's own process) and a
        // folder a dead run's ledger names that the program did not make.
        const QString ledgers = home + QStringLiteral("/state/tunemill/runs");
        const QString living = out + QLatin1Char('/') + PrivateFolderName(0x11);
        const QString foreign = out + QStringLiteral("/keep-me");
        LedgerFile alive, dead;
        alive.pid = QByteArray::number(::getpid());
        alive.start = ownStartTime();
        alive.folders = {living};
        dead.mark = "00000000000000000000000000000001";
        dead.folders = {foreign};
        for (const auto &[folder, ledger] : {std::pair{living, alive}, std::pair{foreign, dead}}) {
            QVERIFY(makeFolder(folder, 0700, *user_));
            writeMarked(folder, ledger.mark);
            QVERIFY(giveTo(folder + QStringLiteral("/file"), *user_)
                    && giveTo(folder + QLatin1Char('/') + QLatin1String(LeftoverMarkName), *user_));
            QVERIFY(giveTo(ledger.write(ledgers), *user_));
        }

        QProcess next;
        if (window) {
            QProcessEnvironment env = EnvironmentIn(home);
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
            next.setProcessEnvironment(env);
            const QStringList command = asAccount(*user_, {QStringLiteral(TUNEMILL_PROGRAM)});
            next.start(command.first(), command.mid(1));
            QTRY_VERIFY_WITH_TIMEOUT(Entries(out).size() == 2, 30000);
            ::kill(pid_t(next.processId()), SIGTERM);
            QVERIFY(next.waitForFinished(30000));
        } else {
            StartAs(next, *user_, home, {QStringLiteral("--convert"), home + QStringLiteral("/none.wav")});
            finish(next);
        }
        QCOMPARE(Entries(out), (QStringList{PrivateFolderName(0x11), QStringLiteral("keep-me")}));
        QVERIFY(QFile::exists(living + QStringLiteral("/file")) && QFile::exists(foreign + QStringLiteral("/file")));
    }

    // Another user who may write to the state folder plants ledgers that
    // list folders of the user's own named as the program's: the folder is
    // not trusted, the words say so once, and nothing it lists is touched.
    void plantedLedgers_data()
    {
        QTest::addColumn<QString>("opened"); // what another user may write to
        QTest::newRow("the state folder, open to all") << "state open to all";
        QTest::newRow("the ledgers' folder, open to all") << "runs open to all";
        QTest::newRow("the state folder, another user's") << "state of another user";
    }
    void plantedLedgers()
    {
        QFETCH(QString, opened);
        if (!user_)
            QSKIP("only root can run the program as another user");
        QTemporaryDir top;
        const QString home = MakeUserHome(top, *user_);
        QVERIFY(!home.isEmpty());
        const QString state = home + QStringLiteral("/state");
        const QString runs = state + QStringLiteral("/tunemill/runs");
        if (opened == QLatin1String("state open to all")) {
            QVERIFY(::chmod(QFile::encodeName(state).constData(), 0777) == 0);
            QVERIFY(makeFolder(state + QStringLiteral("/tunemill"), 0755, *other_));
            QVERIFY(makeFolder(runs, 0755, *other_));
        } else if (opened == QLatin1String("runs open to all")) {
            QVERIFY(makeFolder(state + QStringLiteral("/tunemill"), 0700, *user_));
            QVERIFY(makeFolder(runs, 0777, *user_));
        } else {
            QVERIFY(QDir(state).removeRecursively());
            QVERIFY(makeFolder(state, 0755, *other_));
            QVERIFY(makeFolder(state + QStringLiteral("/tunemill"), 0755, *other_));
            QVERIFY(makeFolder(runs, 0755, *other_));
        }
        // The user's own folders, and a folder the program made that holds
        // the mark the other user names (as if they had guessed it).
        const QStringList victims{home + QStringLiteral("/tunemill-notes"), home + QStringLiteral("/.tunemill-notes"),
                                  home + QLatin1Char('/') + PrivateFolderName(0x22)};
        LedgerFile planted;
        planted.folders = victims;
        for (const QString &folder : victims) {
            QVERIFY(makeFolder(folder, 0700, *user_));
            writeMarked(folder, planted.mark);
            QVERIFY(giveTo(folder + QStringLiteral("/file"), *user_)
                    && giveTo(folder + QLatin1Char('/') + QLatin1String(LeftoverMarkName), *user_));
        }
        QVERIFY(giveTo(planted.write(runs), *other_));
        // As an earlier version wrote them.
        WriteTestFile(runs + QStringLiteral("/999999999-5"), QFile::encodeName(victims.join(QLatin1Char('\n'))) + '\n');
        QVERIFY(giveTo(runs + QStringLiteral("/999999999-5"), *other_));

        QProcess next;
        StartAs(next, *user_, home, {QStringLiteral("--convert"), home + QStringLiteral("/none.wav")});
        const Outcome outcome = finish(next);
        for (const QString &folder : victims)
            QVERIFY2(QFile::exists(folder + QStringLiteral("/file")), qPrintable(folder));
        const QStringList warnings = ledgerWarnings(outcome.err);
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().startsWith(QStringLiteral("tunemill: ") + runs + QStringLiteral(" is not used")),
                 qPrintable(warnings.first()));
        QVERIFY2(warnings.first().contains(QLatin1String("other user")), qPrintable(warnings.first()));
        // This run's ledger went where no one else can write.
        QVERIFY(QFileInfo(home + QStringLiteral("/.local/state/tunemill/runs")).isDir());
    }

    // A run killed while it writes into a folder whose name holds newlines
    // (as another user may name folders in a tree the user converts) has its
    // private folder removed by the next start, and nothing a piece of that
    // name happens to name: under default settings, with no second user.
    void namesWithNewlines()
    {
        QTemporaryDir top;
        const QString home = QFileInfo(top.path()).canonicalFilePath() + QStringLiteral("/home");
        const QString victim = home + QStringLiteral("/tunemill-notes");
        const QString out = home + QStringLiteral("/in/x\n") + victim + QStringLiteral("\n");
        QVERIFY(QDir().mkpath(out));
        WriteTestFile(victim + QStringLiteral("/file"));
        QVERIFY(WriteWav(home + QStringLiteral("/in/long.wav"), {22050, 1, 16, false, false, 900.0}));
        QProcessEnvironment env = withoutDisplay(home + QStringLiteral("/temp"));
        QVERIFY(QDir().mkpath(home + QStringLiteral("/temp")));
        env.insert(QStringLiteral("HOME"), home);
        env.remove(QStringLiteral("XDG_STATE_HOME"));
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));

        QProcess killed;
        killed.setProcessEnvironment(env);
        const QString input = home + QStringLiteral("/in/long.wav");
        killed.start(QStringLiteral(TUNEMILL_PROGRAM),
                     {QStringLiteral("--convert"), QStringLiteral("--out"), out, input});
        QTRY_VERIFY_WITH_TIMEOUT(!WorkingFiles(out).isEmpty(), 60000);
        const QList<qint64> encoders = ChildrenOf(killed.processId());
        ::kill(pid_t(killed.processId()), SIGKILL);
        QVERIFY(killed.waitForFinished());
        QTRY_VERIFY(!AnyRunning(encoders));
        QVERIFY(!privateFolders(out).isEmpty());

        QProcess next;
        next.setProcessEnvironment(env);
        next.start(QStringLiteral(TUNEMILL_PROGRAM), {QStringLiteral("--convert"), home + QStringLiteral("/none.wav")});
        const Outcome outcome = finish(next);
        QVERIFY(QFile::exists(victim + QStringLiteral("/file")));
        QCOMPARE(privateFolders(out), QStringList());
        QCOMPARE(ledgerWarnings(outcome.err), QStringList());
    }

    // Two runs that share a ledger folder from two pid namespaces (as two
    // machines sharing a home do): the second takes nothing of the first,
    // whose pid means nothing to it, and the first ends well.
    void twoPidNamespaces()
    {
        if (!user_)
            QSKIP("only root can run the program as another user");
        if (!pidNamespacesAllowed())
            QSKIP("this system lets no process have a pid namespace of its own (unshare --pid is refused)");
        QTemporaryDir top;
        const QString home = MakeUserHome(top, *user_);
        QVERIFY(!home.isEmpty());
        const QString out = home + QStringLiteral("/out");
        QVERIFY(makeFolder(out, 0755, *user_));
        QVERIFY(WriteWavAs(home + QStringLiteral("/in/long.wav"), 300.0, *user_));
        const QStringList ownNamespace{QStringLiteral("unshare"), QStringLiteral("--pid"), QStringLiteral("--fork"),
                                       QStringLiteral("--mount-proc"), QStringLiteral("--kill-child")};
        QProcess first;
        StartAs(first, *user_, home,
                {QStringLiteral("--convert"), QStringLiteral("--out"), out, home + QStringLiteral("/in/long.wav")},
                ownNamespace);
        QTRY_VERIFY_WITH_TIMEOUT(!WorkingFiles(out).isEmpty(), 60000);

        QProcess second;
        StartAs(second, *user_, home, {QStringLiteral("--convert"), home + QStringLiteral("/none.wav")}, ownNamespace);
        finish(second);
        QVERIFY2(first.state() == QProcess::Running, "the first run ended before the second started");
        const Outcome outcome = finish(first);
        QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.err));
        QVERIFY(QFile::exists(out + QStringLiteral("/long.m4a")));
        QCOMPARE(privateFolders(out), QStringList());
    }

    // A state folder that cannot hold ledgers: the words say so once at each
    // start, and a fall-back keeps the ledger, so what a killed run leaves
    // still goes at the next start.
    void unusableStateFolder_data()
    {
        QTest::addColumn<QString>("state"); // what XDG_STATE_HOME names
        QTest::addColumn<QString>("reason");
        QTest::newRow("a file") << "file" << "%1 is not a folder";
        QTest::newRow("a folder the user cannot write to") << "root's folder" << "%1/tunemill cannot be made: ";
        QTest::newRow("a dangling link") << "dangling link" << "%1 is a link to nothing";
    }
    void unusableStateFolder()
    {
        QFETCH(QString, state);
        QFETCH(QString, reason);
        if (!user_)
            QSKIP("only root can run the program as another user");
        QTemporaryDir top;
        const QString home = MakeUserHome(top, *user_);
        QVERIFY(!home.isEmpty());
        const QString out = home + QStringLiteral("/out");
        QVERIFY(makeFolder(out, 0755, *user_));
        QVERIFY(WriteWavAs(home + QStringLiteral("/in/long.wav"), 900.0, *user_));
        const QString stateHome = home + QStringLiteral("/bad-state");
        if (state == QLatin1String("file"))
            WriteTestFile(stateHome);
        else if (state == QLatin1String("root's folder"))
            QVERIFY(QDir().mkpath(stateHome));
        else
            QVERIFY(QFile::link(home + QStringLiteral("/gone"), stateHome));
        QProcessEnvironment env = EnvironmentIn(home);
        env.insert(QStringLiteral("XDG_STATE_HOME"), stateHome);
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        const QString expected = QStringLiteral("tunemill: %1/tunemill/runs is not used for the list of temporary "
                                                "folders (%2")
                                     .arg(stateHome, reason.arg(stateHome));

        QString err;
        killRunAs(home, out, env, &err);
        if (QTest::currentTestFailed())
            return;
        const QStringList first = ledgerWarnings(err);
        QCOMPARE(first.size(), 1);
        QVERIFY2(first.first().startsWith(expected), qPrintable(first.first()));
        QVERIFY2(first.first().endsWith(home + QStringLiteral("/.local/state/tunemill/runs is used instead")),
                 qPrintable(first.first()));

        QProcess next;
        next.setProcessEnvironment(env);
        const QStringList again = asAccount(*user_, {QStringLiteral(TUNEMILL_PROGRAM), QStringLiteral("--convert"),
                                                     home + QStringLiteral("/none.wav")});
        next.start(again.first(), again.mid(1));
        const Outcome outcome = finish(next);
        QCOMPARE(ledgerWarnings(outcome.err), first);
        QCOMPARE(privateFolders(out), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestLeftovers)
#include "test_leftovers.moc"
