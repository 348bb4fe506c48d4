#pragma once

#include "core/PathHelpers.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// The output of an input: "<folder>/<name without extension>.m4a". With an
// output folder the result goes there, otherwise beside the input.
QString OutputPathFor(const QString &input, const QString *outputFolder, QChar separator = PlatformSeparator());

// Where a row's result goes, or why the row is skipped: one of the two.
struct PlannedOutput {
    QString path;
    QString skipReason;
};

// Chooses the outputs of one run so that no input is ever replaced and no
// two inputs share an output. Files are compared as files, not as texts: an
// existing file by its device and inode, any other path by its real folder
// and its name, so links and "." or ".." make no difference.
class OutputPlanner {
public:
    explicit OutputPlanner(const QStringList &inputs);

    // A row whose input is not a regular file, or whose wanted output would be
    // an input, is skipped. A name that another input of this run has taken
    // gives way to "name (2).m4a", "name (3).m4a", ..., none of them an input.
    // The same input again gets its own earlier name.
    PlannedOutput plan(const QString &input, const QString *outputFolder);

private:
    bool isInput(const QString &path) const;

    QSet<QString> inputPaths_;           // real folder + name
    QSet<QPair<quint64, quint64>> inputFiles_; // device, inode
    QHash<QString, QString> claimedBy_;  // output (real folder + name) -> input
};

// The real folder of a path (links resolved, as far as they exist) and its name.
QString RealPathKey(const QString &path);
