#pragma once

#include <QString>

class QTreeWidget;

// The file list is the queue of the conversion: one row per input file, whose
// only content is its text. Rows are counted from 1.
void SetUpFileListColumn(QTreeWidget *list);
void AddFileRow(QTreeWidget *list, const QString &path);
int RowCount(const QTreeWidget *list);
QString RowText(const QTreeWidget *list, int row);
