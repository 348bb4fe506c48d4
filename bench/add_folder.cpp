// Walks a tree of files (best of three) through "Add All WAV File(s) In Folder" and times it
// against `find` on the same tree; also measures how long the window waits
// between two turns of its event loop during the walk.
#include "gui/FileList.h"
#include "support/TestWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int folders = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 2000;
    const int filesPerFolder = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 10;
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("tree"));
    // 2,000 folders three levels deep, 10 files each.
    for (int i = 0; i < folders; ++i) {
        const QString folder = root + QStringLiteral("/a%1/b%2/c%3").arg(i % 10).arg(i % 100).arg(i);
        QDir().mkpath(folder);
        for (int f = 0; f < filesPerFolder; ++f) {
            QFile file(folder + QStringLiteral("/take %1.wav").arg(f));
            file.open(QIODevice::WriteOnly);
        }
    }

    // Best of three for both, so that neither pays for a cold cache.
    constexpr int Rounds = 3;
    QElapsedTimer timer;
    double findSeconds = 1e9;
    int found = 0;
    for (int round = 0; round < Rounds; ++round) {
        QProcess find;
        timer.start();
        find.start(QStringLiteral("find"), {root, QStringLiteral("-type"), QStringLiteral("f"), QStringLiteral("-iname"),
                                            QStringLiteral("*.wav")});
        find.waitForFinished(-1);
        findSeconds = std::min(findSeconds, timer.nsecsElapsed() / 1e9);
        found = find.readAllStandardOutput().count('\n');
    }

    TestWindow t;
    for (int round = 0; round < Rounds; ++round) {
        t.dialogs.textAnswers.enqueue(QStringLiteral("wav"));
        t.dialogs.folderAnswers.enqueue(root);
    }
    Form1 &form = t.load();
    form.show();
    QApplication::processEvents();

    // The longest gap between two turns of the event loop while the walk runs.
    qint64 longestGapNs = 0;
    QElapsedTimer gap;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (gap.isValid())
            longestGapNs = std::max(longestGapNs, gap.nsecsElapsed());
        gap.restart();
    });
    tick.start(0);
    double walkSeconds = 1e9;
    for (int round = 0; round < Rounds; ++round) {
        form.fileList->clear();
        QApplication::processEvents();
        gap.invalidate();
        timer.restart();
        form.onAddFolderClicked();
        walkSeconds = std::min(walkSeconds, timer.nsecsElapsed() / 1e9);
        longestGapNs = std::max(longestGapNs, gap.nsecsElapsed()); // up to the handler's end
    }
    tick.stop();

    std::printf("files %d in %d folders (find saw %d)\n", RowCount(form.fileList), folders, found);
    std::printf("add_all_seconds %.3f\nfind_seconds %.3f\nlongest_event_gap_ms %.1f\n", walkSeconds, findSeconds,
                longestGapNs / 1e6);
    std::printf("ratio %.3f\n", walkSeconds / findSeconds);
    return RowCount(form.fileList) == found ? 0 : 1;
}
