// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Config.h"
#include "core/Failure.h"
#include "core/settings/StartupRules.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Sets an environment variable while it lives.
class EnvironmentOverride {
public:
    // Records whether the variable existed and its old bytes before overwriting it, so the
    // destructor can put back exactly what was there.
    EnvironmentOverride(const char *name, const QString &value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name))
    {
        qputenv(name, value.toLocal8Bit());
    }
    // Restores the earlier value, or removes the variable if it was not set before, so no override
    // leaks into later test functions.
    ~EnvironmentOverride()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }
    // Copying is refused: a copy would restore the variable a second time when it died, which
    // could undo a later override.
    EnvironmentOverride(const EnvironmentOverride &) = delete;
    EnvironmentOverride &operator=(const EnvironmentOverride &) = delete;

private:
    const char *name_;
    // Kept apart from old_ because qgetenv gives an empty array both for an unset variable and for
    // one set to nothing.
    bool had_;
    QByteArray old_;
};
}

class TestStartupRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Several words lose the last one, so "Alpha Beta Gamma" gives "Alpha Beta"; a single word is
    // kept whole.
    void applicationTitle_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("title");
        QTest::newRow("one word") << "Tunemill" << "Tunemill";
        QTest::newRow("three words") << "Alpha Beta Gamma" << "Alpha Beta";
        QTest::newRow("two words") << "Alpha Beta" << "Alpha";
        // Nine words come back as the first seven, 39 characters; keeping " Theta" as well would
        // make 45.
        QTest::newRow("long") << "Alpha Beta Gamma Delta Epsilon Zeta Eta Theta Iota"
                              << "Alpha Beta Gamma Delta Epsilon Zeta Eta";
        QTest::newRow("one long word") << QString(50, QLatin1Char('x')) << QString(50, QLatin1Char('x'));
    }

    void applicationTitle()
    {
        QFETCH(QString, product);
        QFETCH(QString, title);
        QCOMPARE(DeriveApplicationTitle(product), title);
        // Checks the rows themselves: an expected title with a space is at most 40 characters,
        // which the 39-character "long" row keeps.
        QVERIFY(title.size() <= 40 || !title.contains(QLatin1Char(' ')));
    }

    // The desktop folder the system names when it exists, else the home
    // folder; either followed by the separator.
    void desktopFolder_data()
    {
        QTest::addColumn<QString>("userDirs");    // the line of user-dirs.dirs; no file when empty
        QTest::addColumn<QStringList>("folders"); // made below home
        QTest::addColumn<QString>("expected");    // below home
        const QString named = QStringLiteral("XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"");
        QTest::newRow("named desktop") << named << QStringList{"Schreibtisch", "Desktop"} << "Schreibtisch/";
        // The named folder is missing while Desktop exists, yet the home folder is expected: a
        // name from the file is not replaced by the usual one.
        QTest::newRow("named desktop missing") << named << QStringList{"Desktop"} << "";
        QTest::newRow("usual desktop") << "" << QStringList{"Desktop"} << "Desktop/";
        QTest::newRow("no desktop") << "" << QStringList{} << "";
        QTest::newRow("desktop is the home folder") << "XDG_DESKTOP_DIR=\"$HOME/\"" << QStringList{} << "";
    }

    void desktopFolder()
    {
        QFETCH(QString, userDirs);
        QFETCH(QStringList, folders);
        QFETCH(QString, expected);
        QTemporaryDir home;
        const QString config = home.filePath(QStringLiteral(".config"));
        QVERIFY(QDir().mkpath(config));
        for (const QString &folder : std::as_const(folders))
            QVERIFY(QDir(home.path()).mkpath(folder));
        if (!userDirs.isEmpty()) {
            QFile file(config + QStringLiteral("/user-dirs.dirs"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(userDirs.toUtf8() + '\n');
        }
        // Set after the files exist and before GetDesktopFolder, and undone on return;
        // XDG_CONFIG_HOME points the lookup at the file written above.
        const EnvironmentOverride homeVariable("HOME", home.path());
        const EnvironmentOverride configVariable("XDG_CONFIG_HOME", config);
        // For "Schreibtisch/" the expected value is home, a slash and "Schreibtisch/"; an empty
        // column gives home and the slash.
        QCOMPARE(GetDesktopFolder(), home.path() + QLatin1Char('/') + expected);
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
        // Each hundredth from 0.00 to 0.99 is drawn once; exactly one draw is 7 and exactly one
        // page opens.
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

        // 0.065 lies between 0.06 and 0.07, so it draws 7 as 0.06 does; an opener that reports
        // failure must make the call throw Failure.
        QVERIFY_THROWS_EXCEPTION(Failure, OpenMakerPageAtRandom([] { return 0.065; }, [](const QUrl &) { return false; }));
    }
};

QTEST_GUILESS_MAIN(TestStartupRules)
#include "test_startup_rules.moc"
