// Files and folders dropped onto the list from a file manager.
#include "intake/FileList.h"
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
    if (droppedPaths(event->mimeData()).isEmpty())
        event->ignore(); // the no-drop pointer
    else
        event->acceptProposedAction();
}

void Form1::ListView1_OLEDragDrop(QDropEvent *event)
{
    const QStringList paths = droppedPaths(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    for (const QString &path : paths) {
        if (QFileInfo(path).isDir())
            AddFolderTree(path, QStringLiteral("*.*"));
        else
            AddFileRow(ListView1, path); // exactly as delivered, of any type
    }
}
