#include "gui/RowStatus.h"

#include <QPainter>
#include <QTreeWidget>

#include <cmath>

namespace {
constexpr int StateRole = Qt::UserRole + 1;
constexpr int PercentRole = Qt::UserRole + 2;

QString wordsFor(RowState state, double percent)
{
    switch (state) {
    case RowState::None: return {};
    case RowState::Waiting: return QStringLiteral("waiting");
    case RowState::Converting: return QStringLiteral("converting %1 %").arg(int(std::floor(percent)));
    case RowState::Converted: return QStringLiteral("converted");
    case RowState::Failed: return QStringLiteral("failed");
    case RowState::Skipped: return QStringLiteral("skipped");
    case RowState::Stopped: return QStringLiteral("stopped");
    }
    return {};
}

QColor colourFor(RowState state)
{
    switch (state) {
    case RowState::Converted: return QColor(0x1b, 0x7f, 0x3a);
    case RowState::Failed: return QColor(0xb0, 0x1c, 0x1c);
    case RowState::Skipped:
    case RowState::Stopped: return QColor(0x9a, 0x5b, 0x00);
    default: return QColor(0x44, 0x44, 0x44);
    }
}
}

void SetRowState(QTreeWidgetItem *row, RowState state, double percent, const QString &reason)
{
    if (!row)
        return;
    row->setData(0, StateRole, state == RowState::None ? QVariant() : QVariant(int(state)));
    row->setData(0, PercentRole, state == RowState::Converting ? QVariant(percent) : QVariant());
    // Only a row that went wrong has a tooltip of its own; the others show the list's.
    row->setData(0, Qt::ToolTipRole, reason.isEmpty() ? QVariant() : QVariant(reason));
}

RowState RowStateOf(const QTreeWidgetItem *row)
{
    const QVariant state = row ? row->data(0, StateRole) : QVariant();
    return state.isValid() ? RowState(state.toInt()) : RowState::None;
}

QString RowStateText(const QTreeWidgetItem *row)
{
    return wordsFor(RowStateOf(row), row ? row->data(0, PercentRole).toDouble() : 0);
}

bool ClearRowStates(QTreeWidget *list)
{
    bool any = false;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = list->topLevelItem(i);
        if (RowStateOf(row) != RowState::None) {
            SetRowState(row, RowState::None);
            any = true;
        }
    }
    return any;
}

void RowStatusDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QVariant state = index.data(StateRole);
    if (!state.isValid()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QString words = wordsFor(RowState(state.toInt()), index.data(PercentRole).toDouble());
    const int width = option.fontMetrics.horizontalAdvance(words) + 16;
    // The path keeps the rest of the row, elided as usual.
    QStyleOptionViewItem path = option;
    path.rect.setRight(option.rect.right() - width);
    QStyledItemDelegate::paint(painter, path, index);

    QRect badge = option.rect;
    badge.setLeft(option.rect.right() - width + 1);
    painter->save();
    if (option.state & QStyle::State_Selected)
        painter->fillRect(badge, option.palette.highlight());
    painter->setPen(option.state & QStyle::State_Selected ? option.palette.highlightedText().color()
                                                          : colourFor(RowState(state.toInt())));
    painter->drawText(badge.adjusted(4, 0, -6, 0), Qt::AlignVCenter | Qt::AlignRight, words);
    painter->restore();
}
