#include "gui/FileList.h"

#include "core/FolderWalk.h"

#include <QTreeWidget>

void SetUpFileListColumn(QTreeWidget *list)
{
    list->setColumnCount(1);
    list->setHeaderLabels({QStringLiteral(" WAV File(s)")});
}

namespace {
// A row's only content is its text.
QTreeWidgetItem *newRow(const QString &path)
{
    auto *row = new QTreeWidgetItem;
    row->setText(0, path);
    return row;
}
}

void AddFileRow(QTreeWidget *list, const QString &path)
{
    list->addTopLevelItem(newRow(path));
}

void AddFileRows(QTreeWidget *list, const QStringList &paths)
{
    QList<QTreeWidgetItem *> rows;
    rows.reserve(paths.size());
    for (const QString &path : paths)
        rows.append(newRow(path));
    list->addTopLevelItems(rows);
}

int RowCount(const QTreeWidget *list)
{
    return list->topLevelItemCount();
}

QString RowText(const QTreeWidget *list, int row)
{
    const QTreeWidgetItem *item = list->topLevelItem(row - 1);
    return item ? item->text(0) : QString();
}

void AddFilesOfFolders(QTreeWidget *list, const QStringList &folders, const QString &pattern, EventPump &pump)
{
    for (const QString &folder : folders) {
        AddFileRows(list, FilesToAdd(folder, pattern));
        pump();
    }
}

bool ListContains(const QTreeWidget *list, const QString &text)
{
    for (int i = 1; i <= RowCount(list); ++i)
        if (RowText(list, i) == text)
            return true;
    return false;
}
