// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/FileList.h"

#include "core/files/FolderWalk.h"
#include "core/media/InputFormats.h"

#include <QSet>
#include <QTreeWidget>

#include <algorithm>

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
    // After an insertion the view lays out all its rows again at the next
    // turn of the event loop. Held back until they grow the list by half,
    // rows cost a bounded number of layouts each however long the list gets.
    constexpr qsizetype FirstRows = 256;
    QStringList held;
    for (const QString &folder : folders) {
        held += pattern.isEmpty() ? MusicAmong(FilesToAdd(folder, QStringLiteral("*.*"))) : FilesToAdd(folder, pattern);
        if (held.size() >= std::max(FirstRows, qsizetype(RowCount(list)) / 2)) {
            AddFileRows(list, held);
            held.clear();
        }
        pump();
    }
    AddFileRows(list, held);
}

void AddFileRowsNotListed(QTreeWidget *list, const QStringList &paths)
{
    // One look at the list for all paths, not one per path.
    QSet<QString> listed;
    listed.reserve(RowCount(list) + paths.size());
    for (int i = 1; i <= RowCount(list); ++i)
        listed.insert(RowText(list, i));
    QStringList added;
    for (const QString &path : paths)
        if (!listed.contains(path)) {
            listed.insert(path);
            added << path;
        }
    AddFileRows(list, added);
}
