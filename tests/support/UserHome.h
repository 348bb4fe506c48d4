// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The program run by an ordinary account, as root sets it up for a test: a
// home of the account's own holding TEMP, a state folder and "in", and the
// built program (TUNEMILL_PROGRAM) started as that account.
#include "Accounts.h"
#include "CommandLineProgram.h"
#include "WavWriter.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/stat.h>

// The program's environment for one test: its own TEMP and state folder.
inline QProcessEnvironment EnvironmentIn(const QString &folder)
{
    QProcessEnvironment env = withoutDisplay(folder + QStringLiteral("/temp"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), folder + QStringLiteral("/state"));
    env.insert(QStringLiteral("HOME"), folder);
    return env;
}

// A folder of the user's own below `top`, with TEMP, a state folder and
// "in" in it; empty when it could not be made.
inline QString MakeUserHome(const QTemporaryDir &top, const Account &user)
{
    const QString path = top.filePath(QStringLiteral("home"));
    const bool made = ::chmod(QFile::encodeName(top.path()).constData(), 0755) == 0
        && makeFolder(path, 0755, user) && makeFolder(path + QStringLiteral("/temp"), 0700, user)
        && makeFolder(path + QStringLiteral("/state"), 0700, user)
        && makeFolder(path + QStringLiteral("/in"), 0755, user);
    return made ? path : QString();
}

// A mono 22.05 kHz WAV file of the user's own.
inline bool WriteWavAs(const QString &path, double seconds, const Account &user)
{
    return WriteWav(path, {22050, 1, 16, false, false, seconds}) && giveTo(path, user);
}

// Starts the program as the user, in its home, through the wrapper when given.
inline void StartAs(QProcess &process, const Account &user, const QString &home, const QStringList &arguments,
                    const QStringList &wrapper = {})
{
    process.setProcessEnvironment(EnvironmentIn(home));
    const QStringList command = wrapper + asAccount(user, QStringList{QStringLiteral(TUNEMILL_PROGRAM)} + arguments);
    process.start(command.first(), command.mid(1));
}
