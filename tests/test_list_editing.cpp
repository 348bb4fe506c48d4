// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/FileList.h"
#include "support/ConvertFixture.h"
#include "support/TestWindow.h"
#include "support/WavWriter.h"

#include <QImage>
#include <QImageWriter>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>
#include <QtTest>

namespace {

// The selected row counted from 1, 0 for none.
int selectedRow(const Form1 &form)
{
    // Only the first item that selectedItems returns is used, so with several rows selected the
    // result names just one of them.
    const QList<QTreeWidgetItem *> selected = form.fileList->selectedItems();
    // indexOfTopLevelItem counts from 0, so adding 1 gives the 1-based row the tests use: the
    // third row has index 2 and gives 3.
    return selected.isEmpty() ? 0 : form.fileList->indexOfTopLevelItem(selected.first()) + 1;
}

QTreeWidgetItem *item(const Form1 &form, int row)
{
    // Rows are counted from 1 here, so the index passed to Qt is one less. Row 0, or a row past
    // the end, gives Qt's null item.
    return form.fileList->topLevelItem(row - 1);
}

QPoint centreOf(const Form1 &form, int row)
{
    // visualItemRect is in viewport coordinates, which is what the QTest mouse calls on the
    // viewport expect. Call this again after any scroll or swap, because the point moves with the
    // view.
    return form.fileList->visualItemRect(item(form, row)).center();
}

bool fullyVisible(const Form1 &form, int row)
{
    // A row that is cut off by either edge of the viewport counts as not visible. autoScroll uses
    // this to show that a neighbour row is hidden before a drag and shown after it.
    return form.fileList->viewport()->rect().contains(form.fileList->visualItemRect(item(form, row)));
}

// QTest moves the pointer without an event when no button is held.
void moveTo(Form1 &form, QPoint position, Qt::MouseButtons buttons = Qt::LeftButton)
{
    // The position is taken in viewport coordinates and mapped to global for the event. The
    // default held button makes the move look like a drag after pressOn. Passing Qt::NoButton
    // makes it a plain hover.
    QWidget *viewport = form.fileList->viewport();
    // A move event carries no button of its own (Qt::NoButton); the held buttons go in the buttons
    // argument.
    QMouseEvent move(QEvent::MouseMove, position, viewport->mapToGlobal(position), Qt::NoButton, buttons,
                     Qt::NoModifier);
    // sendEvent delivers the move at once, so the list has handled it before the helper returns
    // and the caller can check rows straight away.
    QApplication::sendEvent(viewport, &move);
}

void pressOn(Form1 &form, int row)
{
    // This only presses; a following moveTo and releaseOn make a drag that starts on this row.
    QTest::mousePress(form.fileList->viewport(), Qt::LeftButton, {}, centreOf(form, row));
}

void releaseOn(Form1 &form, int row)
{
    QTest::mouseRelease(form.fileList->viewport(), Qt::LeftButton, {}, centreOf(form, row));
}

void clickOn(Form1 &form, int row)
{
    // A full click on the row, which selects it and makes it the row a later press below the rows
    // drags.
    QTest::mouseClick(form.fileList->viewport(), Qt::LeftButton, {}, centreOf(form, row));
}

// A user's three ways to remove rows: Delete and a double-click on the first
// row, then "Clear List".
void tryToRemoveRows(Form1 &form)
{
    // The position is taken once, so all three attempts aim at the first row even if the list
    // changed in between. Callers compare the rows before and after, so each step must leave them
    // as they were while removals are held off.
    QWidget *viewport = form.fileList->viewport();
    const QPoint at = centreOf(form, 1);
    // The click selects row 1 first, so the Delete key has a selected row to act on.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    QTest::keyClick(form.fileList, Qt::Key_Delete);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
    // The release ends the double-click gesture the way a real mouse button coming up would.
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
    QTest::mouseClick(form.clearListButton, Qt::LeftButton);
}

void writeIcon(const QString &path, int size)
{
    // An opaque square of the given size. dragPointerFromProgramFolder compares the resulting
    // pointer's pixmap size with it.
    QImage picture(size, size, QImage::Format_ARGB32);
    picture.fill(QColor(200, 40, 40));
    // QVERIFY returns from this helper only, so the failure is recorded but the calling test goes
    // on running.
    QVERIFY(picture.save(path, "ico"));
}

}

// A loaded, shown window whose list holds the given rows.
struct ListWindow {
    // Members are built in declaration order, so t exists before form is bound to what t.load()
    // returns and before dialogs refers into t.
    TestWindow t;
    Form1 &form;
    // The scripted dialogs of the window: tests queue answers in them and check shown to prove
    // that no dialog appeared.
    ScriptedDialogs &dialogs = t.dialogs;

    // The rows are added before show, so the first layout already holds them.
    explicit ListWindow(const QStringList &paths) : form(t.load())
    {
        for (const QString &path : paths)
            AddFileRow(form.fileList, path);
        form.show();
        // The window must be exposed before row rectangles and mouse positions mean anything. A
        // window that is not exposed only gives a warning, and the test goes on.
        if (!QTest::qWaitForWindowExposed(&form))
            qWarning("window not exposed");
    }

    // The tests write the drag pointer picture to this path in the program folder. The list reads
    // it at each press.
    QString dragIcon() const { return t.programFolder + QStringLiteral("/drag.ico"); }
};

// These paths are never opened. They serve the tests that only move or remove rows.
const QStringList FiveRows{"/m/a.wav", "/m/b.wav", "/m/c.wav", "/m/d.wav", "/m/e.wav"};

class TestListEditing : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The list turns off Qt's built-in row drag and editing and does its own dragging; mouse
    // tracking is on for both the list and its viewport.
    void qtNeitherDragsNorEditsRows()
    {
        ListWindow w(FiveRows);
        QTreeWidget *list = w.form.fileList;
        QVERIFY(!list->dragEnabled());
        QCOMPARE(list->editTriggers(), QAbstractItemView::NoEditTriggers);
        QVERIFY(list->hasMouseTracking());
        QVERIFY(list->viewport()->hasMouseTracking());
        // A row click keeps Qt's row drag off, whoever switched it on, and drops on.
        list->setDragDropMode(QAbstractItemView::DragDrop);
        clickOn(w.form, 2);
        QVERIFY(!list->dragEnabled());
        QVERIFY(list->acceptDrops());
    }

    void deleteOnEmptyList()
    {
        // With no rows, Delete must neither remove anything nor raise a dialog.
        ListWindow w({});
        QTest::keyClick(w.form.fileList, Qt::Key_Delete);
        QCOMPARE(RowCount(w.form.fileList), 0);
        QVERIFY(w.dialogs.shown.isEmpty());
    }

    void deleteRemovesSelectedRow_data()
    {
        // Delete removes the selected row whatever modifier is held with it.
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::newRow("plain") << Qt::KeyboardModifiers();
        QTest::newRow("shift") << Qt::KeyboardModifiers(Qt::ShiftModifier);
        QTest::newRow("ctrl") << Qt::KeyboardModifiers(Qt::ControlModifier);
        QTest::newRow("alt") << Qt::KeyboardModifiers(Qt::AltModifier);
    }

    void deleteRemovesSelectedRow()
    {
        QFETCH(Qt::KeyboardModifiers, modifiers);
        ListWindow w(FiveRows);
        // The click selects row 3, "/m/c.wav".
        clickOn(w.form, 3);
        QCOMPARE(selectedRow(w.form), 3);
        QTest::keyClick(w.form.fileList, Qt::Key_Delete, modifiers);
        QCOMPARE(Rows(w.form), (QStringList{"/m/a.wav", "/m/b.wav", "/m/d.wav", "/m/e.wav"}));
        // The rows below the removed one move up by one: "/m/d.wav" is now row 3.
        QCOMPARE(RowText(w.form.fileList, 3), QStringLiteral("/m/d.wav"));
    }

    void otherKeysRemoveNothing()
    {
        ListWindow w(FiveRows);
        clickOn(w.form, 1);
        // Backspace and a letter key are not removal keys.
        QTest::keyClick(w.form.fileList, Qt::Key_Backspace);
        QTest::keyClick(w.form.fileList, Qt::Key_X);
        QCOMPARE(Rows(w.form), FiveRows);
        // Qt's own keys still work.
        QTest::keyClick(w.form.fileList, Qt::Key_Down);
        QCOMPARE(selectedRow(w.form), 2);
        // Down moved the selection to row 2, so Delete acts on the row the keyboard picked and
        // removes "/m/b.wav".
        QTest::keyClick(w.form.fileList, Qt::Key_Delete);
        QCOMPARE(Rows(w.form), (QStringList{"/m/a.wav", "/m/c.wav", "/m/d.wav", "/m/e.wav"}));
    }

    void deleteWithoutSelection()
    {
        ListWindow w(FiveRows);
        // Straight after loading no row is selected, so Delete has nothing to act on.
        QCOMPARE(selectedRow(w.form), 0);
        QTest::keyClick(w.form.fileList, Qt::Key_Delete);
        QCOMPARE(Rows(w.form), FiveRows);
    }

    void doubleClickRemovesSelectedRow()
    {
        ListWindow w(FiveRows);
        QWidget *viewport = w.form.fileList->viewport();
        const QPoint at = centreOf(w.form, 2);
        // The single click selects row 2 before the double-click on the same point removes it.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
        // "/m/c.wav" now sits under the same point.
        QCOMPARE(Rows(w.form), (QStringList{"/m/a.wav", "/m/c.wav", "/m/d.wav", "/m/e.wav"}));

        // Double-clicking the row that took its place removes that one.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
        QCOMPARE(Rows(w.form), (QStringList{"/m/a.wav", "/m/d.wav", "/m/e.wav"}));
        // No removal asks the user to confirm.
        QVERIFY(w.dialogs.shown.isEmpty());
    }

    // Several rows go at once and come back with Ctrl+Z where they were;
    // after a removal nothing is selected, so a second Delete takes nothing;
    // "Clear List" and a double-click are undone the same way.
    void severalRowsRemovedAndPutBack()
    {
        ListWindow w(FiveRows);
        QTreeWidget *list = w.form.fileList;
        clickOn(w.form, 2);
        // Ctrl+click adds row 4 to the selection, so "/m/b.wav" and "/m/d.wav" are removed
        // together.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, centreOf(w.form, 4));
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(Rows(w.form), (QStringList{"/m/a.wav", "/m/c.wav", "/m/e.wav"}));
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(Rows(w.form).size(), 3);
        // Ctrl+Z puts both rows back at their old places, rows 2 and 4.
        QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(Rows(w.form), FiveRows);

        // Ctrl+A selects every row, so Delete empties the list, and one Ctrl+Z brings all five
        // back.
        QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(RowCount(list), 0);
        QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(Rows(w.form), FiveRows);

        QTest::mouseClick(w.form.clearListButton, Qt::LeftButton);
        QCOMPARE(RowCount(list), 0);
        // Adding a row is not a removal, so the cleared rows are still the ones to undo.
        AddFileRow(list, QStringLiteral("/m/new.wav"));
        QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
        // The cleared rows come back in front of the row added after the clear.
        QCOMPARE(Rows(w.form), FiveRows + QStringList{"/m/new.wav"});

        const QPoint at = centreOf(w.form, 3);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
        // The double-click on row 3 removed "/m/c.wav" from the six rows.
        QCOMPARE(Rows(w.form).size(), 5);
        QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(Rows(w.form), FiveRows + QStringList{"/m/new.wav"});
        // Only the last removal comes back, once.
        QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
        // The second Ctrl+Z has nothing left to bring back, so there are 6 rows, not more.
        QCOMPARE(Rows(w.form).size(), 6);
        QVERIFY(w.dialogs.shown.isEmpty());
    }

    // Enter presses the button that has the focus, as Space does.
    void enterPressesFocusedButton_data()
    {
        // The key is stored as an int column and cast back to Qt::Key after QFETCH.
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter on the keypad") << int(Qt::Key_Enter);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }
    void enterPressesFocusedButton()
    {
        QFETCH(int, key);
        ListWindow w(FiveRows);
        // With the Clear List button focused, each key must press it, which empties the list.
        w.form.clearListButton->setFocus();
        QTest::keyClick(w.form.clearListButton, Qt::Key(key));
        QCOMPARE(RowCount(w.form.fileList), 0);
    }

    void busyWindowKeepsRows()
    {
        ListWindow w(FiveRows);
        // The hourglass pointer makes the window busy. While busy, the row is still selected, but
        // Delete, a double-click and Clear List all leave the rows alone.
        w.form.setMousePointer(Pointer::Hourglass);
        QWidget *viewport = w.form.fileList->viewport();
        const QPoint at = centreOf(w.form, 2);
        QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
        QCOMPARE(selectedRow(w.form), 2);
        QTest::keyClick(w.form.fileList, Qt::Key_Delete);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
        QTest::mouseClick(w.form.clearListButton, Qt::LeftButton);
        QCOMPARE(Rows(w.form), FiveRows);
        // Ignoring the removals does not reset the busy pointer.
        QCOMPARE(w.form.mousePointer(), int(Pointer::Hourglass));

        w.form.setMousePointer(Pointer::Default);
        // Row 2 is still selected from the busy phase, so Delete now removes it.
        QTest::keyClick(w.form.fileList, Qt::Key_Delete);
        QCOMPARE(RowCount(w.form.fileList), 4);
        QTest::mouseClick(w.form.clearListButton, Qt::LeftButton);
        QCOMPARE(RowCount(w.form.fileList), 0);
    }

    // A run and an "Add All" walk each keep the list as it is until their
    // own end, whichever of them ends first; once both have ended, rows can
    // be removed again.
    void listKeptUntilRunAndWalkHaveEnded_data()
    {
        // The two rows choose which of the two ends first: the conversion run or the folder walk.
        QTest::addColumn<bool>("runEndsFirst");
        QTest::newRow("run ends during the walk") << true;
        QTest::newRow("walk ends during the run") << false;
    }

    void listKeptUntilRunAndWalkHaveEnded()
    {
        QFETCH(bool, runEndsFirst);
        PrivateTemp temp;
        QTemporaryDir files;
        const QString tree = files.filePath(QStringLiteral("tree"));
        // 40 folders of 25 files each make 1000 files. Two-digit zero-padded names (d00 to d39,
        // f00 to f24) keep them in order as text.
        for (int folder = 0; folder < 40; ++folder)
            for (int file = 0; file < 25; ++file)
                WriteTestFile(tree + QStringLiteral("/d%1/f%2.wav")
                                         .arg(folder, 2, 10, QLatin1Char('0'))
                                         .arg(file, 2, 10, QLatin1Char('0')));
        const QString song = files.filePath(QStringLiteral("song.wav"));
        // The last field differs between the two cases: the smaller value goes with the case where
        // the run ends first.
        QVERIFY(WriteWav(song, {44100, 2, 16, false, false, runEndsFirst ? 0.5 : 15.0}));
        const QString out = files.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        ListWindow w({song});
        w.form.outputFolderBox->setText(out);
        // Queued answers the scripted dialogs hand out in turn, one text and one folder, when the
        // run and the walk ask for them.
        w.dialogs.textAnswers.enqueue(QStringLiteral("wav"));
        w.dialogs.folderAnswers.enqueue(tree);
        QEventLoop runEnd;
        // runEnd returns once the conversion reports that it has finished.
        connect(&w.form, &Form1::conversionFinished, &runEnd, &QEventLoop::quit);
        // The five-minute timer also quits runEnd, so a run that never finishes cannot hang the
        // test.
        QTimer::singleShot(300000, &runEnd, &QEventLoop::quit);

        QStringList rowsBeforeRemovals, rowsAfterRemovals; // while one of the two still goes on
        if (runEndsFirst) {
            // The click starts the run and returns while it is still converting.
            w.form.startButton->click();
            QVERIFY(w.form.isConverting());
            // At the walk's first turn of events the run ends; the walk goes on.
            QTimer::singleShot(0, &w.form, [&] {
                // If the run is still going, wait for it inside the walk, so the removals are
                // tried after the run has ended but before the walk ends.
                if (w.form.isConverting())
                    runEnd.exec();
                rowsBeforeRemovals = Rows(w.form);
                tryToRemoveRows(w.form);
                rowsAfterRemovals = Rows(w.form);
            });
            w.form.addFolderButton->click();
            // When the click returns, the walk is over, and the run ended inside it.
            QVERIFY(!w.form.isConverting());
        } else {
            // The run starts at the walk's first turn of events and goes on after it.
            QTimer::singleShot(0, &w.form, [&] { w.form.startButton->click(); });
            w.form.addFolderButton->click();
            // The walk has returned, but the run it started is still going.
            QVERIFY(w.form.isConverting());
            rowsBeforeRemovals = Rows(w.form);
            tryToRemoveRows(w.form);
            rowsAfterRemovals = Rows(w.form);
            // Wait for the run to end after the removal attempts.
            runEnd.exec();
            QVERIFY(!w.form.isConverting());
        }
        // The removal attempts changed nothing while either one was still running.
        QCOMPARE(rowsAfterRemovals, rowsBeforeRemovals);
        QVERIFY(!rowsBeforeRemovals.isEmpty());
        QCOMPARE(w.dialogs.messages().value(0).text, QStringLiteral("Done."));
        // The song plus the 1000 walked files make 1001 rows.
        QCOMPARE(RowCount(w.form.fileList), 1001);
        // Once both have ended, the pointer is back to the default one.
        QCOMPARE(w.form.mousePointer(), int(Pointer::Default));

        QWidget *viewport = w.form.fileList->viewport();
        // Row 2 is the first walked file, ".../d00/f00.wav", which lies right after the song.
        const QPoint at = centreOf(w.form, 2);
        QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
        QCOMPARE(RowCount(w.form.fileList), 1000);
        // Removing it brings ".../d00/f01.wav" up to row 2, showing that the walk added the files
        // in name order.
        QCOMPARE(RowText(w.form.fileList, 2), tree + QStringLiteral("/d00/f01.wav"));
        QTest::mouseClick(w.form.clearListButton, Qt::LeftButton);
        QCOMPARE(RowCount(w.form.fileList), 0);
    }

    void clearListRemovesAllRows()
    {
        ListWindow w(FiveRows);
        clickOn(w.form, 4);
        QTest::mouseClick(w.form.clearListButton, Qt::LeftButton);
        // Clear List removes the rows but keeps the single header column and its text.
        QCOMPARE(RowCount(w.form.fileList), 0);
        QCOMPARE(w.form.fileList->columnCount(), 1);
        QCOMPARE(w.form.fileList->headerItem()->text(0), QStringLiteral(" WAV File(s)"));
        QVERIFY(w.dialogs.shown.isEmpty());

        // An empty list stays empty.
        QTest::mouseClick(w.form.clearListButton, Qt::LeftButton);
        QTest::keyClick(w.form.fileList, Qt::Key_Delete);
        QCOMPARE(RowCount(w.form.fileList), 0);
        QVERIFY(w.dialogs.shown.isEmpty());
    }

    void dragOneRowAtATime()
    {
        ListWindow w({"A", "B", "C", "D", "E"});
        pressOn(w.form, 1);
        // The swap happens during the move, not on release: A trades places with B at once, and
        // the selection follows A.
        moveTo(w.form, centreOf(w.form, 2));
        QCOMPARE(Rows(w.form), (QStringList{"B", "A", "C", "D", "E"}));
        QCOMPARE(selectedRow(w.form), 2);
        moveTo(w.form, centreOf(w.form, 3));
        moveTo(w.form, centreOf(w.form, 4));
        releaseOn(w.form, 4);
        // Each move over the next row swaps again: over row 3 the order is B C A D E, and over row
        // 4 it is B C D A E.
        QCOMPARE(Rows(w.form), (QStringList{"B", "C", "D", "A", "E"}));
        QCOMPARE(selectedRow(w.form), 4);
        // The current item follows the dragged row as well as the selection.
        QCOMPARE(w.form.fileList->currentItem(), item(w.form, 4));
    }

    void dragJumpingRows()
    {
        ListWindow w({"A", "B", "C", "D", "E"});
        pressOn(w.form, 1);
        // Jumping from row 1 straight to row 4 swaps A with D only. B and C keep their places, so
        // a drag swaps rows rather than inserting.
        moveTo(w.form, centreOf(w.form, 4));
        releaseOn(w.form, 4);
        QCOMPARE(Rows(w.form), (QStringList{"D", "B", "C", "A", "E"}));
        QCOMPARE(selectedRow(w.form), 4);
    }

    void dragOverItselfChangesNothing()
    {
        ListWindow w({"A", "B", "C", "D", "E"});
        pressOn(w.form, 2);
        const QRect second = w.form.fileList->visualItemRect(item(w.form, 2));
        // The 4 and 2 pixel insets keep both points inside row 2's own rectangle, so the pointer
        // never leaves the row being dragged.
        moveTo(w.form, second.topLeft() + QPoint(4, 2));
        moveTo(w.form, second.bottomRight() - QPoint(4, 2));
        releaseOn(w.form, 2);
        QCOMPARE(Rows(w.form), (QStringList{"A", "B", "C", "D", "E"}));
        QCOMPARE(selectedRow(w.form), 2);
    }

    // Rows of the same text never swap; the letter case counts.
    void rowsComparedByText()
    {
        // Rows 1 and 3 have the same text; row 2 differs only in letter case.
        ListWindow w({"/m/a.wav", "/m/A.wav", "/m/a.wav"});
        pressOn(w.form, 1);
        moveTo(w.form, centreOf(w.form, 3));
        // Over row 3 the texts match, so nothing swaps and the selection stays on row 1.
        QCOMPARE(Rows(w.form), (QStringList{"/m/a.wav", "/m/A.wav", "/m/a.wav"}));
        QCOMPARE(selectedRow(w.form), 1);
        moveTo(w.form, centreOf(w.form, 2));
        releaseOn(w.form, 2);
        // "/m/a.wav" and "/m/A.wav" count as different, so this move swaps them.
        QCOMPARE(Rows(w.form), (QStringList{"/m/A.wav", "/m/a.wav", "/m/a.wav"}));
        QCOMPARE(selectedRow(w.form), 2);
    }

    void noDragAfterButtonUp()
    {
        ListWindow w({"A", "B", "C", "D", "E"});
        pressOn(w.form, 1);
        moveTo(w.form, centreOf(w.form, 2));
        releaseOn(w.form, 2);
        QCOMPARE(Rows(w.form), (QStringList{"B", "A", "C", "D", "E"}));

        // After the release, neither a hover nor a move with the button held from outside the list
        // drags anything.
        moveTo(w.form, centreOf(w.form, 4), Qt::NoButton);
        moveTo(w.form, centreOf(w.form, 5), Qt::LeftButton); // a button held elsewhere
        QCOMPARE(Rows(w.form), (QStringList{"B", "A", "C", "D", "E"}));

        // A press below the rows picks no row: the last clicked one is dragged.
        const QPoint belowRows = w.form.fileList->visualItemRect(item(w.form, 5)).bottomLeft() + QPoint(10, 12);
        // A point 12 pixels below the last row is meant to hit no row; itemAt confirms this before
        // the press.
        QVERIFY(!w.form.fileList->itemAt(belowRows));
        QTest::mousePress(w.form.fileList->viewport(), Qt::LeftButton, {}, belowRows);
        moveTo(w.form, centreOf(w.form, 4));
        QTest::mouseRelease(w.form.fileList->viewport(), Qt::LeftButton, {}, centreOf(w.form, 4));
        // The last clicked row is A, now at row 2, so moving over row 4 swaps A with D.
        QCOMPARE(Rows(w.form), (QStringList{"B", "D", "C", "A", "E"}));
    }

    void removedDraggedRowIsNotDragged()
    {
        ListWindow w({"A", "B", "C"});
        clickOn(w.form, 2);
        // B, the last clicked row, is removed, so a later press below the rows has no row to drag.
        QTest::keyClick(w.form.fileList, Qt::Key_Delete);
        QCOMPARE(Rows(w.form), (QStringList{"A", "C"}));
        const QPoint belowRows = w.form.fileList->visualItemRect(item(w.form, 2)).bottomLeft() + QPoint(10, 12);
        QTest::mousePress(w.form.fileList->viewport(), Qt::LeftButton, {}, belowRows);
        moveTo(w.form, centreOf(w.form, 1));
        moveTo(w.form, centreOf(w.form, 2));
        QTest::mouseRelease(w.form.fileList->viewport(), Qt::LeftButton, {}, centreOf(w.form, 2));
        // Moves over both remaining rows leave them as they were.
        QCOMPARE(Rows(w.form), (QStringList{"A", "C"}));
    }

    void dragWhileBusy()
    {
        ListWindow w({"A", "B", "C"});
        w.form.setMousePointer(Pointer::Hourglass);
        pressOn(w.form, 1);
        moveTo(w.form, centreOf(w.form, 3));
        releaseOn(w.form, 3);
        // Unlike removal, dragging still works while busy: A swaps with C.
        QCOMPARE(Rows(w.form), (QStringList{"C", "B", "A"}));
        // The drag does not reset the busy pointer.
        QCOMPARE(w.form.mousePointer(), int(Pointer::Hourglass));
    }

    void autoScroll_data()
    {
        // third names the third of the viewport that the hovered row lies in. windowAt puts the
        // window high or low on the screen, so the same drag is checked with the window in
        // different places.
        QTest::addColumn<QString>("third");
        QTest::addColumn<QPoint>("windowAt");
        QTest::newRow("upper") << "upper" << QPoint(20, 20);
        QTest::newRow("middle") << "middle" << QPoint(20, 20);
        QTest::newRow("lower") << "lower" << QPoint(20, 20);
        QTest::newRow("upper, window low") << "upper" << QPoint(250, 380);
        QTest::newRow("lower, window low") << "lower" << QPoint(250, 380);
    }

    void autoScroll()
    {
        QFETCH(QString, third);
        QFETCH(QPoint, windowAt);
        QStringList paths;
        for (int i = 1; i <= 60; ++i)
            paths << QStringLiteral("/m/track %1.wav").arg(i);
        ListWindow w(paths);
        w.form.move(windowAt);
        QTRY_COMPARE(w.form.pos(), windowAt);
        QTreeWidget *list = w.form.fileList;
        // Centring row 30 of 60 leaves the scroll bar strictly between its ends, so the list can
        // scroll both up and down.
        list->scrollToItem(item(w.form, 30), QAbstractItemView::PositionAtCenter);
        QScrollBar *scroll = list->verticalScrollBar();
        QVERIFY(scroll->value() > scroll->minimum() && scroll->value() < scroll->maximum());

        const int height = list->viewport()->height();
        QList<int> visible;
        for (int row = 1; row <= 60; ++row)
            if (fullyVisible(w.form, row))
                visible << row;
        // At least five fully visible rows leave room for a hovered row, a dragged row and a
        // middle third.
        QVERIFY(visible.size() >= 5);
        auto thirdOf = [&](int row) {
            // The row's centre is compared with thirds of the viewport height. With a height of
            // 300, y = 90 gives 270 < 300 (upper), y = 210 gives 630 >= 600 (lower), and y = 150
            // falls between (middle).
            const int y = centreOf(w.form, row).y();
            return y * 3 < height ? QStringLiteral("upper")
                                  : y * 3 >= height * 2 ? QStringLiteral("lower") : QStringLiteral("middle");
        };

        int hovered = 0;
        int neighbour = 0;
        if (third == QLatin1String("upper")) {
            // In the upper case the hovered row is the topmost fully visible one, so the row above
            // it is cut off or hidden.
            hovered = visible.first();
            neighbour = hovered - 1;
        } else if (third == QLatin1String("lower")) {
            hovered = visible.last();
            neighbour = hovered + 1;
        } else {
            // In the middle case the last fully visible row whose centre is in the middle third is
            // used. If there is none, hovered stays 0 and the check below fails.
            for (int row : visible)
                if (thirdOf(row) == QLatin1String("middle"))
                    hovered = row;
        }
        QVERIFY(hovered > 0);
        QCOMPARE(thirdOf(hovered), third);
        if (neighbour > 0)
            QVERIFY(!fullyVisible(w.form, neighbour));

        // Drag the row beside the hovered one, from inside the list.
        const int dragged = third == QLatin1String("lower") ? hovered - 1 : hovered + 1;
        QVERIFY(fullyVisible(w.form, dragged));
        const QString draggedText = RowText(list, dragged);
        const int before = scroll->value();
        pressOn(w.form, dragged);
        // The press alone must not scroll.
        QCOMPARE(scroll->value(), before);
        moveTo(w.form, centreOf(w.form, hovered));
        // The move swapped the rows, so the hovered row now holds the dragged text.
        QCOMPARE(RowText(list, hovered), draggedText);

        if (neighbour > 0) {
            // In an upper or lower third the list scrolls until both the hovered row and its
            // hidden neighbour are fully shown.
            QVERIFY(fullyVisible(w.form, neighbour));
            QVERIFY(fullyVisible(w.form, hovered));
            QVERIFY(scroll->value() != before);
        } else {
            QCOMPARE(scroll->value(), before);
        }
        // The centre is worked out again here because the view may have scrolled.
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, centreOf(w.form, hovered));
    }

    // In a list two and a half rows high the row below the middle one is cut off.
    void middleThirdNeverScrolls()
    {
        ListWindow w({"A", "B", "C", "D", "E"});
        QTreeWidget *list = w.form.fileList;
        const int rowHeight = list->visualItemRect(item(w.form, 1)).height();
        // The fixed height is the list's frame plus two and a half rows of viewport. With 20-pixel
        // rows the viewport is 50 pixels high; with 21-pixel rows integer division gives 52.
        list->setFixedHeight(list->height() - list->viewport()->height() + rowHeight * 5 / 2);
        QCOMPARE(list->viewport()->height(), rowHeight * 5 / 2);
        const int y = centreOf(w.form, 2).y();
        // With 20-pixel rows, row 2's centre is at y = 30, and 90 lies between 50 and 100, so row
        // 2 is in the middle third while row 3 (40 to 60) is cut off.
        QVERIFY(y * 3 >= list->viewport()->height() && y * 3 < list->viewport()->height() * 2);
        QVERIFY(!fullyVisible(w.form, 3));
        const int before = list->verticalScrollBar()->value();

        pressOn(w.form, 1);
        moveTo(w.form, centreOf(w.form, 2));
        releaseOn(w.form, 2);
        QCOMPARE(Rows(w.form), (QStringList{"B", "A", "C", "D", "E"}));
        // Hovering a middle-third row leaves the scroll where it was, even though row 3 stays
        // hidden.
        QCOMPARE(list->verticalScrollBar()->value(), before);
        QVERIFY(!fullyVisible(w.form, 3));
    }

    void noScrollPastTheEnds()
    {
        ListWindow w({"A", "B", "C", "D", "E"});
        // First row in the upper third, last row in the lower third of a short list.
        pressOn(w.form, 2);
        moveTo(w.form, centreOf(w.form, 1));
        releaseOn(w.form, 1);
        QCOMPARE(Rows(w.form), (QStringList{"B", "A", "C", "D", "E"}));

        QStringList paths;
        for (int i = 1; i <= 30; ++i)
            paths << QStringLiteral("/m/%1.wav").arg(i);
        ListWindow many(paths);
        // At the bottom, row 30 is in the lower third with nothing below it to scroll to.
        many.form.fileList->scrollToBottom();
        QVERIFY(fullyVisible(many.form, 30));
        const int bottom = many.form.fileList->verticalScrollBar()->value();
        pressOn(many.form, 29);
        moveTo(many.form, centreOf(many.form, 30));
        releaseOn(many.form, 30);
        // Row 29's text now sits in row 30, and the scroll value is unchanged.
        QCOMPARE(RowText(many.form.fileList, 30), QStringLiteral("/m/29.wav"));
        QCOMPARE(many.form.fileList->verticalScrollBar()->value(), bottom);
    }

    void dragPointerFromProgramFolder()
    {
        // Without a Qt writer for the ico format the test fails here, before any icon is written.
        QVERIFY(QImageWriter::supportedImageFormats().contains("ico"));
        ListWindow w({"A", "B", "C"});
        QTreeWidget *list = w.form.fileList;
        // The icon is written after the window has loaded, so the picture is read at the press.
        writeIcon(w.dragIcon(), 16);

        pressOn(w.form, 1);
        // The press gives the list a bitmap pointer the size of the icon, while the window keeps
        // its own pointer.
        QCOMPARE(list->cursor().shape(), Qt::BitmapCursor);
        QCOMPARE(list->cursor().pixmap().size(), QSize(16, 16));
        QCOMPARE(w.form.cursor().shape(), Qt::ArrowCursor); // the window's own stays
        releaseOn(w.form, 1);
        // The release puts the list's arrow back.
        QCOMPARE(list->cursor().shape(), Qt::ArrowCursor);

        // Read again at the next click.
        writeIcon(w.dragIcon(), 32);
        pressOn(w.form, 2);
        // The 32-pixel icon written since the last click is the one now shown.
        QCOMPARE(list->cursor().shape(), Qt::BitmapCursor);
        QCOMPARE(list->cursor().pixmap().size(), QSize(32, 32));
        moveTo(w.form, centreOf(w.form, 3));
        // The bitmap pointer stays on through the moves and is removed only on release.
        QCOMPARE(list->cursor().shape(), Qt::BitmapCursor);
        releaseOn(w.form, 3);
        QCOMPARE(list->cursor().shape(), Qt::ArrowCursor);
        // Dragging B onto row 3 swaps it with C.
        QCOMPARE(Rows(w.form), (QStringList{"A", "C", "B"}));
        QVERIFY(w.dialogs.shown.isEmpty());
    }

    void dragWithoutPointerPicture_data()
    {
        // The "missing" row writes no file at all; the other writes bytes that are not an icon.
        QTest::addColumn<QByteArray>("content"); // empty: no file
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("not a picture") << QByteArray("not an icon at all");
    }

    void dragWithoutPointerPicture()
    {
        QFETCH(QByteArray, content);
        ListWindow w({"A", "B", "C"});
        if (!content.isEmpty())
            WriteTestFile(w.dragIcon(), content);
        QTreeWidget *list = w.form.fileList;

        pressOn(w.form, 1);
        // With no usable picture, the press leaves the arrow in place.
        QCOMPARE(list->cursor().shape(), Qt::ArrowCursor);
        // WA_SetCursor is still unset, so no pointer was set on the list at all.
        QVERIFY(!list->testAttribute(Qt::WA_SetCursor));
        moveTo(w.form, centreOf(w.form, 3));
        releaseOn(w.form, 3);
        // The drag itself still works: A swaps with C.
        QCOMPARE(Rows(w.form), (QStringList{"C", "B", "A"}));
        QCOMPARE(list->cursor().shape(), Qt::ArrowCursor);
        // A missing or broken picture raises no dialog.
        QVERIFY(w.dialogs.shown.isEmpty());
    }

    void hoverResetsWindowPointer()
    {
        ListWindow w({"A", "B"});
        w.form.setMousePointer(Pointer::Custom);
        // A hover with no button over a row turns a Custom window pointer back to Default.
        moveTo(w.form, centreOf(w.form, 2), Qt::NoButton);
        QCOMPARE(w.form.mousePointer(), int(Pointer::Default));

        w.form.setMousePointer(Pointer::Hourglass);
        moveTo(w.form, centreOf(w.form, 1), Qt::NoButton);
        // The busy hourglass is kept through hovering, and the window shows Qt's wait cursor.
        QCOMPARE(w.form.mousePointer(), int(Pointer::Hourglass));
        QCOMPARE(w.form.cursor().shape(), Qt::WaitCursor);

        // Also away from the rows and during a drag.
        w.form.setMousePointer(Pointer::Custom);
        const QPoint belowRows = w.form.fileList->visualItemRect(item(w.form, 2)).bottomLeft() + QPoint(10, 12);
        moveTo(w.form, belowRows, Qt::NoButton);
        // A hover below the rows resets a Custom pointer too.
        QCOMPARE(w.form.mousePointer(), int(Pointer::Default));
        w.form.setMousePointer(Pointer::Custom);
        pressOn(w.form, 1);
        moveTo(w.form, centreOf(w.form, 2));
        releaseOn(w.form, 2);
        // A drag also leaves the pointer at Default.
        QCOMPARE(w.form.mousePointer(), int(Pointer::Default));
        QCOMPARE(Rows(w.form), (QStringList{"B", "A"}));
    }
};

// QTEST_MAIN makes the application object and runs each private slot in turn. The moc include is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestListEditing)
#include "test_list_editing.moc"
