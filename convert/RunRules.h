#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include "convert/PathHelpers.h"

// The output of an input: "<folder>/<name without extension>.m4a". With an
// output folder the result goes there, otherwise beside the input.
QString OutputPathFor(const QString &input, const QString *outputFolder, QChar separator = PlatformSeparator());

// True when both texts name the same file (links and doubled separators
// resolved as far as the files exist).
bool SameFile(const QString &a, const QString &b);

// The outputs one run has written, so that two inputs never share one.
class OutputClaims {
public:
    // The path this input may write: the wanted one, unless another input of
    // this run already wrote it; then the first free "name (2).m4a", ...
    QString claim(const QString &wanted, const QString &input);

private:
    QHash<QString, QString> inputOf_;
};

// One row that was not converted, and why.
struct RowFailure {
    QString input;
    QString reason;
};

// The closing message of a run: "Done.", then what failed.
QString RunSummary(int rows, const QList<RowFailure> &failures, int listed = 5);
