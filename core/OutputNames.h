// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PathHelpers.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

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
// Names chosen in one run never differ only in case, and in an output
// folder that treats case as equal (a FAT or exFAT disk, asked once per
// folder) an input and a result are compared by case-folded name too.
class OutputPlanner {
public:
    // ignoresCase: whether a folder's file system treats names that differ
    // only in case as one; FolderIgnoresCase when not given.
    explicit OutputPlanner(const QStringList &inputs,
                           std::function<bool(const QString &folder)> ignoresCase = {});

    // A row whose input is not a regular file, or whose wanted output would be
    // an input, is skipped. A name that another input of this run has taken
    // gives way to "name (2).m4a", "name (3).m4a", ..., none of them an input.
    // The same input again gets its own earlier name.
    PlannedOutput plan(const QString &input, const QString *outputFolder);

private:
    bool isInput(const QString &path);
    bool ignoresCase(const QString &realKey);

    std::function<bool(const QString &)> probe_;
    QHash<QString, bool> ignoresCase_;   // by real folder, asked once
    QSet<QString> inputPaths_;           // real folder + name
    QSet<QString> foldedInputPaths_;     // the same, case-folded
    QSet<QPair<quint64, quint64>> inputFiles_; // device, inode
    QHash<QString, QString> claimedBy_;  // output (real folder + name) -> input
};

// The real folder of a path (links resolved, as far as they exist) and its name.
QString RealPathKey(const QString &path);

// Whether the file system of a folder (or of its nearest existing parent)
// treats names that differ only in case as one, found by making a small
// hidden file there and asking for it in other case. False when nothing can
// be made there.
bool FolderIgnoresCase(const QString &folder);
