// SPDX-License-Identifier: GPL-3.0-or-later
// The window as a user starts it, ended by SIGTERM, SIGHUP or SIGINT (a
// logout, a closed terminal, Ctrl+C) while nothing runs. The same in the
// middle of a run, which needs a click, is in real_window_test.sh.
#include "support/TestFiles.h"
#include "support/WavWriter.h"

#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {
// Every file below a folder with its content, by path.
QMap<QString, QByteArray> contents(const QString &folder)
{
    QMap<QString, QByteArray> found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        found.insert(file.fileName(), file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
    }
    return found;
}
}

class TestWindowSignals : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void idleWindowEnds_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGHUP") << SIGHUP;
        QTest::newRow("SIGINT") << SIGINT;
    }

    // The program ends with 128 + the signal, as the command line does, and
    // writes nothing on its way out.
    void idleWindowEnds()
    {
        QFETCH(int, signalNumber);
        QTemporaryDir home;
        const QString temp = home.filePath(QStringLiteral("temp"));
        const QString config = home.filePath(QStringLiteral("config"));
        const QString noPrograms = home.filePath(QStringLiteral("no-programs"));
        const QString song = home.filePath(QStringLiteral("in/song.wav"));
        QVERIFY(QDir().mkpath(temp) && QDir().mkpath(noPrograms) && QDir().mkpath(QFileInfo(song).path()));
        QVERIFY(WriteWav(song, {44100, 2, 16, false, false, 1.0}));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        env.insert(QStringLiteral("TEMP"), temp);
        // No browser opens here, whatever the platform.
        env.insert(QStringLiteral("PATH"), noPrograms);
        env.insert(QStringLiteral("BROWSER"), QStringLiteral("/bin/true"));
        env.insert(QStringLiteral("DEFAULT_BROWSER"), QStringLiteral("/bin/true"));
        // At one start in a hundred the program tries its maker's page; the
        // offscreen platform cannot open it, so start-up stops at a box that
        // no one here can click. Qt warns first: start again then.
        const QString settingsFile = config + QStringLiteral("/ProgramSettings/Quenlor.ini");
        QProcess program;
        for (int attempt = 0;; ++attempt) {
            QVERIFY(attempt < 5);
            program.setProcessEnvironment(env);
            program.start(QStringLiteral(TUNEMILL_PROGRAM), {song});
            QVERIFY(program.waitForStarted());
            QByteArray said;
            bool pageTried = false;
            // Start-up stores the save option last; nothing after it writes.
            QTRY_VERIFY_WITH_TIMEOUT(
                (said += program.readAllStandardError(), pageTried = said.contains("openUrl"),
                 pageTried || QSettings(settingsFile, QSettings::IniFormat).contains(QStringLiteral("Tunemill/Option4"))),
                60000);
            if (!pageTried)
                break;
            program.kill();
            QVERIFY(program.waitForFinished(30000));
            QVERIFY(QDir(config).removeRecursively() && QDir(temp).removeRecursively() && QDir().mkpath(temp));
        }
        // The store writes its file more than once on the way: take it once
        // it has stood still for half a second.
        QMap<QString, QByteArray> settingsBefore = contents(config);
        for (QDeadlineTimer settling(30000); !settling.hasExpired();) {
            QTest::qWait(500);
            const QMap<QString, QByteArray> now = contents(config);
            if (now == settingsBefore)
                break;
            settingsBefore = now;
        }

        ::kill(pid_t(program.processId()), signalNumber);
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit); // not killed by the signal
        QCOMPARE(program.exitCode(), 128 + signalNumber);
        QCOMPARE(contents(config), settingsBefore);
        QCOMPARE(Entries(temp), QStringList());
        QCOMPARE(Entries(QFileInfo(song).path()), QStringList{QStringLiteral("song.wav")});
    }
};

QTEST_GUILESS_MAIN(TestWindowSignals)
#include "test_window_signals.moc"
