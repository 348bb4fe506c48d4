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

// The name of this process's ledger: its pid and its start time, which
// together name one process, never a later one that gets the same pid.
QString ownLedgerName()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.readAll();
    const QByteArray start = line.mid(line.lastIndexOf(')') + 2).split(' ').value(19);
    return QStringLiteral("%1-%2").arg(::getpid()).arg(QString::fromLatin1(start));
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
}

class TestLeftovers : public QObject {
    Q_OBJECT

    std::optional<Account> user_;

private Q_SLOTS:
    void initTestCase()
    {
        if (::geteuid() != 0)
            return;
        user_ = account(QStringLiteral("tunemill-user"));
        QVERIFY(user_);
    }

    // A run's ledger lists the folders it has now, in a private folder, under
    // a name of this process; it goes with the run. While the run lives,
    // nothing it lists is removed.
    void ledgerOfARun()
    {
        QTemporaryDir dir;
        const QString ledgers = dir.filePath(QStringLiteral("state/tunemill/runs"));
        const QString first = dir.filePath(QStringLiteral(".tunemill-first"));
        const QString second = dir.filePath(QStringLiteral(".tunemill-second"));
        for (const QString &folder : {first, second})
            WriteTestFile(folder + QStringLiteral("/file"));
        {
            LeftoverLedger ledger(ledgers);
            QCOMPARE(Entries(ledgers), QStringList{ownLedgerName()});
            QCOMPARE(int(QFileInfo(ledgers).permissions() & 0x0777), 0x0700);
            const QString file = ledgers + QLatin1Char('/') + ownLedgerName();
            QCOMPARE(readAll(file), QByteArray());
            ledger.add(first);
            ledger.add(second);
            ledger.add(first);
            QList<QByteArray> lines = readAll(file).split('\n');
            std::sort(lines.begin(), lines.end());
            QCOMPARE(lines, (QList<QByteArray>{"", QFile::encodeName(first), QFile::encodeName(second)}));
            ledger.forget(first);
            ledger.forget(dir.filePath(QStringLiteral("never added")));
            QCOMPARE(readAll(file), QFile::encodeName(second) + '\n');

            QCOMPARE(RemoveLeftovers(ledgers), 0);
            QVERIFY(QFile::exists(second + QStringLiteral("/file")));
            QCOMPARE(Entries(ledgers), QStringList{ownLedgerName()});
        }
        QCOMPARE(Entries(ledgers), QStringList());
        QVERIFY(QFile::exists(first + QStringLiteral("/file")) && QFile::exists(second + QStringLiteral("/file")));
    }

    // Without a folder for ledgers nothing is written down, and nothing fails.
    void noLedgerFolder()
    {
        LeftoverLedger ledger{QString()};
        ledger.add(QStringLiteral("/tmp/.tunemill-x"));
        ledger.forget(QStringLiteral("/tmp/.tunemill-x"));
        QCOMPARE(RemoveLeftovers(QString()), 0);
    }

    // What a dead run's ledger lists goes only when it is a folder of this
    // user's, named as the program names its own; the ledger goes in any case.
    void removeLeftovers_data()
    {
        QTest::addColumn<QString>("listed"); // what stands at the listed name
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("removed");
        QTest::newRow("a result's private folder") << "folder" << ".tunemill-1234" << 1;
        QTest::newRow("an encoder's folder") << "folder" << "tunemill-1000" << 1;
        QTest::newRow("a folder named otherwise") << "folder" << "keep-me" << 0;
        QTest::newRow("a link named as ours, to a folder") << "link" << ".tunemill-link" << 0;
        QTest::newRow("a file named as ours") << "file" << ".tunemill-file" << 0;
        QTest::newRow("another user's folder named as ours") << "other's folder" << ".tunemill-other" << 0;
        QTest::newRow("gone already") << "nothing" << ".tunemill-gone" << 0;
    }

    void removeLeftovers()
    {
        QFETCH(QString, listed);
        QFETCH(QString, name);
        QFETCH(int, removed);
        QTemporaryDir dir;
        const QString ledgers = dir.filePath(QStringLiteral("runs"));
        const QString path = dir.filePath(name);
        const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
        WriteTestFile(elsewhere + QStringLiteral("/file"));
        if (listed == QLatin1String("folder") || listed == QLatin1String("other's folder"))
            WriteTestFile(path + QStringLiteral("/file"));
        else if (listed == QLatin1String("link"))
            QVERIFY(QFile::link(elsewhere, path));
        else if (listed == QLatin1String("file"))
            WriteTestFile(path);
        if (listed == QLatin1String("other's folder")) {
            if (::geteuid() != 0)
                QSKIP("only root can give a folder to another user");
            QVERIFY(::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0);
        }
        // No process has this pid: the run is gone.
        WriteTestFile(ledgers + QStringLiteral("/999999999-5"), QFile::encodeName(path) + '\n');
        // Not a ledger: left as it is.
        WriteTestFile(ledgers + QStringLiteral("/notes"), QFile::encodeName(elsewhere) + '\n');

        QCOMPARE(RemoveLeftovers(ledgers), removed);
        QCOMPARE(Entries(ledgers), QStringList{QStringLiteral("notes")});
        QCOMPARE(QFileInfo::exists(path) || QFileInfo(path).isSymLink(), listed != QLatin1String("nothing") && removed == 0);
        QVERIFY(QFile::exists(elsewhere + QStringLiteral("/file")));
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
        QProcess killed;
        StartAs(killed, *user_, home, {QStringLiteral("--convert"), QStringLiteral("--out"), out, home + QStringLiteral("/in")});
        QTRY_VERIFY_WITH_TIMEOUT(!Entries(out).isEmpty(), 60000);
        const QList<qint64> encoders = ChildrenOf(killed.processId());
        // setpriv execs the program: the process is the program itself.
        ::kill(pid_t(killed.processId()), SIGKILL);
        QVERIFY(killed.waitForFinished());
        QTRY_VERIFY(!AnyRunning(encoders));
        // The result's folder, and one for each part of the input being encoded at once.
        const QStringList left = Entries(out);
        QVERIFY(!left.isEmpty());
        for (const QString &folder : left)
            QVERIFY(folder.startsWith(QLatin1Char('.')));

        // A ledger of a run still going (this test's own process) and a
        // folder a dead run's ledger names that the program did not make.
        const QString ledgers = home + QStringLiteral("/state/tunemill/runs");
        const QString living = out + QStringLiteral("/.tunemill-living");
        const QString foreign = out + QStringLiteral("/keep-me");
        for (const QString &folder : {living, foreign}) {
            QVERIFY(makeFolder(folder, 0700, *user_));
            WriteTestFile(folder + QStringLiteral("/file"));
        }
        WriteTestFile(ledgers + QLatin1Char('/') + ownLedgerName(), QFile::encodeName(living) + '\n');
        WriteTestFile(ledgers + QStringLiteral("/1-1"), QFile::encodeName(foreign) + '\n');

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
        QCOMPARE(Entries(out), (QStringList{QStringLiteral(".tunemill-living"), QStringLiteral("keep-me")}));
        QVERIFY(QFile::exists(living + QStringLiteral("/file")) && QFile::exists(foreign + QStringLiteral("/file")));
    }
};

QTEST_GUILESS_MAIN(TestLeftovers)
#include "test_leftovers.moc"
