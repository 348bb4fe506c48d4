// SPDX-License-Identifier: GPL-3.0-or-later
// The program as shells start it and as terminals treat it: closed standard
// streams, no display, a pipe whose reader has gone, Ctrl+Z and fg.
#include "support/CommandLineProgram.h"
#include "support/ConvertFixture.h"
#include "support/TestFiles.h"
#include "support/WavWriter.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <unistd.h>

namespace {
bool writeTestWav(const QString &path, double seconds, int sampleRate = 44100, int channels = 2)
{
    return QDir().mkpath(QFileInfo(path).absolutePath()) && WriteWav(path, {sampleRate, channels, 16, false, false, seconds});
}

// The state letter of /proc/ID/stat: R, S, T (stopped), Z, ...; 0 when gone.
char stateOf(qint64 id)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(id));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    const qsizetype at = line.lastIndexOf(')') + 2;
    return at < line.size() ? line[at] : 0;
}

bool allIn(const QList<qint64> &ids, char state)
{
    return std::all_of(ids.begin(), ids.end(), [state](qint64 id) { return stateOf(id) == state; });
}

// Runs the program through bash, which sets up what a user's shell would:
// "$0" is the program, "$1"... the arguments given.
Outcome throughShell(const QString &script, const QStringList &arguments, const QString &temp, int timeoutMs)
{
    QProcess shell;
    shell.setProcessEnvironment(withoutDisplay(temp));
    shell.start(QStringLiteral("/bin/bash"),
                QStringList{QStringLiteral("-c"), script, QStringLiteral(TUNEMILL_PROGRAM)} + arguments);
    return finish(shell, timeoutMs);
}
}

class TestShellManners : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString at(const QString &name) const { return dir_.filePath(name); }

    // Converts in/long.wav into out/ as a job of its own, as a shell starts
    // one; with stopIgnored, as a shell without job control leaves Ctrl+Z.
    // The program's id, or 0.
    qint64 convertAsAJob(QProcess &process, const QString &temp, bool stopIgnored)
    {
        process.setProcessEnvironment(withoutDisplay(temp));
        process.setChildProcessModifier([stopIgnored] {
            ::setpgid(0, 0);
            if (stopIgnored)
                ::signal(SIGTSTP, SIG_IGN);
        });
        process.start(QStringLiteral(TUNEMILL_PROGRAM), {"--convert", "--out", at("out"), at("in/long.wav")});
        return process.waitForStarted() ? process.processId() : 0;
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(QDir(dir_.path()).removeRecursively());
        QVERIFY(QDir().mkpath(at("out")));
    }

    // With 0, 1 and 2 closed, the program's first open files would take
    // those numbers and its messages would go into them: the run must
    // neither hang nor write into its own files.
    void standardStreamsClosed()
    {
        for (int i = 1; i <= 3; ++i)
            QVERIFY(writeTestWav(at(QStringLiteral("in/%1.wav").arg(i)), 1.0));
        QTemporaryDir encoders;
        const Outcome outcome = throughShell(QStringLiteral("exec \"$0\" --convert --jobs 1 --out \"$1\" \"$2\" >&- 2>&- <&-"),
                                             {at("out"), at("in")}, encoders.path(), 60000);
        QCOMPARE(outcome.exitCode, 0);
        QCOMPARE(Entries(at("out")), (QStringList{"1.m4a", "2.m4a", "3.m4a"}));
        for (int i = 1; i <= 3; ++i)
            QVERIFY(IsGoodM4a(at(QStringLiteral("out/%1.m4a").arg(i)), 1.0));
        QCOMPARE(Entries(encoders.path()), QStringList{});
    }

    // Without a display the window cannot open: say so and how to convert
    // without one, instead of Qt's abort.
    void noDisplay_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("nothing") << QStringList{};
        QTest::newRow("a file to open") << QStringList{QStringLiteral("song.wav")};
        QTest::newRow("a Qt option") << QStringList{QStringLiteral("-style"), QStringLiteral("fusion")};
    }
    void noDisplay()
    {
        QFETCH(QStringList, arguments);
        QTemporaryDir temp;
        QProcess process;
        QProcessEnvironment environment = withoutDisplay(temp.path());
        environment.remove(QStringLiteral("WAYLAND_SOCKET"));
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(dir_.path());
        process.start(QStringLiteral(TUNEMILL_PROGRAM), arguments);
        const Outcome outcome = finish(process, 30000);
        QCOMPARE(outcome.exitCode, 2);
        QCOMPARE(outcome.err, QStringLiteral("tunemill: no display: use --convert to convert without a window\n"));
    }

    // "| head -1": once the reader has gone, writing a message fails, and the
    // run goes on to the end as if nobody were reading.
    void readerOfMessagesGone()
    {
        for (int i = 1; i <= 4; ++i)
            QVERIFY(writeTestWav(at(QStringLiteral("in/%1.wav").arg(i)), 1.0));
        QTemporaryDir encoders;
        const Outcome outcome = throughShell(
            QStringLiteral("\"$0\" --convert --jobs 1 --out \"$1\" \"$2\" 2>&1 | head -c 1 >/dev/null; "
                           "exit ${PIPESTATUS[0]}"),
            {at("out"), at("in")}, encoders.path(), 60000);
        QCOMPARE(outcome.exitCode, 0);
        QCOMPARE(Entries(at("out")), (QStringList{"1.m4a", "2.m4a", "3.m4a", "4.m4a"}));
        for (int i = 1; i <= 4; ++i)
            QVERIFY(IsGoodM4a(at(QStringLiteral("out/%1.m4a").arg(i)), 1.0));
        QCOMPARE(Entries(encoders.path()), QStringList{});
    }

    // Ctrl+Z stops the program and the encoders it runs in process groups of
    // their own; fg lets them all go on, and the result is whole.
    void suspendedAndContinued()
    {
        QVERIFY(writeTestWav(at("in/long.wav"), 600.0, 22050, 1));
        QTemporaryDir encoders;
        QProcess process;
        const qint64 program = convertAsAJob(process, encoders.path(), false);
        QVERIFY(program > 0);
        QList<qint64> running;
        QTRY_VERIFY_WITH_TIMEOUT(!WorkingFiles(at("out")).isEmpty() && !(running = ChildrenOf(program)).isEmpty(),
                                 60000);

        // The terminal's Ctrl+Z reaches the foreground job only.
        QCOMPARE(::kill(-pid_t(program), SIGTSTP), 0);
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(program), 'T', 10000);
        QTRY_VERIFY_WITH_TIMEOUT(allIn(running, 'T'), 10000);

        // fg: SIGCONT to the job, again not to the encoders' groups.
        QCOMPARE(::kill(-pid_t(program), SIGCONT), 0);
        QTRY_VERIFY_WITH_TIMEOUT(stateOf(program) != 'T' && !allIn(running, 'T'), 10000);

        const Outcome outcome = finish(process);
        QCOMPARE(outcome.exitCode, 0);
        QVERIFY(IsGoodM4a(at("out/long.m4a"), 600.0));
        QCOMPARE(Entries(encoders.path()), QStringList{});
    }

    // A program started with Ctrl+Z ignored (by a shell without job
    // control) is not to be stopped by it.
    void suspendIgnoredFromTheStart()
    {
        QVERIFY(writeTestWav(at("in/long.wav"), 120.0, 22050, 1));
        QTemporaryDir encoders;
        QProcess process;
        const qint64 program = convertAsAJob(process, encoders.path(), true);
        QVERIFY(program > 0);
        QTRY_VERIFY_WITH_TIMEOUT(Catches(program, SIGINT), 60000); // its signal handling is set up
        QCOMPARE(::kill(-pid_t(program), SIGTSTP), 0);
        const Outcome outcome = finish(process, 120000);
        QCOMPARE(outcome.exitCode, 0);
        QVERIFY(IsGoodM4a(at("out/long.m4a"), 120.0));
    }
};

QTEST_GUILESS_MAIN(TestShellManners)
#include "test_shell_manners.moc"
