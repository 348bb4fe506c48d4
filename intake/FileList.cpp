#include "FileList.h"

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
    const QTreeWidgetItem *item = list->topLevelItem(row - 1);
    return item ? item->text(0) : QString();
}
