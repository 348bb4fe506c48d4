// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The built program run as a user runs "tunemill --convert": a process of
// its own with no display. TUNEMILL_PROGRAM names the program; the variable
// TUNEMILL_TEST_PROGRAM names another one, such as a package's.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct Outcome {
    int exitCode = -1;
    QString err;
    QString out;
};

inline QString ProgramUnderTest()
{
    return qEnvironmentVariable("TUNEMILL_TEST_PROGRAM", QStringLiteral(TUNEMILL_PROGRAM));
}

inline QProcessEnvironment withoutDisplay(const QString &temp)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("TEMP"), temp);
    // The window's settings would be made here: this mode must not touch them.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), temp + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), temp + QStringLiteral("/cache"));
    return env;
}

inline Outcome finish(QProcess &process, int timeoutMs = 180000)
{
    if (!process.waitForFinished(timeoutMs))
        process.kill();
    process.waitForFinished();
    Outcome outcome;
    outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    outcome.err = QString::fromUtf8(process.readAllStandardError());
    outcome.out = QString::fromUtf8(process.readAllStandardOutput());
    return outcome;
}

inline Outcome tunemill(const QStringList &arguments, const QString &temp)
{
    QProcess process;
    process.setProcessEnvironment(withoutDisplay(temp));
    process.start(ProgramUnderTest(), arguments);
    return finish(process);
}
