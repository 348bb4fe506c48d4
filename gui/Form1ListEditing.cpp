// SPDX-License-Identifier: GPL-3.0-or-later
// Removing, clearing and reordering rows of the file list.
#include "gui/Form1.h"

#include "core/Config.h"
#include "gui/EventHook.h"
#include "core/Failure.h"
#include "gui/Pointers.h"
#include "gui/FileList.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QItemSelection>
#include <QMouseEvent>
#include <QSet>
#include <QTreeWidget>


namespace {
QTreeWidgetItem *selectedRow(const QTreeWidget *list)
{
    const QList<QTreeWidgetItem *> selected = list->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

// A row removed since it was remembered counts as none.
QTreeWidgetItem *rowAt(const QTreeWidget *list, const QPersistentModelIndex &row)
{
    return row.isValid() ? list->itemFromIndex(row) : nullptr;
}

// Swaps the dragged row with the one under the pointer, scrolling near the
// list's top and bottom thirds.
void dragRowTo(QTreeWidget *list, ListDragState &drag, const QPoint &position)
{
    drag.rowUnderPointer = QPersistentModelIndex(list->indexAt(position));
    QTreeWidgetItem *dragged = rowAt(list, drag.draggedRow);
    QTreeWidgetItem *under = rowAt(list, drag.rowUnderPointer);
    // Rows are told apart by their text: two rows of the same file never swap.
    if (dragged && under && dragged->text(0) != under->text(0)) {
        const QString kept = dragged->text(0);
        dragged->setText(0, under->text(0));
        under->setText(0, kept);
        list->setCurrentItem(under, 0, QItemSelectionModel::ClearAndSelect);
        drag.draggedRow = drag.rowUnderPointer;

        // Measured against the list's own area, so the window's place on the
        // screen makes no difference.
        const int height = list->viewport()->height();
        QTreeWidgetItem *next = nullptr;
        if (position.y() * 3 < height)
            next = list->itemAbove(under);
        else if (position.y() * 3 >= height * 2)
            next = list->itemBelow(under);
        if (next)
            list->scrollToItem(next);
    }
    drag.rowUnderPointer = QPersistentModelIndex();
}
}

void Form1::SetUpListEditing()
{
    // Rows move only through the drag handlers below and never change in place.
    // Dropping files stays as the drop set-up leaves it.
    fileList->setDragEnabled(false);
    fileList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Several rows go at once (Ctrl and Shift with a click, Ctrl+A), and come back with Ctrl+Z.
    fileList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The window's pointer is reset by moves without a button too.
    fileList->setMouseTracking(true);
    fileList->viewport()->setMouseTracking(true);

    new EventHook(fileList, [this](QObject *, QEvent *event) {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::Undo)) {
            UndoRemoval();
            return true;
        }
        onFileListKeyDown(key->key(), key->modifiers());
        // Every other key keeps Qt's handling, such as the arrows moving the selection.
        return key->key() == Qt::Key_Delete;
    });

    new EventHook(fileList->viewport(), [this](QObject *, QEvent *event) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            onFileListMousePressed();
            return false;
        case QEvent::MouseButtonDblClick:
            onFileListMousePressed();
            onFileListDoubleClicked();
            // Qt would press again on the row that moved into the removed one's place.
            return true;
        case QEvent::MouseMove: {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            onFileListMouseMoved(mouse->position().toPoint());
            // With a button held Qt would select and scroll on its own, against the drag.
            return mouse->buttons() != Qt::NoButton;
        }
        case QEvent::MouseButtonRelease:
            onFileListMouseReleased();
            return false;
        default:
            return false;
        }
    });

    // The press rather than the click, which comes only with the release: a
    // press and a move must drag the pressed row.
    connect(fileList, &QTreeWidget::itemPressed, this, &Form1::onFileListItemClicked);
}

void Form1::onFileListKeyDown(int keyCode, Qt::KeyboardModifiers)
{
    ErrorTrap trap = HandlerTrap(Config::Location::ListView1KeyDown);
    if (keyCode == Qt::Key_Delete && mousePointer_ != Pointer::Hourglass) // 100
        trap.step(102, [&] { KeepRemovedRows(fileList->selectedItems()); });
}

void Form1::onFileListDoubleClicked()
{
    ErrorTrap trap = HandlerTrap(Config::Location::ListView1DblClick);
    if (mousePointer_ != Pointer::Hourglass) // 100
        trap.step(102, [&] {
            if (QTreeWidgetItem *row = selectedRow(fileList))
                KeepRemovedRows({row});
        });
}

void Form1::onClearListClicked()
{
    ErrorTrap trap = HandlerTrap(Config::Location::PushButton4Click);
    trap.step(100, [&] {
        if (mousePointer_ != Pointer::Hourglass) {
            QList<QTreeWidgetItem *> all;
            for (int i = 0; i < fileList->topLevelItemCount(); ++i)
                all << fileList->topLevelItem(i);
            KeepRemovedRows(all);
        }
    });
}

void Form1::KeepRemovedRows(const QList<QTreeWidgetItem *> &rows)
{
    if (rows.isEmpty())
        return;
    removedRows_.clear();
    if (rows.size() == 1) {
        if (const int at = fileList->indexOfTopLevelItem(rows.first()); at >= 0)
            removedRows_.emplace_back(at, fileList->takeTopLevelItem(at));
    } else {
        // All rows out and the kept ones back in one piece: taken one by
        // one, each removal would move the rest and look for its row.
        const QSet<QTreeWidgetItem *> removed(rows.cbegin(), rows.cend());
        const QList<QTreeWidgetItem *> all = fileList->invisibleRootItem()->takeChildren();
        QList<QTreeWidgetItem *> kept;
        kept.reserve(all.size() - removed.size());
        for (qsizetype i = 0; i < all.size(); ++i) {
            if (removed.contains(all[i]))
                removedRows_.emplace_back(int(i), all[i]);
            else
                kept << all[i];
        }
        fileList->addTopLevelItems(kept);
    }
    // Nothing selected: a second Delete must not take the row that moved up.
    fileList->clearSelection();
}

void Form1::UndoRemoval()
{
    if (mousePointer_ == Pointer::Hourglass || removedRows_.empty())
        return;
    fileList->clearSelection();
    // Each where it was (or at the end), merged with the rows there now in
    // one insertion.
    const QList<QTreeWidgetItem *> current = fileList->invisibleRootItem()->takeChildren();
    QList<QTreeWidgetItem *> merged;
    merged.reserve(current.size() + qsizetype(removedRows_.size()));
    QList<int> restored;
    qsizetype next = 0;
    for (auto &[at, row] : removedRows_) {
        while (merged.size() < at && next < current.size())
            merged << current[next++];
        restored << int(merged.size());
        merged << row.release();
    }
    while (next < current.size())
        merged << current[next++];
    removedRows_.clear();
    fileList->addTopLevelItems(merged);
    // Selected again, as ranges: one item at a time would look each one up.
    QItemSelection selection;
    QAbstractItemModel *model = fileList->model();
    for (qsizetype i = 0; i < restored.size();) {
        qsizetype last = i;
        while (last + 1 < restored.size() && restored[last + 1] == restored[last] + 1)
            ++last;
        selection.select(model->index(restored[i], 0), model->index(restored[last], 0));
        i = last + 1;
    }
    fileList->selectionModel()->select(selection, QItemSelectionModel::Select);
}

void Form1::onFileListItemClicked(QTreeWidgetItem *)
{
    ErrorTrap trap = HandlerTrap(Config::Location::ListView1ItemClick);
    // Read at every click, so a replaced picture shows without a restart.
    trap.step(100, [&] {
        try {
            fileList->setCursor(LoadCursorFile(services_.programFolder + QStringLiteral("/drag.ico")));
        } catch (const Failure &) {
            // Without the picture the pointer stays as it is; the drag works all the same.
        }
    });
    // The drop set-up may have switched Qt's own row drag back on.
    trap.step(102, [&] { fileList->setDragEnabled(false); });
    trap.step(104, [&] {
        listDrag_.draggedRow = QPersistentModelIndex(fileList->indexFromItem(selectedRow(fileList)));
    });
}

void Form1::onFileListMousePressed()
{
    ErrorTrap trap = HandlerTrap(Config::Location::ListView1MouseDown);
    trap.step(100, [&] { listDrag_.buttonDown = true; });
}

void Form1::onFileListMouseMoved(const QPoint &position)
{
    ErrorTrap trap = HandlerTrap(Config::Location::ListView1MouseMove);
    trap.step(100, [&] { onHoverReset(); });
    if (!listDrag_.buttonDown) // 102
        return;
    trap.step(104, [&] { dragRowTo(fileList, listDrag_, position); });
}

void Form1::onFileListMouseReleased()
{
    ErrorTrap trap = HandlerTrap(Config::Location::ListView1MouseUp);
    // The dragged row is kept: a later press and move drags it again.
    trap.step(100, [&] { listDrag_.buttonDown = false; });
    trap.step(102, [&] { fileList->setCursor(Qt::ArrowCursor); });
}
