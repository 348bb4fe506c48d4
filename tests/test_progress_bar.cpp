// SPDX-License-Identifier: GPL-3.0-or-later
// The window's progress bar: a free text, and a whole percentage.
#include "gui/ProgressBar.h"

#include <QtTest>

class TestProgressBar : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The engine's progress comes as a fraction; the bar shows a whole number
    // from 0 to 100 whatever it gets.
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

QTEST_MAIN(TestProgressBar)
#include "test_progress_bar.moc"
