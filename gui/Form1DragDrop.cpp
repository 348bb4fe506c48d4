// SPDX-License-Identifier: GPL-3.0-or-later
// Files and folders dropped onto the list from a file manager.
#include "gui/FileList.h"
#include "core/Config.h"
#include "gui/EventHook.h"
#include "gui/Form1.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QTreeWidget>
#include <QUrl>

namespace {
// Only a list of local files (what file managers drag) can be dropped.
QStringList droppedPaths(const QMimeData *data)
{
    // Starts empty and stays so for null data or data without URLs; URLs that are not local files
    // are skipped, so a drag of only web links gives an empty list.
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl &url : data->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    return paths;
}
}

void Form1::SetUpDragAndDrop()
{
    fileList->setAcceptDrops(true);
    // Drop events reach the viewport, so it must accept drops as well as the list for the hook
    // below to see them.
    fileList->viewport()->setAcceptDrops(true);
    // Returning true consumes the event, so the tree widget's own drag handling never runs for
    // these three types; every other event passes on.
    new EventHook(fileList->viewport(), [this](QObject *, QEvent *event) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
            // Enter and move share one handler, so acceptance is decided again at each pointer
            // move; the cast holds because a drag-enter event is a drag-move event.
            onFileListDragOver(static_cast<QDragMoveEvent *>(event));
            return true;
        case QEvent::Drop:
            onFileListDrop(static_cast<QDropEvent *>(event));
            return true;
        default:
            return false;
        }
    });
}

void Form1::onFileListDragOver(QDragMoveEvent *event)
{
    ErrorTrap trap = HandlerTrap(Config::Location::ListView1OLEDragOver);
    if (trap.test(100, [&] { return droppedPaths(event->mimeData()).isEmpty(); }))
        trap.step(102, [&] { event->ignore(); }); // the no-drop pointer
    else
        trap.step(104, [&] { event->acceptProposedAction(); });
}

void Form1::onFileListDrop(QDropEvent *event)
{
    ErrorTrap trap = HandlerTrap(Config::Location::ListView1OLEDragDrop);
    QStringList paths;
    // paths starts empty, so if this step does not assign it the drop is refused below.
    trap.step(100, [&] { paths = droppedPaths(event->mimeData()); });
    if (paths.isEmpty()) { // 102
        trap.step(104, [&] { event->ignore(); });
        return;
    }
    trap.step(106, [&] { event->acceptProposedAction(); });
    AddDroppedPaths(trap, paths);
}

void Form1::OpenPaths(const QStringList &paths)
{
    // Files handed over by the desktop are added as if dropped onto the list.
    ErrorTrap trap = HandlerTrap(Config::Location::ListView1OLEDragDrop);
    // Uses the drop handler's location, so additions from the desktop report under the same place
    // as drops.
    AddDroppedPaths(trap, paths);
}

void Form1::AddDroppedPaths(ErrorTrap &trap, const QStringList &paths)
{
    // Counted before any addition and handed to ShowAdded, together with the folders left out,
    // once all paths are in.
    const int rowsBefore = RowCount(fileList);
    QStringList foldersLeftOut;
    for (const QString &path : paths) {
        if (trap.test(108, [&] { return QFileInfo(path).isDir(); }))
            trap.step(110, [&] { AddFolderTree(path, QStringLiteral("*.*"), foldersLeftOut); });
        else
            trap.step(112, [&] { AddFileRow(fileList, path); }); // exactly as delivered, of any type
    }
    trap.step(114, [&] { ShowAdded(rowsBefore, foldersLeftOut); });
}
