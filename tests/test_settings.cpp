// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Config.h"
#include "core/Failure.h"
#include "core/settings/Settings.h"
#include "support/UnwritableSettings.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void defaultsAndRoundTrip()
    {
        QTemporaryDir dir;
        PlatformSettingsStore store(dir.filePath(QStringLiteral("root")));
        QCOMPARE(store.read(Setting::Kbps), QStringLiteral("128 kbps"));
        QCOMPARE(store.read(Setting::Option), QStringLiteral("1"));
        QCOMPARE(store.read(Setting::outputFolderOption), QStringLiteral("1"));
        QCOMPARE(store.read(Setting::besideInputOption), QStringLiteral("0"));
        QCOMPARE(store.read(Setting::Extension), QStringLiteral("wav"));
        QCOMPARE(store.read(Setting::LastFolder), QString());
        QCOMPARE(store.read(Setting::Snapshot), QString());
        QCOMPARE(store.read(Setting::Snapshot, QString::fromLatin1(Setting::SnapshotDefaultWhenLoading)),
                 QStringLiteral("False"));

        store.write(Setting::OutputFolder, QStringLiteral("/music/out, \"quoted\" @x;#y=z/"));
        QCOMPARE(store.read(Setting::OutputFolder), QStringLiteral("/music/out, \"quoted\" @x;#y=z/"));
        store.write(Setting::OutputFolder, QString()); // an empty text is a value, not a missing key
        QCOMPARE(store.read(Setting::OutputFolder, QStringLiteral("default")), QString());

        QString scrambled;
        for (int code = 1; code < 256; ++code)
            scrambled.append(QChar(code));
        store.write(Setting::Snapshot, scrambled);
        QCOMPARE(store.read(Setting::Snapshot), scrambled);
    }

    // One file per application, the section as its group, under the root.
    void storeLayout()
    {
        QTemporaryDir dir;
        PlatformSettingsStore store(dir.filePath(QStringLiteral("root")));
        store.write(Setting::Extension, QStringLiteral("mp3"));
        QFile file(dir.filePath(QStringLiteral("root/Quenlor.ini")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        QVERIFY2(content.contains("[Tunemill]"), content.constData());
        QVERIFY2(content.contains("Extension=mp3"), content.constData());
        // Other applications and sections are kept apart.
        QCOMPARE(store.ReadSetting(QStringLiteral("Other"), QStringLiteral("Tunemill"), QStringLiteral("Extension"),
                                   QStringLiteral("d")),
                 QStringLiteral("d"));
        QCOMPARE(store.ReadSetting(QStringLiteral("Quenlor"), QStringLiteral("Other"), QStringLiteral("Extension"),
                                   QStringLiteral("d")),
                 QStringLiteral("d"));
    }

    // A value written through one store object, or by another process, is
    // seen by the next read of another at once.
    void noCache()
    {
        QTemporaryDir dir;
        const QString root = dir.filePath(QStringLiteral("root"));
        PlatformSettingsStore first(root);
        PlatformSettingsStore second(root);
        QCOMPARE(second.read(Setting::Kbps), QStringLiteral("128 kbps"));
        first.write(Setting::Kbps, QStringLiteral("64 kbps"));
        QCOMPARE(second.read(Setting::Kbps), QStringLiteral("64 kbps"));
        first.write(Setting::Kbps, QStringLiteral("96 kbps"));
        QCOMPARE(second.read(Setting::Kbps), QStringLiteral("96 kbps"));

        // Another program rewrites the file behind our back (same size, too).
        const QString file = first.fileFor(QStringLiteral("Quenlor"));
        QProcess sed;
        sed.start(QStringLiteral("sed"), {QStringLiteral("-i"), QStringLiteral("s/96 kbps/32 kbps/"), file});
        QVERIFY(sed.waitForFinished());
        QCOMPARE(second.read(Setting::Kbps), QStringLiteral("32 kbps"));
    }

    // However the system refuses the settings: nothing thrown, one report
    // that names the true cause, the choices kept while the program runs,
    // and whatever is at the settings file's place left as it was.
    void unusableSettings_data() { AddUnwritableSettingsRows(); }

    void unusableSettings()
    {
        QFETCH(int, kind);
        QFETCH(QString, cause);
        QFETCH(QString, storedKbps);
        UnwritableSettings broken{UnwritableSettings::Kind(kind)};
        if (!broken.unavailable.isEmpty())
            QSKIP(qPrintable(broken.unavailable));
        const QString before = broken.onDisk();

        PlatformSettingsStore store(broken.root);
        QStringList reports;
        store.setProblemReport([&](const QString &problem) {
            reports << problem;
            // The user goes on choosing while the report is shown.
            store.write(Setting::LastFolder, QStringLiteral("/while/told/"));
        });
        QCOMPARE(store.read(Setting::Kbps), storedKbps);
        store.write(Setting::Kbps, QStringLiteral("64 kbps"));
        for (const char *typed : {"/", "/o", "/ou", "/out/"})
            store.write(Setting::OutputFolder, QString::fromLatin1(typed));

        QCOMPARE(reports.size(), 1);
        QVERIFY2(reports.first().contains(cause), qPrintable(reports.first()));
        QVERIFY2(reports.first().contains(QStringLiteral("kept until")), qPrintable(reports.first()));
        QCOMPARE(store.problem(), reports.first());
        QCOMPARE(store.read(Setting::Kbps), QStringLiteral("64 kbps"));
        QCOMPARE(store.read(Setting::OutputFolder), QStringLiteral("/out/"));
        QCOMPARE(store.read(Setting::LastFolder), QStringLiteral("/while/told/"));
        QCOMPARE(store.read(Setting::Extension), QStringLiteral("wav"));
        QVERIFY(!broken.pipeOpened());
        QCOMPARE(broken.onDisk(), before);
    }

    // Qt would write a change it failed to write once the disk has room
    // again, even during a mere read; what lands on disk later must not be a
    // choice half-made then (the first of several keys typed), but what the
    // file held.
    void refusedChoiceNeverLandsLater()
    {
        UnwritableSettings broken{UnwritableSettings::Kind::FullDisk};
        if (!broken.unavailable.isEmpty())
            QSKIP(qPrintable(broken.unavailable));
        PlatformSettingsStore store(broken.root);
        store.write(Setting::Kbps, QStringLiteral("8 kbps"));
        store.write(Setting::Kbps, QStringLiteral("64 kbps"));
        QVERIFY(!store.problem().isEmpty());
        broken.makeRoom();
        QCOMPARE(store.read(Setting::Extension), QStringLiteral("wav"));
        QCOMPARE(store.read(Setting::Kbps), QStringLiteral("64 kbps"));
        QCOMPARE(PlatformSettingsStore(broken.root).read(Setting::Kbps), QStringLiteral("96 kbps"));
        QCOMPARE(broken.onDisk(), QStringLiteral("a file: ") + QLatin1String(UnwritableSettings::StoredText));
    }

    // A store that works says nothing, whoever listens.
    void noReportWhileWorking()
    {
        QTemporaryDir dir;
        PlatformSettingsStore store(dir.filePath(QStringLiteral("root")));
        QStringList reports;
        store.setProblemReport([&](const QString &problem) { reports << problem; });
        store.write(Setting::Kbps, QStringLiteral("64 kbps"));
        QCOMPARE(store.read(Setting::Kbps), QStringLiteral("64 kbps"));
        QCOMPARE(reports, QStringList());
        QCOMPARE(store.problem(), QString());
    }

    void wholeNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected"); // -1000 marks a type mismatch, -2000 an overflow
        QTest::newRow("1") << "1" << 1;
        QTest::newRow("2") << "2" << 2;
        QTest::newRow("1.5 to even") << "1.5" << 2;
        QTest::newRow("2.5 to even") << "2.5" << 2;
        QTest::newRow("-0.5") << "-0.5" << 0;
        QTest::newRow("blanks") << " 3 " << 3;
        QTest::newRow("x") << "x" << -1000;
        QTest::newRow("empty") << "" << -1000;
        QTest::newRow("1x") << "1x" << -1000;
        QTest::newRow("too big") << "40000" << -2000;
        QTest::newRow("32767") << "32767" << 32767;
        QTest::newRow("-32768") << "-32768" << -32768;
    }

    void wholeNumber()
    {
        QFETCH(QString, text);
        QFETCH(int, expected);
        try {
            const int value = ToWholeNumber(text);
            QCOMPARE(value, expected);
        } catch (const Failure &failure) {
            QCOMPARE(failure.number(), expected == -1000 ? int(ErrorNumber::TypeMismatch) : int(ErrorNumber::Overflow));
            QVERIFY(expected < -999);
        }
    }

    void boolean_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected"); // 0 false, 1 true, -1 type mismatch
        QTest::newRow("True") << "True" << 1;
        QTest::newRow("false") << "false" << 0;
        QTest::newRow("TRUE") << "TRUE" << 1;
        QTest::newRow("fAlSe") << "fAlSe" << 0;
        QTest::newRow("1") << "1" << 1;
        QTest::newRow("0") << "0" << 0;
        QTest::newRow("-1") << "-1" << 1;
        QTest::newRow("2.5") << "2.5" << 1;
        QTest::newRow("yes") << "yes" << -1;
        QTest::newRow("empty") << "" << -1;
    }

    void boolean()
    {
        QFETCH(QString, text);
        QFETCH(int, expected);
        try {
            QCOMPARE(int(ToBoolean(text)), expected);
        } catch (const Failure &failure) {
            QCOMPARE(failure.number(), int(ErrorNumber::TypeMismatch));
            QCOMPARE(expected, -1);
        }
        QCOMPARE(BooleanText(true), QStringLiteral("True"));
        QCOMPARE(BooleanText(false), QStringLiteral("False"));
    }

    // The number of encoders at once from the stored "Jobs" text: a whole
    // number from 1 up (at most 64), else one per processor core.
    void jobCount_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("expected");
        QTest::newRow("unset: the cores") << QString() << 6;
        QTest::newRow("one") << QStringLiteral("1") << 1;
        QTest::newRow("four") << QStringLiteral(" 4 ") << 4;
        QTest::newRow("zero") << QStringLiteral("0") << 6;
        QTest::newRow("negative") << QStringLiteral("-2") << 6;
        QTest::newRow("not a number") << QStringLiteral("many") << 6;
        QTest::newRow("too many") << QStringLiteral("1000") << 64;
    }

    void jobCount()
    {
        QFETCH(QString, stored);
        QFETCH(int, expected);
        QCOMPARE(JobCount(stored, 6), expected);
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
