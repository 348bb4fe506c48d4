// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "support/Accounts.h"
#include "support/CommandLineProgram.h"

#include <QDirIterator>
#include <QStringList>

#include <optional>

#include <unistd.h>

// Root reads every folder, so a run that must meet a closed one runs as an
// ordinary account, which is given the folder and all below it. An ordinary
// user runs it as it is.
inline Outcome tunemillAsOrdinaryUser(const QStringList &arguments, const QString &home)
{
    if (::geteuid() != 0)
        return tunemill(arguments, home);
    const std::optional<Account> user = account(QStringLiteral("tunemill-user"));
    if (!user)
        return {};
    giveTo(home, *user);
    QDirIterator it(home, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        giveTo(it.next(), *user);
    QProcessEnvironment environment = withoutDisplay(home);
    environment.insert(QStringLiteral("HOME"), home);
    const QStringList command = asAccount(*user, QStringList{QStringLiteral(TUNEMILL_PROGRAM)} + arguments);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(command.first(), command.mid(1));
    return finish(process);
}

