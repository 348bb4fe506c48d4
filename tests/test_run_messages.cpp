// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/run/RunMessages.h"

#include <QtTest>

// The closing message of a run, as the window's box shows it.
class TestRunMessages : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Lines in the box are split by \r and a blank line is \r\r. A clean run says only "Done.",
    // and a stopped run prefixes "Stopped." to the converted count even when all were converted.
    void runSummary_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("converted");
        QTest::addColumn<QList<RowFailure>>("failures");
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<QString>("text");
        using F = QList<RowFailure>;
        // This note is appended only when some row failed, after the failure list.
        const QString marks = QStringLiteral("\r\rThe list marks every file that was not converted.");
        QTest::newRow("all converted") << 3 << 3 << F{} << false << QStringLiteral("Done.");
        QTest::newRow("stopped after all") << 3 << 3 << F{} << true << QStringLiteral("Stopped.\r\r3 of 3 files were converted.");
        QTest::newRow("stopped early") << 3 << 1 << F{} << true << QStringLiteral("Stopped.\r\r1 of 3 files were converted.");
        // Each failure shows the file name without its folder, then its reason, in the order
        // given.
        QTest::newRow("failures, by name")
            << 3 << 1 << F{{QStringLiteral("/in/a.wav"), QStringLiteral("the disk is full")}, {QStringLiteral("/in/b.wav"), QStringLiteral("stopped")}}
            << false
            << QStringLiteral("1 of 3 files were converted.\r\r2 of 3 files could not be converted:\ra.wav: the disk is full\rb.wav: stopped") + marks;
        // A newline in a name cannot split the box's lines.
        QTest::newRow("unprintable name")
            << 1 << 0 << F{{QStringLiteral("/in/a\nb.wav"), QStringLiteral("the file does not exist")}} << false
            << QStringLiteral("0 of 1 files were converted.\r\r1 of 1 files could not be converted:\r'a'$'\\n''b.wav': the file does not exist") + marks;
        // With seven failures, the first five are listed and a single "..." stands for the rest.
        F many;
        for (int i = 1; i <= 7; ++i)
            many << RowFailure{QStringLiteral("/in/%1.wav").arg(i), QStringLiteral("x")};
        QTest::newRow("more than five")
            << 9 << 2 << many << false
            << QStringLiteral("2 of 9 files were converted.\r\r7 of 9 files could not be converted:\r1.wav: x\r2.wav: x\r3.wav: x\r4.wav: x\r5.wav: x\r...") + marks;
    }

    void runSummary()
    {
        QFETCH(int, rows);
        QFETCH(int, converted);
        QFETCH(QList<RowFailure>, failures);
        QFETCH(bool, stopped);
        // QTEST fetches the "text" column itself and compares it with the summary.
        QTEST(RunSummary(rows, converted, failures, stopped), "text");
    }
};

QTEST_GUILESS_MAIN(TestRunMessages)
#include "test_run_messages.moc"
