// SPDX-License-Identifier: GPL-3.0-or-later
// Appends many rows to the file list and times it, with the list shown.
#include "gui/FileList.h"
#include "support/TestWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTreeWidget>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int rows = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    TestWindow t;
    Form1 &form = t.load();
    form.show();
    QApplication::processEvents();

    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rows; ++i)
        AddFileRow(form.fileList, QStringLiteral("/home/user/Music/album %1/track %2.wav").arg(i / 20).arg(i));
    const qint64 appendMs = timer.elapsed();
    QApplication::processEvents();
    const qint64 shownMs = timer.elapsed();

    // One event-loop round with the full list: how long the window waits.
    timer.restart();
    form.fileList->scrollToBottom();
    form.fileList->repaint();
    QApplication::processEvents();
    const qint64 repaintMs = timer.elapsed();

    std::printf("rows %d\nappend_ms %lld\nappend_and_layout_ms %lld\nscroll_repaint_ms %lld\n", rows,
                static_cast<long long>(appendMs), static_cast<long long>(shownMs), static_cast<long long>(repaintMs));
    return RowCount(form.fileList) == rows ? 0 : 1;
}
