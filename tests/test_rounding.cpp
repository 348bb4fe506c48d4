// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Rounding.h"

#include <QtTest>

class TestRounding : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Ties at .5 go to the even neighbour for either sign (2.5 gives 2, 3.5 gives 4, -3.5 gives
    // -4). 2.49 and 2.51 round to the nearest, and a whole number comes back unchanged.
    void roundHalfEven_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("expected");
        QTest::newRow("2.5") << 2.5 << 2.0;
        QTest::newRow("3.5") << 3.5 << 4.0;
        QTest::newRow("-2.5") << -2.5 << -2.0;
        QTest::newRow("-3.5") << -3.5 << -4.0;
        QTest::newRow("2.49") << 2.49 << 2.0;
        QTest::newRow("2.51") << 2.51 << 3.0;
        QTest::newRow("whole") << 7.0 << 7.0;
    }

    void roundHalfEven()
    {
        QFETCH(double, value);
        QFETCH(double, expected);
        QCOMPARE(RoundHalfEven(value), expected);
    }
};

QTEST_GUILESS_MAIN(TestRounding)
#include "test_rounding.moc"
