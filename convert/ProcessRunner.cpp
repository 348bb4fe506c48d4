/*
 * Runs an external program with no input and discarded output, waits for it while the event loop
 * keeps running, and keeps its last standard-error lines for the report. During the wait a 100 ms
 * timer drives the optional progress bar. After 50 ticks the text gains a "Please wait.." counter,
 * and when a start value is given, CreepValue moves the bar slowly toward a cap. A failed start
 * returns StartFailureBase plus an error number, a crash returns -1, and otherwise the child's
 * exit code is returned.
 */
#include "convert/ProcessRunner.h"

#include "app/Failure.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <cmath>


int ClampWindowStyle(int style)
{
    // Any style outside 0..6 becomes MinimizedNoFocus.
    return style < 0 || style > 6 ? WindowStyle::MinimizedNoFocus : style;
}

int RoundHalfEven(double value)
{
    // Under the default rounding mode, 2.5 gives 2 and 3.5 gives 4.
    return static_cast<int>(std::nearbyint(value)); // the default rounding mode rounds halves to even
}

QString PleaseWaitText(const QString &progressText, int pollCounter)
{
    // At tick 60 the counter shows 10, appended after a comma when there is progress text.
    return progressText + (progressText.isEmpty() ? QString() : QStringLiteral(", "))
        + QStringLiteral("Please wait.. ") + QString::number(pollCounter - 50);
}

std::optional<double> CreepValue(int pollCounter, int progressStart, std::optional<int> rowCount)
{
    // Updates only at tick 50 and every 150 ticks after it. Example: with 4 rows and start 25,
    // step = RoundHalfEven(2.5) = 2 and limit = RoundHalfEven(48) = 48, so tick 200 gives 27. The
    // bar climbs 2 each time, up to 48.
    if (pollCounter < 50 || (pollCounter - 50) % 150 != 0)
        return std::nullopt;
    // A row count of zero or below gives no value, which avoids dividing by zero.
    if (rowCount && *rowCount <= 0)
        return std::nullopt;
    int step = 0;
    int limit = 0;
    if (!rowCount) {
        // Without a row count, start 40 gives step 6 and limit 94.
        step = RoundHalfEven((100.0 - progressStart) / 10.0);
        limit = RoundHalfEven(100.0 - step);
    } else {
        step = RoundHalfEven(100.0 / *rowCount / 10.0);
        limit = RoundHalfEven(100.0 / *rowCount + progressStart - step);
    }
    const double value = (pollCounter - 50) / 150.0 * step + progressStart;
    return value >= limit ? double(limit) : value;
}

namespace {
constexpr int KeptErrorLines = 8;

void keepLastLines(QStringList &kept, QByteArray &pending, const QByteArray &chunk)
{
    // A chunk may end mid-line; that tail stays in pending until its line end arrives.
    pending += chunk;
    // FFmpeg ends its progress lines with CR; both count as line ends.
    qsizetype start = 0;
    for (qsizetype i = 0; i < pending.size(); ++i) {
        if (pending[i] != '\n' && pending[i] != '\r')
            continue;
        const QString line = QString::fromLocal8Bit(pending.mid(start, i - start)).trimmed();
        if (!line.isEmpty()) {
            kept.append(line);
            // Only the eight most recent non-empty lines are kept.
            if (kept.size() > KeptErrorLines)
                kept.removeFirst();
        }
        start = i + 1;
    }
    pending.remove(0, start);
}
}

int RunAndWait(const QString &program, const QStringList &arguments, const RunOptions &options, RunReport *report)
{
    RunReport local;
    RunReport &out = report ? *report : local;
    // The report is reset first, so nothing from an earlier run carries over.
    out = RunReport{};

    QProcess child;
    // The child gets no input: it can never sit waiting for an answer.
    child.setStandardInputFile(QProcess::nullDevice());
    child.setStandardOutputFile(QProcess::nullDevice());
    QByteArray pendingError;
    QObject::connect(&child, &QProcess::readyReadStandardError, &child,
                     [&] { keepLastLines(out.lastErrorLines, pendingError, child.readAllStandardError()); });

    child.start(program, arguments, QIODevice::ReadOnly);
    // Waits without a time limit. On failure, started stays false, and the error is "permission
    // denied" when the file exists and "not found" otherwise.
    if (!child.waitForStarted(-1)) {
        const QFileInfo file(program);
        const int error = file.exists() ? ErrorNumber::PermissionDenied : ErrorNumber::FileNotFound;
        return StartFailureBase + error;
    }
    out.started = true;

    QEventLoop loop;
    QObject::connect(&child, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer poll;
    poll.setInterval(100);
    int pollCounter = 0;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        // Without a bar the counter never advances, so no text or value is ever shown.
        if (!options.bar)
            return;
        ++pollCounter;
        if (pollCounter < 50)
            return;
        options.bar->setProgressText(PleaseWaitText(options.progressText, pollCounter));
        if (options.progressStart) {
            if (const auto value = CreepValue(pollCounter, *options.progressStart, options.rowCount))
                options.bar->setProgressValue(*value);
        }
    });
    // A child that has already ended will not emit finished again, and exec would then never
    // return.
    if (child.state() != QProcess::NotRunning) {
        poll.start();
        loop.exec();
        poll.stop();
    }
    child.waitForFinished(-1); // already ended; collects the last output
    // The added '\n' flushes a last line that the child left without a line end.
    keepLastLines(out.lastErrorLines, pendingError, child.readAllStandardError() + '\n');

    if (options.bar)
        options.bar->setProgressText(options.progressText.isEmpty() ? QLatin1String(IdleProgressText)
                                                                    : options.progressText);
    // A crash returns -1, which a maintainer can tell apart from an exit code of -1 only through
    // report.crashed.
    if (child.exitStatus() == QProcess::CrashExit) {
        out.crashed = true;
        return -1;
    }
    return child.exitCode();
}
