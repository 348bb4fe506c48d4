// Files and folders dropped onto the list from a file manager.
#include "intake/FileList.h"
#include "app/Config.h"
#include "app/EventHook.h"
#include "app/Form1.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QTreeWidget>
#include <QUrl>

namespace {
// Only a list of local files (what file managers drag) can be dropped.
QStringList droppedPaths(const QMimeData *data)
{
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
    ListView1->setAcceptDrops(true);
    ListView1->viewport()->setAcceptDrops(true);
    new EventHook(ListView1->viewport(), [this](QObject *, QEvent *event) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
            ListView1_OLEDragOver(static_cast<QDragMoveEvent *>(event));
            return true;
        case QEvent::Drop:
            ListView1_OLEDragDrop(static_cast<QDropEvent *>(event));
            return true;
        default:
            return false;
        }
    });
}

void Form1::ListView1_OLEDragOver(QDragMoveEvent *event)
{
    ErrorTrap trap = HandlerTrap(Config::Location::ListView1OLEDragOver);
    if (trap.test(100, [&] { return droppedPaths(event->mimeData()).isEmpty(); }))
        trap.step(102, [&] { event->ignore(); }); // the no-drop pointer
    else
        trap.step(104, [&] { event->acceptProposedAction(); });
}

void Form1::ListView1_OLEDragDrop(QDropEvent *event)
{
    ErrorTrap trap = HandlerTrap(Config::Location::ListView1OLEDragDrop);
    QStringList paths;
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
    AddDroppedPaths(trap, paths);
}

void Form1::AddDroppedPaths(ErrorTrap &trap, const QStringList &paths)
{
    for (const QString &path : paths) {
        if (trap.test(108, [&] { return QFileInfo(path).isDir(); }))
            trap.step(110, [&] { AddFolderTree(path, QStringLiteral("*.*")); });
        else
            trap.step(112, [&] { AddFileRow(ListView1, path); }); // exactly as delivered, of any type
    }
}
