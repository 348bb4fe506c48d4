// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/system/Contained.h"

#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <vector>

#include <unistd.h>

// A parser run contained: whatever it does to its process, the caller gets
// a plain answer or a plain failure, and goes on.
class TestContained : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row pairs a behaviour chosen by "what" with the end RunContained must report; rows 2
    // and 5 both expect TooSlow, one by burning CPU and one by sleeping, so the CPU limit and the
    // wall-clock limit are each reached once.
    void ends_data()
    {
        QTest::addColumn<int>("what");
        QTest::addColumn<int>("end");
        QTest::newRow("answers") << 0 << int(ContainedEnd::Answered);
        QTest::newRow("crashes") << 1 << int(ContainedEnd::Crashed);
        QTest::newRow("loops") << 2 << int(ContainedEnd::TooSlow);
        QTest::newRow("takes all memory") << 3 << int(ContainedEnd::OutOfMemory);
        QTest::newRow("runs short of descriptors") << 4 << int(ContainedEnd::Shortage);
        QTest::newRow("sleeps on a hung disk") << 5 << int(ContainedEnd::TooSlow);
    }

    void ends()
    {
        QFETCH(int, what);
        QFETCH(int, end);
        ContainedLimits limits;
        // 64 MiB of memory, 1 s of CPU and 3 s of wall time: the busy loop passes the CPU second,
        // the 60 s sleep passes the 3 s wall limit, and the growing vector passes 64 MiB.
        limits.memoryBytes = 64 * 1024 * 1024;
        limits.cpuSeconds = 1;
        limits.wallSeconds = 3;
        const ContainedResult result = RunContained(
            [what]() -> QByteArray {
                switch (what) {
                case 1: ::raise(SIGSEGV); break;
                // The empty volatile asm gives the loop a side effect, so the compiler may not
                // assume it ends or drop it.
                case 2: for (;;) asm volatile(""); break;
                case 3: {
                    std::vector<std::vector<char>> all;
                    // Each block is 16 MiB, so about four of them reach the 64 MiB limit; the loop
                    // only ends through that limit.
                    for (;;)
                        all.emplace_back(16 * 1024 * 1024, 'x');
                }
                // A ContainedShortage thrown inside the work must come back as the Shortage end,
                // with EMFILE in result.error.
                case 4: throw ContainedShortage{EMFILE};
                case 5: ::sleep(60); break;
                }
                // Every case that breaks out of the switch reaches this line, so only case 0 is
                // expected to answer; the answer is compared in full below, so a cut-short read
                // fails the test.
                return QByteArray(1 << 20, 'a'); // more than a pipe holds
            },
            limits);
        QCOMPARE(int(result.end), end);
        if (result.answered())
            QCOMPARE(result.answer, QByteArray(1 << 20, 'a'));
        if (result.end == ContainedEnd::Shortage)
            QCOMPARE(result.error, EMFILE);
        // Any end but Answered must come with a non-empty reason the caller can show.
        QVERIFY(!ContainedFailureReason(result.end).isEmpty() || result.answered());
    }

    // What a parser prints of a damaged file never reaches the program's
    // standard error, where its progress lines go; the answer still comes.
    void saysNothingOnStandardError()
    {
        QTemporaryFile caught;
        QVERIFY(caught.open());
        // The real standard error is kept in "saved" so it can be put back; until then descriptor
        // 2 points at the temporary file, which catches anything the child writes there.
        const int saved = ::dup(STDERR_FILENO);
        QVERIFY(saved >= 0 && ::dup2(caught.handle(), STDERR_FILENO) >= 0);
        const ContainedResult result = RunContained([]() -> QByteArray {
            std::fprintf(stderr, "libpng error: Read Error\n");
            std::fflush(stderr);
            return "answer";
        });
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        QVERIFY(result.answered());
        QCOMPARE(result.answer, QByteArray("answer"));
        QFile written(caught.fileName());
        QVERIFY(written.open(QIODevice::ReadOnly));
        // An empty file means nothing from the work reached descriptor 2, while the answer still
        // arrived.
        QCOMPARE(written.readAll(), QByteArray());
    }

    // Ctrl+C's handler kills the busy child at once.
    void killedFromASignalHandler()
    {
        // SIGALRM fires after one second, while the child sleeps, and its handler calls
        // KillContainedWork from signal context, as a Ctrl+C handler would.
        struct sigaction kill{}, previous{};
        kill.sa_handler = [](int) { KillContainedWork(); };
        ::sigaction(SIGALRM, &kill, &previous);
        ::alarm(1);
        QElapsedTimer clock;
        clock.start();
        const ContainedResult result = RunContained([]() -> QByteArray {
            ::sleep(60);
            return {};
        });
        ::sigaction(SIGALRM, &previous, nullptr);
        QCOMPARE(int(result.end), int(ContainedEnd::Interrupted));
        // Well under the child's 60 s sleep, so the run ended because of the kill and not because
        // the work finished.
        QVERIFY(clock.elapsed() < 30000); // not the child's 60 s
    }
};

QTEST_GUILESS_MAIN(TestContained)
#include "test_contained.moc"
