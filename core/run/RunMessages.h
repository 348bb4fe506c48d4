// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

// Above the folders a walk could not read, one "folder: reason" a line.
inline constexpr const char *FoldersLeftOutHeading = "Folders left out:";

// One row that was not converted, and why.
struct RowFailure {
    QString input;
    QString reason;
};

// The closing message of a run: "Done." when every file was converted;
// otherwise how many were (after "Stopped." for a stopped run), then the
// first failures and that the list marks them all.
QString RunSummary(int rows, int converted, const QList<RowFailure> &failures, bool stopped, int listed = 5);
