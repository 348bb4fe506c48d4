// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/encoding/JobVerdict.h"

#include <QtTest>

// The note on an input converted in spite of damage. The verdict itself is
// reached through real encoder runs (test_conversion_engine, test_damaged_inputs).
class TestJobVerdict : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void damageNote_data()
    {
        QTest::addColumn<QList<double>>("skipped");
        QTest::addColumn<double>("resultSeconds");
        QTest::addColumn<double>("declaredSeconds");
        QTest::addColumn<QString>("note");
        using S = QList<double>;
        QTest::newRow("whole") << S{} << 60.0 << 60.0 << QString();
        QTest::newRow("short, but nothing skipped") << S{} << 16.0 << 60.0 << QString();
        QTest::newRow("one part") << S{12.4} << 60.0 << 60.0 << QStringLiteral("the input is damaged near 0:12, 1 part skipped");
        QTest::newRow("two parts: the first named") << S{12.6, 40.0} << 60.0 << 60.0
                                                   << QStringLiteral("the input is damaged near 0:13, 2 parts skipped");
        // A cut-short input fails to decode only at its cut: that is no damage.
        QTest::newRow("ends early") << S{16.2} << 16.25 << 60.0 << QStringLiteral("the input ends early at 0:16");
        QTest::newRow("damaged, then ends early")
            << S{3.0, 16.2} << 16.25 << 60.0 << QStringLiteral("the input is damaged near 0:03, 1 part skipped, and ends early at 0:16");
        // Half a second spares a declared length's rounding.
        QTest::newRow("within half a second") << S{59.3} << 59.6 << 60.0
                                              << QStringLiteral("the input is damaged near 0:59, 1 part skipped");
        QTest::newRow("length unknown") << S{59.9} << 59.95 << 0.0 << QStringLiteral("the input is damaged near 1:00, 1 part skipped");
        QTest::newRow("hours") << S{3725.4} << 7200.0 << 7200.0 << QStringLiteral("the input is damaged near 1:02:05, 1 part skipped");
    }

    void damageNote()
    {
        QFETCH(QList<double>, skipped);
        QFETCH(double, resultSeconds);
        QFETCH(double, declaredSeconds);
        QTEST(DamageNote(skipped, resultSeconds, declaredSeconds), "note");
    }
};

QTEST_GUILESS_MAIN(TestJobVerdict)
#include "test_job_verdict.moc"
