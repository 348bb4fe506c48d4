// SPDX-License-Identifier: GPL-3.0-or-later
// Removing, clearing and reordering rows of the file list.
#include "gui/Form1.h"

#include "core/Config.h"
#include "gui/EventHook.h"
#include "core/Failure.h"
#include "gui/Pointers.h"
#include "gui/FileList.h"

#include <QKeyEvent>
#include <QMouseEvent>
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

void removeSelectedRow(QTreeWidget *list)
{
    if (RowCount(list) > 0)
        delete selectedRow(list);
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
    fileList->setSelectionMode(QAbstractItemView::SingleSelection);
    // The window's pointer is reset by moves without a button too.
    fileList->setMouseTracking(true);
    fileList->viewport()->setMouseTracking(true);

    new EventHook(fileList, [this](QObject *, QEvent *event) {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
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
        trap.step(102, [&] { removeSelectedRow(fileList); });
}

void Form1::onFileListDoubleClicked()
{
    ErrorTrap trap = HandlerTrap(Config::Location::ListView1DblClick);
    if (mousePointer_ != Pointer::Hourglass) // 100
        trap.step(102, [&] { removeSelectedRow(fileList); });
}

void Form1::onClearListClicked()
{
    ErrorTrap trap = HandlerTrap(Config::Location::PushButton4Click);
    trap.step(100, [&] {
        if (mousePointer_ != Pointer::Hourglass)
            fileList->clear();
    });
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
