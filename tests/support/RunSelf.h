// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A test that runs itself in a role of its own, as a process of its own:
// for what cannot be undone inside the test, such as a memory limit.
#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdio>

#include <sys/resource.h>
#include <unistd.h>

// From now on the process may take no more than room bytes beyond what it has.
inline void LimitMemory(rlim_t room)
{
    long pages = 0;
    if (std::FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    rlimit limit{};
    ::getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + room;
    ::setrlimit(RLIMIT_AS, &limit);
}

struct SelfRun {
    int exitCode = -1; // -1: it crashed
    QStringList lines; // of its standard output
};

// This test's own program with the arguments; its errors go to ours.
inline SelfRun RunSelf(const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationFilePath(), arguments);
    if (!process.waitForFinished(120000))
        process.kill();
    process.waitForFinished();
    SelfRun run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.lines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return run;
}
