/*
 * Runs a child process inside a nested event loop while keeping a progress display alive.
 * RunAndWait starts a ChildProcess and quits the loop on its finished signal. Meanwhile a 100 ms
 * timer shares one poll counter with PleaseWaitText and CreepValue. After the loop it copies the
 * child's report and puts the bar's text back.
 */
#include "core/ProcessRunner.h"

#include "core/Failure.h"
#include "core/Rounding.h"

#include <QEventLoop>
#include <QTimer>

#include <cmath>


int ClampWindowStyle(int style)
{
    return style < 0 || style > 6 ? WindowStyle::MinimizedNoFocus : style;
}

QString PleaseWaitText(const QString &progressText, int pollCounter)
{
    return progressText + (progressText.isEmpty() ? QString() : QStringLiteral(", "))
        + QStringLiteral("Please wait.. ") + QString::number(pollCounter - 50);
}

namespace {
int wholeNumber(double value)
{
    return static_cast<int>(RoundHalfEven(value));
}
}

std::optional<double> CreepValue(int pollCounter, int progressStart, std::optional<int> rowCount)
{
    // The bar moves at poll 50 and then every 150 polls, that is every 15 seconds.
    if (pollCounter < 50 || (pollCounter - 50) % 150 != 0)
        return std::nullopt;
    if (rowCount && *rowCount <= 0)
        return std::nullopt;
    int step = 0;
    int limit = 0;
    if (!rowCount) {
        // For example, progressStart 40 with no row count gives step 6 and limit 94. At poll 200
        // the value is 46.
        step = wholeNumber((100.0 - progressStart) / 10.0);
        limit = wholeNumber(100.0 - step);
    } else {
        // For example, 4 rows and start 20 give step round(2.5) = 2 (half to even) and limit
        // round(25 + 20 - 2) = 43. At poll 200 the value is 22.
        step = wholeNumber(100.0 / *rowCount / 10.0);
        limit = wholeNumber(100.0 / *rowCount + progressStart - step);
    }
    const double value = (pollCounter - 50) / 150.0 * step + progressStart;
    return value >= limit ? double(limit) : value;
}

int RunAndWait(const QString &program, const QStringList &arguments, const RunOptions &options, RunReport *report)
{
    ChildProcess child;
    std::optional<int> result;
    QEventLoop loop;
    QObject::connect(&child, &ChildProcess::finished, &loop, [&](int code) {
        result = code;
        loop.quit();
    });
    child.start(program, arguments);

    QTimer poll;
    poll.setInterval(100);
    int pollCounter = 0;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        // Without a bar the counter does not advance.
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
    // finished may already have set result during start. A quit sent before exec would be lost, so
    // the loop runs only when it has not.
    if (!result) {
        poll.start();
        loop.exec();
        poll.stop();
    }
    if (report)
        *report = child.report();
    // The bar's text is restored only when the child actually started.
    if (child.report().started && options.bar)
        options.bar->setProgressText(options.progressText.isEmpty() ? QLatin1String(IdleProgressText)
                                                                    : options.progressText);
    return *result;
}
