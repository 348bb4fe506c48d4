/*
 * Keeps the conversion queue as one-column tree rows, one per input path, numbered from 1 for
 * RowText and ListContains though Qt indexes from 0; AddFilesOfFolders adds the matching files of
 * a folder list.
 */
#include "FileList.h"

#include "FolderWalk.h"
#include "../convert/PathHelpers.h"

#include <QTreeWidget>

void SetUpFileListColumn(QTreeWidget *list)
{
    list->setColumnCount(1);
    list->setHeaderLabels({QStringLiteral(" WAV File(s)")});
}

void AddFileRow(QTreeWidget *list, const QString &path)
{
    auto *row = new QTreeWidgetItem;
    row->setText(0, path);
    list->addTopLevelItem(row);
}

int RowCount(const QTreeWidget *list)
{
    return list->topLevelItemCount();
}

QString RowText(const QTreeWidget *list, int row)
{
    // Row 1 reads item 0; row 0 or one past the end finds no item and gives an empty string.
    const QTreeWidgetItem *item = list->topLevelItem(row - 1);
    return item ? item->text(0) : QString();
}

void AddFilesOfFolders(QTreeWidget *list, const QStringList &folders, const QString &pattern)
{
    for (const QString &entry : folders) {
        // chopped(1) drops the trailing separator each folder entry carries.
        const QString folder = entry.chopped(1);
        for (const QString &name : ListFilesInFolder(folder, pattern)) {
            if (name.startsWith(QLatin1Char('~')))
                continue;
            const QString path = folder + PlatformSeparator() + name;
            // Only the exact Hidden plus Archive combination is skipped; Hidden with ReadOnly as
            // well still gets a row.
            if (IsExistingFile(path) && FileAttributes(path) != (Attribute::Hidden | Attribute::Archive))
                AddFileRow(list, CollapseBackslashes(path));
        }
    }
}

bool ListContains(const QTreeWidget *list, const QString &text)
{
    for (int i = 1; i <= RowCount(list); ++i)
        if (RowText(list, i) == text)
            return true;
    return false;
}
