// SPDX-License-Identifier: GPL-3.0-or-later
// Walks trees of files (10 per folder, three levels deep) through "Add All WAV
// File(s) In Folder" and against `find` on the same tree, one after the other
// in every round. Prints for every tree size the medians of both, their ratio
// and the longest wait between two turns of the window's event loop; the last
// line is "ratio <add all / find>", the largest ratio of all the sizes.
// --ending=flac names the files with another ending; --answer=* types
// another answer to the extension prompt ("*": every audio file).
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
#include <vector>

namespace {
constexpr int FilesPerFolder = 10;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

QString makeTree(const QString &root, int files, const QString &ending)
{
    const int folders = (files + FilesPerFolder - 1) / FilesPerFolder;
    for (int i = 0; i < folders; ++i) {
        const QString folder = root + QStringLiteral("/a%1/b%2/c%3").arg(i % 10).arg(i % 100).arg(i);
        QDir().mkpath(folder);
        for (int f = 0; f < FilesPerFolder && i * FilesPerFolder + f < files; ++f) {
            QFile file(folder + QStringLiteral("/take %1.").arg(f) + ending);
            file.open(QIODevice::WriteOnly);
        }
    }
    return root;
}

struct Sample {
    double seconds;
    int found;
};

Sample timeFind(const QString &root, const QString &ending)
{
    QElapsedTimer timer;
    QProcess find;
    timer.start();
    find.start(QStringLiteral("find"),
               {root, QStringLiteral("-type"), QStringLiteral("f"), QStringLiteral("-iname"), QStringLiteral("*.") + ending});
    find.waitForFinished(-1);
    const double seconds = timer.nsecsElapsed() / 1e9;
    return {seconds, int(find.readAllStandardOutput().count('\n'))};
}
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    int rounds = 7;
    QString ending = QStringLiteral("wav");
    QString answer = QStringLiteral("wav");
    QList<int> sizes;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg.startsWith(QLatin1String("--rounds=")))
            rounds = std::max(1, arg.mid(9).toInt());
        else if (arg.startsWith(QLatin1String("--ending=")))
            ending = arg.mid(9);
        else if (arg.startsWith(QLatin1String("--answer=")))
            answer = arg.mid(9);
        else
            sizes << arg.toInt();
    }
    if (sizes.isEmpty())
        sizes = {20000, 100000};

    TestWindow t;
    Form1 &form = t.load();
    form.show();
    QApplication::processEvents();

    // The longest gap between two turns of the event loop while a walk runs.
    qint64 longestGapNs = 0;
    QElapsedTimer gap;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (gap.isValid())
            longestGapNs = std::max(longestGapNs, gap.nsecsElapsed());
        gap.restart();
    });

    auto timeAddAll = [&](const QString &root) {
        form.fileList->clear();
        QApplication::processEvents();
        t.dialogs.textAnswers.enqueue(answer);
        t.dialogs.folderAnswers.enqueue(root);
        tick.start(0);
        gap.invalidate();
        QElapsedTimer timer;
        timer.start();
        form.onAddFolderClicked();
        const double seconds = timer.nsecsElapsed() / 1e9;
        longestGapNs = std::max(longestGapNs, gap.nsecsElapsed()); // up to the handler's end
        tick.stop();
        return Sample{seconds, RowCount(form.fileList)};
    };

    bool allFound = true;
    double worstRatio = 0;
    for (const int size : sizes) {
        QTemporaryDir dir;
        const QString root = makeTree(dir.filePath(QStringLiteral("tree")), size, ending);
        std::vector<double> addAll, find;
        int rows = 0, found = 0;
        longestGapNs = 0;
        // Alternating which goes first, so that neither always meets a warmer cache.
        for (int round = 0; round < rounds; ++round) {
            for (int turn = 0; turn < 2; ++turn) {
                if ((round + turn) % 2 == 0) {
                    const Sample s = timeFind(root, ending);
                    find.push_back(s.seconds);
                    found = s.found;
                } else {
                    const Sample s = timeAddAll(root);
                    addAll.push_back(s.seconds);
                    rows = s.found;
                }
            }
        }
        const double ratio = median(addAll) / median(find);
        worstRatio = std::max(worstRatio, ratio);
        allFound = allFound && rows == found && rows == size;
        std::printf("files %d in %d folders (list %d, find %d), %d rounds\n", size,
                    (size + FilesPerFolder - 1) / FilesPerFolder, rows, found, rounds);
        std::printf("  add_all_median_seconds %.3f  find_median_seconds %.3f  ratio %.2f  longest_event_gap_ms %.1f\n",
                    median(addAll), median(find), ratio, longestGapNs / 1e6);
        std::fflush(stdout);
    }
    std::printf("ratio %.3f\n", worstRatio);
    return allFound ? 0 : 1;
}
