// SPDX-License-Identifier: GPL-3.0-or-later
// The child process the encoders run in, with real programs.
#include "core/Failure.h"
#include "core/encoding/ChildProcess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <climits>
#include <csignal>
#include <memory>

namespace {
// Lets events run until the child has ended; INT_MIN when it never does.
int endOf(QSignalSpy &finished, int ms = 30000)
{
    if (finished.isEmpty() && !finished.wait(ms))
        return INT_MIN;
    return finished.first().first().toInt();
}

int runToEnd(ChildProcess &child, const QString &program, const QStringList &arguments)
{
    QSignalSpy finished(&child, &ChildProcess::finished);
    child.start(program, arguments);
    return endOf(finished);
}

int runShell(ChildProcess &child, const QString &script)
{
    return runToEnd(child, QStringLiteral("sh"), {QStringLiteral("-c"), script});
}

bool isAlive(pid_t pid)
{
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}
}

class TestChildProcess : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void exitCodes()
    {
        ChildProcess child;
        QCOMPARE(runShell(child, QStringLiteral("exit 3")), 3);
        QVERIFY(child.report().started);
        QVERIFY(!child.report().crashed);
        QCOMPARE(runToEnd(child, QStringLiteral("true"), {}), 0);
    }

    void startFailures()
    {
        QTemporaryDir dir;
        const QString notAProgram = dir.filePath(QStringLiteral("notes.txt"));
        QFile file(notAProgram);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nexit 0\n");
        file.close();
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));

        ChildProcess child;
        QSignalSpy finished(&child, &ChildProcess::finished);
        child.start(dir.filePath(QStringLiteral("missing")), {});
        QCOMPARE(endOf(finished), StartFailureBase + ErrorNumber::FileNotFound);
        QVERIFY(StartFailureBase + ErrorNumber::FileNotFound < 0);
        QVERIFY(!child.report().started);

        QCOMPARE(runToEnd(child, notAProgram, {}), StartFailureBase + ErrorNumber::PermissionDenied);
        QVERIFY(!child.report().started);

        // One result per start, however many signals QProcess sends after it.
        QTest::qWait(200);
        QCOMPARE(finished.size(), 2);
    }

    void crashIsNoSuccess()
    {
        ChildProcess child;
        QCOMPARE(runShell(child, QStringLiteral("kill -SEGV $$")), -1);
        QVERIFY(child.report().started);
        QVERIFY(child.report().crashed);
    }

    // The child gets no input, so a program that reads it ends at once.
    void childReadingInputDoesNotHang()
    {
        QElapsedTimer timer;
        timer.start();
        ChildProcess child;
        QCOMPARE(runShell(child, QStringLiteral("read x; exit 4")), 4);
        QCOMPARE(runToEnd(child, QStringLiteral("cat"), {}), 0);
        QVERIFY(timer.elapsed() < 5000);
    }

    // A large error stream never stalls the child; its last lines are kept,
    // a CR ending a line as a LF does, blank lines dropped.
    void lastErrorLinesKept()
    {
        ChildProcess child;
        const int code = runShell(
            child,
            QStringLiteral("i=0; while [ $i -lt 20000 ]; do echo \"line $i of noise noise noise\" >&2; i=$((i+1)); "
                           "done; printf '  progress  \\r\\n\\nlast words' >&2; head -c 2000000 /dev/zero; exit 1"));
        QCOMPARE(code, 1);
        QStringList expected;
        for (int i = 19994; i < 20000; ++i)
            expected << QStringLiteral("line %1 of noise noise noise").arg(i);
        expected << QStringLiteral("progress") << QStringLiteral("last words");
        QCOMPARE(child.report().lastErrorLines, expected);

        // A new start forgets the last child's words.
        QCOMPARE(runToEnd(child, QStringLiteral("true"), {}), 0);
        QVERIFY(child.report().lastErrorLines.isEmpty());
    }

    // Every line of the error stream is handed on as it comes, before the
    // end, progress reports ("key=value") too; only the others are kept as
    // the last words. Standard output goes nowhere.
    void errorLinesHandedOn()
    {
        ChildProcess child;
        QList<QByteArray> lines;
        bool endedFirst = false;
        connect(&child, &ChildProcess::errorLine, this, [&](const QByteArray &line) { lines << line; });
        connect(&child, &ChildProcess::finished, this, [&] { endedFirst = lines.isEmpty(); });
        QCOMPARE(runShell(child, QStringLiteral("printf 'one\\ntwo\\r\\n\\nthree=3\\rfour' >&2; echo dropped")), 0);
        QCOMPARE(lines, (QList<QByteArray>{"one", "two", "three=3", "four"}));
        QVERIFY(!endedFirst);
        QCOMPARE(child.report().lastErrorLines, (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("four")}));
    }

    // start() returns at once; the end comes through the event loop.
    void nothingWaits()
    {
        ChildProcess child;
        QSignalSpy finished(&child, &ChildProcess::finished);
        QElapsedTimer clock;
        clock.start();
        child.start(QStringLiteral("sleep"), {QStringLiteral("0.5")});
        QVERIFY(clock.elapsed() < 400);
        QVERIFY(child.isRunning());
        QVERIFY(finished.isEmpty());
        QCOMPARE(endOf(finished), 0);
        QVERIFY(!child.isRunning());
        QVERIFY(clock.elapsed() < 5000);
    }

    // A child asked to stop ends; one that ignores the request is killed
    // after the grace time.
    void stop_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("stubborn");
        QTest::newRow("obliging") << QStringLiteral("echo ready >&2; exec sleep 30") << false;
        QTest::newRow("stubborn") << QStringLiteral("trap '' TERM; echo ready >&2; exec sleep 30") << true;
    }

    void stop()
    {
        QFETCH(QString, script);
        QFETCH(bool, stubborn);
        ChildProcess child;
        QSignalSpy finished(&child, &ChildProcess::finished);
        QSignalSpy ready(&child, &ChildProcess::errorLine);
        child.stop(); // nothing running: nothing happens
        QVERIFY(finished.isEmpty());
        child.start(QStringLiteral("sh"), {QStringLiteral("-c"), script});
        QVERIFY(ready.wait(10000));
        QElapsedTimer clock;
        clock.start();
        child.stop(1000);
        QCOMPARE(endOf(finished, 10000), -1);
        QVERIFY(!child.isRunning());
        if (stubborn)
            QVERIFY2(clock.elapsed() >= 900, "killed before its grace time");
        else
            QVERIFY2(clock.elapsed() < 900, "not ended by the request");
        QTest::qWait(1200); // the grace time has passed without a second result
        QCOMPARE(finished.size(), 1);
    }

    // kill() returns only when the child is gone, and says so once.
    void kill()
    {
        ChildProcess child;
        QSignalSpy finished(&child, &ChildProcess::finished);
        child.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QTRY_VERIFY(child.report().started);
        child.kill();
        QVERIFY(!child.isRunning());
        QCOMPARE(endOf(finished, 0), -1);
        child.kill();
        QTest::qWait(100);
        QCOMPARE(finished.size(), 1);
    }

    // A child still running when its object goes is killed and collected,
    // without a result.
    void goesWithItsObject()
    {
        QTemporaryDir dir;
        const QString pidFile = dir.filePath(QStringLiteral("pid"));
        auto child = std::make_unique<ChildProcess>();
        int results = 0;
        connect(child.get(), &ChildProcess::finished, this, [&] { ++results; });
        child->start(QStringLiteral("sh"),
                     {QStringLiteral("-c"), QStringLiteral("echo $$ > '%1'; exec sleep 30").arg(pidFile)});
        QTRY_VERIFY(QFileInfo(pidFile).size() > 0);
        QFile file(pidFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const pid_t pid = file.readAll().trimmed().toInt();
        QVERIFY(pid > 0 && isAlive(pid));
        child.reset();
        QVERIFY(!isAlive(pid)); // not even a zombie: collected
        QTest::qWait(100);
        QCOMPARE(results, 0);
    }
};

QTEST_GUILESS_MAIN(TestChildProcess)
#include "test_child_process.moc"
