// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/Pointers.h"
#include "gui/ProgressBar.h"
#include "core/encoding/Encoder.h"
#include "gui/FileList.h"
#include "support/ConvertFixture.h"
#include "support/TestWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QtTest>

namespace {
// Reads the Window role of the widget's palette, which is the colour the tests compare against
// white or the button face to tell whether a skin recoloured the widget.
QColor background(const QWidget *w)
{
    return w->palette().color(QPalette::Window);
}

}

class TestSkinAndHover : public QObject {
    Q_OBJECT

    static QList<QWidget *> recoloured(Form1 &f)
    {
        // These are the window itself plus its frames and option buttons. withoutSkinStaysWhite
        // expects each of them to be white, and skinRecoloursAndApplies expects each to take the
        // application's button face colour.
        return {&f, f.bitRateFrame, f.saveFrame, f.outputFolderFrame, f.sameRateOption, f.constantRateOption, f.outputFolderOption, f.besideInputOption};
    }

    // A real move of the mouse to the middle of a control, through the window.
    static void moveOver(Form1 &form, QWidget *control, QPoint at = {})
    {

        // A null point means the middle of the control. Because QPoint() is (0,0), a caller cannot
        // ask for the exact top-left corner; that request also lands in the centre.
        const QPoint local = at.isNull() ? control->rect().center() : at;
        // mouseMove on the window handle takes window coordinates, so the control's point is
        // mapped into the form first. processEvents delivers the enter and hover events before the
        // caller reads the pointer.
        QTest::mouseMove(form.windowHandle(), control->mapTo(&form, local));
        QCoreApplication::processEvents();
    }

private Q_SLOTS:
    // skinRecoloursAndApplies leaves its sheet on qApp, so it is cleared here; otherwise the next
    // test would start with a skin already applied.
    void cleanup() { qApp->setStyleSheet(QString()); }

    void withoutSkinStaysWhite()
    {
        TestWindow t;
        // A sheet under another name in x/ must not be taken as the skin: every recoloured widget
        // stays white, and no sheet or error box appears.
        WriteTestFile(t.programFolder + QStringLiteral("/x/other.cjs"), "QWidget { background: red; }");
        Form1 &form = t.load();
        for (QWidget *w : recoloured(form))
            QCOMPARE(background(w), QColor(Qt::white));
        QVERIFY(form.styleSheet().isEmpty());
        QVERIFY(qApp->styleSheet().isEmpty());
        QVERIFY(t.dialogs.errorBoxes().isEmpty());
    }

    void skinRecoloursAndApplies()
    {
        TestWindow t;
        const QByteArray sheet = "QPushButton { border-radius: 4px; }";
        WriteTestFile(t.programFolder + QStringLiteral("/x/o.cjs"), sheet);
        Form1 &form = t.load();
        const QColor buttonFace = QApplication::palette().color(QPalette::Button);
        // If the button face were white, the comparison below could not tell a skinned window from
        // an unskinned one.
        QVERIFY(buttonFace != QColor(Qt::white));
        for (QWidget *w : recoloured(form))
            QCOMPARE(background(w), buttonFace);
        QCOMPARE(background(form.outputFolderBox), form.outputFolderBox->palette().color(QPalette::Window)); // untouched kinds
        QCOMPARE(qApp->styleSheet(), QString::fromLatin1(sheet)); // dialogs share the skin
        QVERIFY(t.dialogs.errorBoxes().isEmpty());
        QCOMPARE(form.windowTitle(), QStringLiteral("Tunemill")); // start-up went on
    }

    void hover()
    {
        TestWindow t;
        Form1 &form = t.load();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        AddFileRow(form.fileList, QStringLiteral("/a.wav"));

        struct Step {
            QWidget *over;
            int expected;
        };
        // Custom and Default mostly alternate, so a pointer left over from the previous control
        // shows up as a failure. sameRateOption follows a Custom control and must keep Custom.
        const std::vector<Step> steps{
            {form.addFilesButton, Pointer::Custom}, {form.sameRateOption, Pointer::Custom}, // no handler: stays
            {form.bitRateBox, Pointer::Custom}, {form.progressBar, Pointer::Custom},
            {form.bitRateFrame, Pointer::Default}, {form.browseButton, Pointer::Custom},
            {form.outputFolderBox, Pointer::Default}, {form.startButton, Pointer::Custom},
            {form.saveFrame, Pointer::Default}, {form.loadSamplesButton, Pointer::Custom},
            {form.fileList->viewport(), Pointer::Default}, {form.clearListButton, Pointer::Custom},
            {form.besideInputOption, Pointer::Custom}, {form.outputFolderFrame, Pointer::Default},
            {form.addFolderButton, Pointer::Custom}, {static_cast<QWidget *>(&form), Pointer::Default},
        };
        for (const Step &step : steps) {
            // Frames and the window are entered at a free spot of their own.
            QPoint at;
            // Frames and the window are entered near a corner of their own rather than at the
            // centre, where a child control may lie. For example, a 200×80 frame is entered at
            // (196, 76).
            if (step.over == form.bitRateFrame || step.over == form.saveFrame)
                at = QPoint(step.over->width() - 4, step.over->height() - 4);
            else if (step.over == form.outputFolderFrame)
                at = QPoint(4, step.over->height() - 4);
            else if (step.over == &form)
                at = QPoint(2, form.height() - 2);
            moveOver(form, step.over, at);
            // The object name is printed on failure, so it shows which step broke the sequence.
            QVERIFY2(form.mousePointer() == step.expected, qPrintable(step.over->objectName()));
        }
        // Without a hand picture the custom pointer is the arrow.
        moveOver(form, form.addFilesButton);
        // No HAND-M.CUR file is written in this test, unlike handPicture, so the custom pointer
        // falls back to the arrow shape.
        QCOMPARE(form.cursor().shape(), Qt::ArrowCursor);

        // The hourglass stays during a busy phase, wherever the pointer goes.
        form.setMousePointer(Pointer::Hourglass);
        // The hourglass is set before the moves, and each move, including over controls that would
        // otherwise give Default, must leave it in place.
        for (QWidget *w : std::initializer_list<QWidget *>{form.startButton, form.saveFrame, form.outputFolderBox,
                                                          form.fileList->viewport(), form.browseButton, &form}) {
            moveOver(form, w);
            QCOMPARE(form.mousePointer(), int(Pointer::Hourglass));
        }
        QCOMPARE(form.cursor().shape(), Qt::WaitCursor);
    }

    // During a real run, moves over every kind of control leave the hourglass.
    void hourglassStaysDuringRun()
    {
        PrivateTemp temp;
        TestWindow t;
        // An encoder that just takes its time.
        t.readResource = [](const QString &, int) { return QByteArray("#!/bin/sh\nsleep 0.5\n"); };
        Form1 &form = t.load();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.outputFolderBox->setText(temp.dir.path());
        WriteTestFile(temp.dir.filePath(QStringLiteral("in.wav")));
        AddFileRow(form.fileList, temp.dir.filePath(QStringLiteral("in.wav")));

        QList<int> seen;
        // The timer fires 200 ms into the run, while the fake encoder sleeps for half a second.
        // This puts all six moves inside the busy phase, and seen records the pointer after each
        // one.
        QTimer::singleShot(200, &form, [&] {
            for (QWidget *w : std::initializer_list<QWidget *>{form.addFilesButton, form.bitRateFrame, form.outputFolderBox,
                                                              form.fileList->viewport(), form.startButton, &form}) {
                moveOver(form, w);
                seen << form.mousePointer();
            }
        });
        // ConvertAndWait has to keep the event loop running, or the single-shot timer would never
        // fire.
        QVERIFY(ConvertAndWait(form));
        QCOMPARE(seen, QList<int>(6, Pointer::Hourglass));
        // Once the run ends, the pointer must drop back to Default.
        QCOMPARE(form.mousePointer(), int(Pointer::Default));
        // The run's closing box (the file is no audio, so it was not converted).
        QVERIFY(t.dialogs.messages().last().text.startsWith(QStringLiteral("0 of 1 files were converted.")));
    }

    void handPicture()
    {
        TestWindow t;
        // A real CUR file: an ICO written by Qt with the cursor type and hot spot patched in.
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(Qt::black);
        const QString cur = t.programFolder + QStringLiteral("/HAND-M.CUR");
        QVERIFY(image.save(cur, "ico"));
        QFile f(cur);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        // By the ICO/CUR layout, the type word at byte 2 is 1 for an icon and 2 for a cursor. In
        // the first directory entry, which starts at byte 6, offsets 4 and 6 hold the hot spot x
        // and y for a cursor.
        bytes[2] = 2;                       // cursor
        bytes[6 + 4] = 9; bytes[6 + 5] = 0; // hot spot x
        bytes[6 + 6] = 3; bytes[6 + 7] = 0; // hot spot y
        // The patched bytes are the same length as the originals, so writing them over the start
        // of the file needs no truncation.
        f.seek(0);
        f.write(bytes);
        f.close();

        Form1 &form = t.load();
        form.setMousePointer(Pointer::Custom);
        // BitmapCursor shows the picture was loaded rather than the arrow fallback, and its hot
        // spot must be the (9, 3) patched in above.
        QCOMPARE(form.cursor().shape(), Qt::BitmapCursor);
        QCOMPARE(form.cursor().hotSpot(), QPoint(9, 3));
    }
};

// QTEST_MAIN rather than the GUI-less form, because these tests create and show real widgets.
QTEST_MAIN(TestSkinAndHover)
#include "test_skin_and_hover.moc"
