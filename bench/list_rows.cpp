// SPDX-License-Identifier: GPL-3.0-or-later
// Appends many rows to the file list and times it, with the list shown;
// then removes them all ("Clear List", and Ctrl+A with Delete) and puts them
// back (Ctrl+Z), timing each.
#include "gui/FileList.h"
#include "support/TestWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <cstdio>
#include <functional>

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

    // Every row out and back, twice: one removal of all, one of all but one.
    const auto timed = [&](const char *name, const std::function<void()> &action) {
        timer.restart();
        action();
        QApplication::processEvents();
        std::printf("%s_ms %lld\n", name, static_cast<long long>(timer.elapsed()));
    };
    bool whole = RowCount(form.fileList) == rows;
    timed("clear_list", [&] { form.clearListButton->click(); });
    whole = whole && RowCount(form.fileList) == 0;
    timed("undo_clear", [&] { QTest::keyClick(form.fileList, Qt::Key_Z, Qt::ControlModifier); });
    whole = whole && RowCount(form.fileList) == rows;
    form.fileList->selectAll();
    form.fileList->topLevelItem(rows / 2)->setSelected(false);
    timed("delete_all_but_one", [&] { QTest::keyClick(form.fileList, Qt::Key_Delete); });
    whole = whole && RowCount(form.fileList) == 1;
    timed("undo_delete", [&] { QTest::keyClick(form.fileList, Qt::Key_Z, Qt::ControlModifier); });
    whole = whole && RowCount(form.fileList) == rows;
    return whole ? 0 : 1;
}
