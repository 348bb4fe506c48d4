// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/EventPump.h"

#include <QString>
#include <QStringList>

class QTreeWidget;

// The file list is the queue of the conversion: one row per input file, whose
// only content is its text. Rows are counted from 1.
void SetUpFileListColumn(QTreeWidget *list);
void AddFileRow(QTreeWidget *list, const QString &path);
// The same for many paths at once, in their order (one insertion for all).
void AddFileRows(QTreeWidget *list, const QStringList &paths);
int RowCount(const QTreeWidget *list);
QString RowText(const QTreeWidget *list, int row);

// Appends, in their order, the paths that no row has yet, each once.
void AddFileRowsNotListed(QTreeWidget *list, const QStringList &paths);

// Appends the files of walked folders (each ending with the separator) that
// "Add All" takes (FilesToAdd), or the music among them (MusicAmong) for an
// empty pattern, in their order, a growing batch at a time.
// Lets events through the pump between folders.
void AddFilesOfFolders(QTreeWidget *list, const QStringList &folders, const QString &pattern, EventPump &pump);
