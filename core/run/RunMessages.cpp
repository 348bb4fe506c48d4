// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/run/RunMessages.h"

#include "core/files/PathHelpers.h"

namespace {
// Returns empty when nothing failed. Otherwise it lists at most `listed` failures by file name,
// then "..." if more remain; for example, 7 failures with listed 5 give five lines and "...".
QString failureList(int rows, const QList<RowFailure> &failures, int listed)
{
    if (failures.isEmpty())
        return {};
    QString text = QStringLiteral("\r\r%1 of %2 files could not be converted:").arg(failures.size()).arg(rows);
    for (qsizetype i = 0; i < failures.size() && i < listed; ++i)
        text += QStringLiteral("\r") + QuotedIfUnprintable(FileNameOfPath(failures[i].input)) + QStringLiteral(": ")
            + failures[i].reason;
    if (failures.size() > listed)
        text += QStringLiteral("\r...");
    return text + QStringLiteral("\r\rThe list marks every file that was not converted.");
}
}

// Example: rows 10, converted 8, two failures, not stopped gives "8 of 10 files were converted."
// followed by both failures.
QString RunSummary(int rows, int converted, const QList<RowFailure> &failures, bool stopped, int listed)
{
    // "Done." only when there is nothing more to say.
    if (!stopped && converted == rows && failures.isEmpty())
        return QStringLiteral("Done.");
    return (stopped ? QStringLiteral("Stopped.\r\r") : QString())
        + QStringLiteral("%1 of %2 files were converted.").arg(converted).arg(rows) + failureList(rows, failures, listed);
}
