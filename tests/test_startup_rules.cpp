#include "app/Config.h"
#include "app/Failure.h"
#include "app/StartupRules.h"

#include <QDir>
#include <QStandardPaths>
#include <QtTest>

class TestStartupRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void applicationTitle_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("title");
        QTest::newRow("one word") << "Tunemill" << "Tunemill";
        QTest::newRow("three words") << "Alpha Beta Gamma" << "Alpha Beta";
        QTest::newRow("two words") << "Alpha Beta" << "Alpha";
        QTest::newRow("long") << "Alpha Beta Gamma Delta Epsilon Zeta Eta Theta Iota"
                              << "Alpha Beta Gamma Delta Epsilon Zeta Eta";
        QTest::newRow("one long word") << QString(50, QLatin1Char('x')) << QString(50, QLatin1Char('x'));
    }

    void applicationTitle()
    {
        QFETCH(QString, product);
        QFETCH(QString, title);
        QCOMPARE(DeriveApplicationTitle(product), title);
        QVERIFY(title.size() <= 40 || !title.contains(QLatin1Char(' ')));
    }

    void desktopFolderEndsWithSeparator()
    {
        const QString desktop = GetDesktopFolder();
        QCOMPARE(desktop, QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) + QLatin1Char('/'));
    }

    void makerPageAtOneStartInHundred()
    {
        QCOMPARE(DrawOneToHundred(0.0), 1);
        QCOMPARE(DrawOneToHundred(0.999999), 100);
        QCOMPARE(DrawOneToHundred(0.06), 7);

        QList<QUrl> opened;
        auto opener = [&](const QUrl &url) {
            opened.append(url);
            return true;
        };
        int sevens = 0;
        for (int i = 0; i < 100; ++i) {
            const double fraction = i / 100.0;
            OpenMakerPageAtRandom([&] { return fraction; }, opener);
            sevens += DrawOneToHundred(fraction) == 7;
        }
        QCOMPARE(sevens, 1);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.first(), QUrl(QString::fromLatin1(Config::MakerPage)));
        QCOMPARE(opened.first().host().section(QLatin1Char('.'), -1), QStringLiteral("example"));

        QVERIFY_THROWS_EXCEPTION(Failure, OpenMakerPageAtRandom([] { return 0.065; }, [](const QUrl &) { return false; }));
    }
};

QTEST_GUILESS_MAIN(TestStartupRules)
#include "test_startup_rules.moc"
