// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// A parser of untrusted bytes (MediaInfo, TagLib) run in a forked copy of
// this process: whatever a crafted or damaged file makes it do (crash, loop,
// take all memory) ends that copy, never the program. The copy runs one
// function of the calling thread only, and touches nothing another thread
// may hold locked: no other thread of this program uses these libraries,
// and glibc's malloc and stdio are made whole again in a forked child.
// The copy says nothing on standard error: what a parser says of a damaged
// file is no line for the user.
struct ContainedLimits {
    qint64 memoryBytes = 512LL * 1024 * 1024; // beyond what the process has mapped already
    int cpuSeconds = 60;
    int wallSeconds = 120; // a parser stuck on a hung disk uses no processor time
};

enum class ContainedEnd {
    Answered,
    Crashed,
    TooSlow,
    OutOfMemory,
    Interrupted, // killed by Ctrl+C (see KillContainedWork)
    Shortage,    // no descriptor or process was left to start it: worth another try
};

struct ContainedResult {
    ContainedEnd end = ContainedEnd::Crashed;
    QByteArray answer; // what the function returned, when Answered
    int error = 0;     // the errno of a Shortage
    bool answered() const { return end == ContainedEnd::Answered; }
};

// Runs work() in a child and waits for its answer. A function that meets a
// shortage itself (a file it cannot open for want of descriptors) throws a
// ContainedShortage.
ContainedResult RunContained(const std::function<QByteArray()> &work, const ContainedLimits &limits = {});

struct ContainedShortage {
    int error;
};

// Why a file could not be read, in the same words wherever it is told.
QString ContainedFailureReason(ContainedEnd end);

// Kills the contained work running now, if any: async-signal-safe, for the
// interrupt handler, so that Ctrl+C acts while a parser is busy.
void KillContainedWork();
