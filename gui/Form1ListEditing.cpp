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
#include <QMouseEvent>
#include <QTreeWidget>

#include <algorithm>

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

void Form1::KeepRemovedRows(QList<QTreeWidgetItem *> rows)
{
    if (rows.isEmpty())
        return;
    removedRows_.clear();
    std::sort(rows.begin(), rows.end(), [this](QTreeWidgetItem *a, QTreeWidgetItem *b) {
        return fileList->indexOfTopLevelItem(a) > fileList->indexOfTopLevelItem(b);
    });
    // From the last up, so that each keeps the place it had.
    for (QTreeWidgetItem *row : std::as_const(rows)) {
        const int at = fileList->indexOfTopLevelItem(row);
        if (at >= 0)
            removedRows_.emplace_back(at, fileList->takeTopLevelItem(at));
    }
    // Nothing selected: a second Delete must not take the row that moved up.
    fileList->clearSelection();
}

void Form1::UndoRemoval()
{
    if (mousePointer_ == Pointer::Hourglass || removedRows_.empty())
        return;
    fileList->clearSelection();
    // Back from the first place down, each where it was (or at the end).
    for (auto row = removedRows_.rbegin(); row != removedRows_.rend(); ++row) {
        QTreeWidgetItem *item = row->second.release();
        fileList->insertTopLevelItem(std::min(row->first, fileList->topLevelItemCount()), item);
        item->setSelected(true);
    }
    removedRows_.clear();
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
