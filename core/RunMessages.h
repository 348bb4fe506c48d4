#pragma once

#include <QList>
#include <QString>

// One row that was not converted, and why.
struct RowFailure {
    QString input;
    QString reason;
};

// The closing message of a run: "Done." (or "Stopped." and how many files
// were converted), then the first failures and that the list marks them all.
QString RunSummary(int rows, const QList<RowFailure> &failures, int listed = 5);
QString StoppedRunSummary(int rows, int converted, const QList<RowFailure> &failures, int listed = 5);
