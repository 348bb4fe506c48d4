/*
 * Checks the runner's pure helpers against tables, then runs real commands (sh, true, cat, sleep)
 * through RunAndWait. Each of those tests looks at the return code, the RunReport filled through
 * an optional out-pointer, and the ProgressBar passed in RunOptions.bar. They depend on those
 * programs being on the path and on wall-clock timing; the longest sleeps six seconds. Each slot
 * builds its own bar, options and report, so slots share nothing.
 */
#include "gui/ProgressBar.h"
#include "core/ProcessRunner.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

class TestProcessRunner : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Every poll that yields a value lies on a grid 150 apart from 50 (200, 350, 1550 = 50 +
    // 10×150), while 49 and 51 yield nothing. Each step adds a fixed amount until a ceiling holds:
    // for three rows, 33, 36, 39 … 63.
    void creep_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("rows"); // 0: no row count given
        QTest::addColumn<QList<int>>("polls");
        QTest::addColumn<QList<double>>("values"); // -1: the bar does not move at that poll
        QTest::newRow("3 rows") << 33 << 3 << QList<int>{49, 50, 51, 200, 350, 1550, 1700, 5000}
                                << QList<double>{-1, 33, -1, 36, 39, 63, 63, 63};
        QTest::newRow("last of 1 row") << 100 << 1 << QList<int>{50, 200, 350, 1400, 1550}
                                       << QList<double>{100, 110, 120, 190, 190};
        QTest::newRow("20 rows: step 0") << 5 << 20 << QList<int>{50, 200, 3050} << QList<double>{5, 5, 5};
        QTest::newRow("no row count") << 40 << 0 << QList<int>{50, 200, 1400, 3050}
                                      << QList<double>{40, 46, 94, 94};
        // 27 then 29 is a step of 2 for four rows, which the row's name ties to rounding halves to
        // even.
        QTest::newRow("4 rows: halves to even") << 25 << 4 << QList<int>{200, 350} << QList<double>{27, 29};
    }

    void creep()
    {
        QFETCH(int, start);
        QFETCH(int, rows);
        QFETCH(QList<int>, polls);
        QFETCH(QList<double>, values);
        for (qsizetype i = 0; i < polls.size(); ++i) {
            const auto value = CreepValue(polls[i], start, rows ? std::optional<int>(rows) : std::nullopt);
            // A -1 entry demands an empty optional, and any other entry demands a value equal to
            // it.
            QCOMPARE(value.has_value(), values[i] >= 0);
            if (value)
                QCOMPARE(*value, values[i]);
        }
    }

    void pleaseWaitText()
    {
        // Both examples give the count as the argument less 50 (50 gives 0, 73 gives 23); with no
        // text the leading comma and space are dropped.
        QCOMPARE(PleaseWaitText(QStringLiteral("Processing: song.wav"), 50),
                 QStringLiteral("Processing: song.wav, Please wait.. 0"));
        QCOMPARE(PleaseWaitText(QString(), 73), QStringLiteral("Please wait.. 23"));
    }

    void windowStyle()
    {
        // In-range styles pass through, while both 7 and -1 come back as 6.
        QCOMPARE(ClampWindowStyle(0), 0);
        QCOMPARE(ClampWindowStyle(4), 4);
        QCOMPARE(ClampWindowStyle(7), 6);
        QCOMPARE(ClampWindowStyle(-1), 6);
    }

    void exitCodesAndStartFailure()
    {
        RunReport report;
        QCOMPARE(RunAndWait(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exit 3")}, {}, &report), 3);
        QVERIFY(report.started);
        QCOMPARE(RunAndWait(QStringLiteral("true"), {}), 0);

        ProgressBar bar;
        bar.setText(QStringLiteral("before"));
        RunOptions options;
        options.bar = &bar;
        // A program that cannot start gives a negative code offset from StartFailureBase, leaves
        // report.started false and never touches the bar.
        const int code = RunAndWait(QStringLiteral("/no/such/program"), {}, options, &report);
        QVERIFY(code < 0);
        QCOMPARE(code, StartFailureBase + 53);
        QVERIFY(!report.started);
        QCOMPARE(bar.text(), QStringLiteral("before")); // untouched
    }

    void crashIsNoSuccess()
    {
        RunReport report;
        // The shell sends itself SIGSEGV, so report.crashed is set and the returned code is not 0.
        const int code = RunAndWait(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("kill -SEGV $$")}, {},
                                    &report);
        QVERIFY(report.crashed);
        QVERIFY(code != 0);
    }

    // The child gets no input, so a program that reads it ends at once.
    void childReadingInputDoesNotHang()
    {
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(RunAndWait(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("read x; exit 4")}), 4);
        QCOMPARE(RunAndWait(QStringLiteral("cat"), {}), 0);
        // If the child's input stayed open, read and cat would block and break this bound.
        QVERIFY(timer.elapsed() < 5000);
    }

    // A large error stream never stalls the child; its last lines are kept.
    void errorStreamDrained()
    {
        RunReport report;
        const int code = RunAndWait(
            QStringLiteral("sh"),
            {QStringLiteral("-c"),
             QStringLiteral("i=0; while [ $i -lt 20000 ]; do echo \"line $i of noise noise noise\" >&2; i=$((i+1)); done; "
                            "printf 'progress\\rlast words\\n' >&2; head -c 2000000 /dev/zero; exit 1")},
            {}, &report);
        QCOMPARE(code, 1);
        // The stream ends with "progress\rlast words", so the kept last line is the text after the
        // carriage return; at most eight lines survive the 20,000 written.
        QCOMPARE(report.lastErrorLines.last(), QStringLiteral("last words"));
        QVERIFY(report.lastErrorLines.size() <= 8);
    }

    // The window keeps answering, and the wait ends as soon as the child ends.
    void eventsRunWhileWaiting()
    {
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start(20);
        QElapsedTimer clock;
        clock.start();
        RunAndWait(QStringLiteral("sleep"), {QStringLiteral("0.5")});
        // A 20 ms timer over a half-second sleep ticks about 25 times, so ten or more shows the
        // event loop ran during the wait.
        QVERIFY(ticks >= 10);
        QVERIFY(clock.elapsed() < 2000);
    }

    void barWithoutProgressStart()
    {
        ProgressBar bar;
        bar.setText(QStringLiteral("Processing: a.wav"));
        bar.setValue(40);
        RunOptions options;
        options.bar = &bar;
        options.progressText = bar.text();
        QCOMPARE(RunAndWait(QStringLiteral("true"), {}, options), 0);
        QCOMPARE(bar.text(), QStringLiteral("Processing: a.wav"));
        QCOMPARE(bar.value(), 40);

        options.progressText.clear();
        // With progressText empty, the bar is left showing "Progress Bar" instead of the old text.
        RunAndWait(QStringLiteral("true"), {}, options);
        QCOMPARE(bar.text(), QStringLiteral("Progress Bar"));
    }

    // After five seconds the bar says to wait and starts creeping.
    void longWaitShowsPleaseWait()
    {
        ProgressBar bar;
        bar.setText(QStringLiteral("Processing: long.wav"));
        bar.setValue(33);
        RunOptions options;
        options.bar = &bar;
        options.progressText = bar.text();
        options.progressStart = 33;
        options.rowCount = 3;
        QString seen;
        // Sampled at 5.6 s, past the five-second threshold but before the six-second child ends,
        // after which the text returns to progressText.
        QTimer::singleShot(5600, [&] { seen = bar.text(); });
        RunAndWait(QStringLiteral("sleep"), {QStringLiteral("6")}, options);
        QVERIFY2(seen.startsWith(QStringLiteral("Processing: long.wav, Please wait.. ")), qPrintable(seen));
        QCOMPARE(bar.value(), 33); // the creep's first value is the start
        QCOMPARE(bar.text(), QStringLiteral("Processing: long.wav"));
    }

    void barClampsValues()
    {
        ProgressBar bar;
        bar.setProgressValue(110);
        QCOMPARE(bar.value(), 100);
        bar.setProgressValue(-5);
        QCOMPARE(bar.value(), 0);
        bar.setProgressValue(36.4);
        QCOMPARE(bar.value(), 36);
        bar.setText(QStringLiteral("100%p %v"));
        QCOMPARE(bar.text(), QStringLiteral("100%p %v"));
    }
};

QTEST_MAIN(TestProcessRunner)
#include "test_process_runner.moc"
