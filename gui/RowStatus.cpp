// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/RowStatus.h"

#include "core/files/PathHelpers.h"
#include "core/encoding/ConversionJob.h"

#include <QPainter>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>

namespace {
constexpr int StateRole = Qt::UserRole + 1;
constexpr int PercentRole = Qt::UserRole + 2;
constexpr int DamagedRole = Qt::UserRole + 3;
constexpr int TracksRole = Qt::UserRole + 4;

// damaged: converted from a damaged input, how being in its tooltip.
QString wordsFor(RowState state, double percent, bool damaged = false)
{
    if (state == RowState::Converted && damaged)
        return QStringLiteral("converted, damaged input");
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

// How many of a list's rows have a state, kept as rows come and go, so that
// clearing a list where none has one costs nothing: the list changes with
// every row added, and every change clears.
class StateCount : public QObject {
    Q_OBJECT

public:
    static StateCount *of(QTreeWidget *list)
    {
        auto *count = list->findChild<StateCount *>(QString(), Qt::FindDirectChildrenOnly);
        return count ? count : new StateCount(list);
    }

    // Up to date also for whoever hears of an insertion before this count does.
    int rows()
    {
        if (unknown_) {
            rows_ = statesIn(0, list_->topLevelItemCount() - 1);
            unknown_ = false;
            insertedFirst_ = -1;
        } else if (insertedFirst_ >= 0) {
            rows_ += statesIn(insertedFirst_, insertedLast_);
            insertedFirst_ = -1;
        }
        return rows_;
    }
    void changed(bool had, bool has) { rows_ += int(has) - int(had); }
    void reset() { rows_ = 0; }

private:
    explicit StateCount(QTreeWidget *list)
        : QObject(list), list_(list)
    {
        const QAbstractItemModel *model = list->model();
        connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this,
                [this](const QModelIndex &parent, int first, int last) {
                    rows();
                    if (!parent.isValid()) {
                        insertedFirst_ = first;
                        insertedLast_ = last;
                    }
                });
        connect(model, &QAbstractItemModel::rowsInserted, this, [this] { rows(); });
        // Rows taken out keep their states, but no longer count for this list.
        connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                [this](const QModelIndex &parent, int first, int last) {
                    if (!parent.isValid())
                        rows_ = std::max(0, rows() - statesIn(first, last));
                });
        // Counted when next asked: a reset also comes while the list is being destroyed.
        connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { unknown_ = true; });
        connect(model, &QAbstractItemModel::modelReset, this, [this] { unknown_ = true; });
    }

    int statesIn(int first, int last) const
    {
        int found = 0;
        for (int i = first; i <= last; ++i)
            found += RowStateOf(list_->topLevelItem(i)) != RowState::None;
        return found;
    }

    QTreeWidget *list_;
    bool unknown_ = true;
    int rows_ = 0;
    // Rows being inserted, not counted yet.
    int insertedFirst_ = -1;
    int insertedLast_ = -1;
};
}

void SetRowState(QTreeWidgetItem *row, RowState state, double percent, const QString &reason, const QString &leftOut,
                 const QStringList &results)
{
    if (!row)
        return;
    // Only rows of a list count; a row added to one later is counted then.
    QTreeWidget *list = row->treeWidget();
    StateCount *count = list && !row->parent() ? StateCount::of(list) : nullptr;
    const bool had = RowStateOf(row) != RowState::None;
    row->setData(0, StateRole, state == RowState::None ? QVariant() : QVariant(int(state)));
    row->setData(0, PercentRole, state == RowState::Converting ? QVariant(percent) : QVariant());
    const bool damaged = state == RowState::Converted && !reason.isEmpty();
    row->setData(0, DamagedRole, damaged ? QVariant(true) : QVariant());
    // Only a row that went wrong, or one converted with a note, has a
    // tooltip of its own; the others show the list's.
    const QString notes = state != RowState::Converted ? reason : JobOutcome{.note = reason, .leftOut = leftOut}.shownNote();
    QString tip = notes;
    if (state == RowState::Converted) {
        // Its results by name, a "(2)" one too: the list shows only inputs.
        QStringList names;
        for (const QString &result : results)
            names << QuotedIfUnprintable(result);
        tip = QStringLiteral("converted") + (names.isEmpty() ? QString() : QStringLiteral(" to ") + names.join(QStringLiteral(", ")))
            + (notes.isEmpty() ? QString() : QStringLiteral("; ") + notes);
        if (names.isEmpty() && notes.isEmpty())
            tip.clear();
    }
    row->setData(0, Qt::ToolTipRole, tip.isEmpty() ? QVariant() : QVariant(tip));
    if (count)
        count->changed(had, state != RowState::None);
}

RowState RowStateOf(const QTreeWidgetItem *row)
{
    const QVariant state = row ? row->data(0, StateRole) : QVariant();
    return state.isValid() ? RowState(state.toInt()) : RowState::None;
}

void SetRowTracks(QTreeWidgetItem *row, int tracks)
{
    if (row)
        row->setData(0, TracksRole, std::max(0, tracks));
}

void ForgetRowTracks(QTreeWidgetItem *row)
{
    if (row)
        row->setData(0, TracksRole, QVariant());
}

bool RowTracksKnown(const QTreeWidgetItem *row)
{
    return row && row->data(0, TracksRole).isValid();
}

int RowTracksOf(const QTreeWidgetItem *row)
{
    return row ? row->data(0, TracksRole).toInt() : 0;
}

bool ClearRowStates(QTreeWidget *list)
{
    StateCount *count = StateCount::of(list);
    if (count->rows() == 0)
        return false;
    bool any = false;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = list->topLevelItem(i);
        if (RowStateOf(row) != RowState::None) {
            SetRowState(row, RowState::None);
            any = true;
        }
    }
    count->reset();
    return any;
}

void RowStatusDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QVariant state = index.data(StateRole);
    const int tracks = index.data(TracksRole).toInt();
    if (!state.isValid() && tracks <= 0) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QString words = state.isValid() ? wordsFor(RowState(state.toInt()), index.data(PercentRole).toDouble(),
                                                     index.data(DamagedRole).toBool())
                                          : QStringLiteral("%1 tracks").arg(tracks);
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

QString RowStatusDelegate::displayText(const QVariant &value, const QLocale &locale) const
{
    // Before the base class turns a newline into a line break.
    if (value.typeId() == QMetaType::QString)
        return QuotedIfUnprintable(value.toString());
    return QStyledItemDelegate::displayText(value, locale);
}

#include "RowStatus.moc"
