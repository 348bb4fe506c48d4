#pragma once

#include "core/ChildProcess.h"
#include "core/ProgressSink.h"

#include <QString>
#include <QStringList>

#include <optional>

// How a child's window would be shown. Console programs have no window
// here, so only the clamp remains of it.
namespace WindowStyle {
enum : int { Hidden = 0, NormalFocus = 1, MinimizedFocus = 2, Maximized = 3, NormalNoFocus = 4,
             MinimizedNoFocus = 6 };
}
// Styles outside 0..6 become 6 (minimized without focus).
int ClampWindowStyle(int style);

// The bar's text once a wait has gone on for five seconds.
QString PleaseWaitText(const QString &progressText, int pollCounter);

// The bar value a long wait creeps to at this poll, or none when this poll
// does not move the bar (it moves at polls 50, 200, 350, ...).
std::optional<double> CreepValue(int pollCounter, int progressStart, std::optional<int> rowCount);

struct RunOptions {
    int windowStyle = WindowStyle::MinimizedNoFocus;
    ProgressSink *bar = nullptr;          // no progress feedback without one
    QString progressText;                 // the bar's text at the call
    std::optional<int> progressStart;     // no creeping without one
    std::optional<int> rowCount;          // the creep uses the rest of the bar without one
};

// Runs a program with its arguments as a child process and waits until it
// ends, letting the window process its events meanwhile (a nested event
// loop). The child reads no input. Every 100 ms the poll counter advances and,
// after five seconds, the bar tells the user to wait and creeps.
// Returns the exit code; StartFailureBase + error number when the program did
// not start; -1 when it crashed.
int RunAndWait(const QString &program, const QStringList &arguments, const RunOptions &options = {},
               RunReport *report = nullptr);
