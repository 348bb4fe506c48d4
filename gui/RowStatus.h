// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStyledItemDelegate>

class QTreeWidget;
class QTreeWidgetItem;

// What a run made of a row, shown beside its path. The path text itself is
// never touched: every rule that reads the list reads it.
enum class RowState { None, Waiting, Converting, Converted, Failed, Skipped, Stopped };

// Sets a row's state, its percentage while converting and, for a row that
// was not converted, the reason in its tooltip; for a converted one, the
// note on its damaged input and what was left out of its result.
// A converted row's tooltip names its results.
void SetRowState(QTreeWidgetItem *row, RowState state, double percent = 0, const QString &reason = {},
                 const QString &leftOut = {}, const QStringList &results = {});
RowState RowStateOf(const QTreeWidgetItem *row);
// How many tracks a row's album image gives by its cue sheet (0: none, the
// row is one file); shown while the row has no state. Unknown until set,
// and again once forgotten (its path changed).
void SetRowTracks(QTreeWidgetItem *row, int tracks);
void ForgetRowTracks(QTreeWidgetItem *row);
bool RowTracksKnown(const QTreeWidgetItem *row);
int RowTracksOf(const QTreeWidgetItem *row);
// Clears every row's state; true when there was any.
bool ClearRowStates(QTreeWidget *list);

// Paints a row's state at the right end of the row, over its path; a path
// with a newline or another unprintable character is shown quoted.
class RowStatusDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QString displayText(const QVariant &value, const QLocale &locale) const override;
};
