// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ClockText.h"

#include <QtTest>

class TestClockText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Rows run from zero up to a hundred hours. The hours field has no cap and is not zero-padded,
    // while minutes and seconds are padded to two digits; for example 3723 is 1 h 2 min 3 s,
    // giving "1:02:03". Below an hour no hours field is shown at all.
    void asAClockShowsIt_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << qint64(0) << QStringLiteral("0:00");
        QTest::newRow("seconds") << qint64(42) << QStringLiteral("0:42");
        QTest::newRow("minutes") << qint64(725) << QStringLiteral("12:05");
        QTest::newRow("just below an hour") << qint64(3599) << QStringLiteral("59:59");
        QTest::newRow("an hour") << qint64(3600) << QStringLiteral("1:00:00");
        QTest::newRow("hours") << qint64(3723) << QStringLiteral("1:02:03");
        QTest::newRow("many hours") << qint64(100 * 3600 + 5) << QStringLiteral("100:00:05");
        // A count below zero reads as nothing gone by, never as a signed time.
        QTest::newRow("negative") << qint64(-5) << QStringLiteral("0:00");
    }

    void asAClockShowsIt()
    {
        QFETCH(qint64, seconds);
        // QTEST takes the row's "text" column itself and compares it with what ClockText returns.
        QTEST(ClockText(seconds), "text");
    }
};

QTEST_GUILESS_MAIN(TestClockText)
#include "test_clock_text.moc"
