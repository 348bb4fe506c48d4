// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Config.h"
#include "gui/ProgressBar.h"
#include "core/files/FileChecks.h"
#include "core/settings/StartupRules.h"
#include "gui/FileList.h"
#include "support/TestWindow.h"
#include "support/UnwritableSettings.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QtTest>

class TestForm1Startup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstStart()
    {
        // TestWindow gives each test its own settings store, dialog recorder and program folder.
        // Anything written to t.settings before load() is what the window's start-up reads.
        TestWindow t;
        Form1 &form = t.load();

        // A fresh store must start quietly, with no box of any kind recorded.
        QVERIFY(t.dialogs.shown.isEmpty());
        QCOMPARE(form.windowTitle(), QStringLiteral("Tunemill"));
        QCOMPARE(form.ApplicationTitle(), QStringLiteral("Tunemill"));
        // With nothing stored, the combo shows its default entry, and because sameRateOption is
        // selected the combo is disabled.
        QCOMPARE(form.bitRateBox->currentText(), QStringLiteral("128 kbps"));
        QVERIFY(form.sameRateOption->isChecked());
        QVERIFY(!form.constantRateOption->isChecked());
        QVERIFY(!form.bitRateBox->isEnabled());
        QVERIFY(form.outputFolderOption->isChecked());
        QVERIFY(!form.besideInputOption->isChecked());
        QVERIFY(form.outputFolderFrame->isEnabled());
        // An existing folder, so that the first conversion can go there.
        const QString desktop = GetDesktopFolder();
        QCOMPARE(form.outputFolderBox->text(), desktop);
        QCOMPARE(IsFolder(desktop), std::optional<bool>(true));
        QCOMPARE(form.fileList->headerItem()->text(0), QStringLiteral(" WAV File(s)"));
        QCOMPARE(form.fileList->columnCount(), 1);
        // At 15 twips per pixel, 7000 / 15 = 466.67, which rounds to 467.
        QCOMPARE(form.fileList->header()->sectionSize(0), 467); // 7000 twips
        QCOMPARE(RowCount(form.fileList), 0);
        QCOMPARE(form.progressBar->text(), QStringLiteral("Progress Bar"));
        QCOMPARE(form.progressBar->value(), 0);
        // mousePointer() returns the enum as an int, hence the cast on the expected value.
        QCOMPARE(form.mousePointer(), int(Pointer::Default));

        // Collects every entry so both the order and the count (18, from 320 down to 8 kbps) are
        // checked; handPointer relies on that count too.
        QStringList rates;
        for (int i = 0; i < form.bitRateBox->count(); ++i)
            rates << form.bitRateBox->itemText(i);
        QCOMPARE(rates, (QStringList{"320 kbps", "256 kbps", "224 kbps", "192 kbps", "160 kbps", "144 kbps",
                                     "128 kbps", "112 kbps", "96 kbps", "80 kbps", "64 kbps", "56 kbps", "48 kbps",
                                     "40 kbps", "32 kbps", "24 kbps", "16 kbps", "8 kbps"}));

        // Restoring went through the controls' handlers, which wrote the values back.
        QCOMPARE(t.stored(Setting::Kbps), QStringLiteral("128 kbps"));
        // Option holds "1" for sameRateOption and "2" for constantRateOption; the two output
        // choices are held as the texts "True" and "False".
        QCOMPARE(t.stored(Setting::Option), QStringLiteral("1"));
        QCOMPARE(t.stored(Setting::outputFolderOption), QStringLiteral("True"));
        QCOMPARE(t.stored(Setting::besideInputOption), QStringLiteral("False"));
        QCOMPARE(t.stored(Setting::OutputFolder), desktop);
        // A key that start-up never writes reads back as "<absent>", so Extension is untouched by
        // loading.
        QCOMPARE(t.stored(Setting::Extension), QStringLiteral("<absent>"));
    }

    // Each row gives the three stored option texts, the option states expected after start-up, and
    // the texts the output keys hold afterwards.
    void storedChoices_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("option3");
        QTest::addColumn<QString>("option4");
        QTest::addColumn<bool>("selected1");
        QTest::addColumn<bool>("selected3");
        QTest::addColumn<bool>("selected4");
        QTest::addColumn<QString>("stored3"); // after start-up
        QTest::addColumn<QString>("stored4");
        // Option "2" selects constantRateOption, and a true besideInputOption text selects that
        // output choice.
        QTest::newRow("second choices") << "2" << "False" << "True" << false << false << true << "False" << "True";
        // With both output texts false, neither output option is checked, so the folder frame is
        // disabled.
        QTest::newRow("neither output") << "1" << "False" << "False" << true << false << false << "False" << "False";
        // Numeric texts are accepted: "1.5" leads to constantRateOption, "0" reads as false and
        // "-1" as true.
        QTest::newRow("numbers") << "1.5" << "0" << "-1" << false << false << true << "False" << "True";
        // Selecting outputFolderOption stores both keys before besideInputOption is read.
        QTest::newRow("both true") << "1" << "true" << "TRUE" << true << true << false << "True" << "False";
    }

    void storedChoices()
    {
        QFETCH(QString, option);
        QFETCH(QString, option3);
        QFETCH(QString, option4);
        QFETCH(bool, selected1);
        QFETCH(bool, selected3);
        QFETCH(bool, selected4);
        QFETCH(QString, stored3);
        QFETCH(QString, stored4);

        TestWindow t;
        // The three option texts are written before load(), so start-up restores the controls from
        // them.
        t.storeOptions(option, option3, option4);
        // Rate and folder are stored too, so the test can check that restoring the options leaves
        // them as stored.
        t.settings.write(Setting::Kbps, QStringLiteral("64 kbps"));
        t.settings.write(Setting::OutputFolder, QStringLiteral("/music/out"));
        Form1 &form = t.load();

        QVERIFY(t.dialogs.shown.isEmpty());
        QCOMPARE(form.sameRateOption->isChecked(), selected1);
        QCOMPARE(form.constantRateOption->isChecked(), !selected1);
        QCOMPARE(form.bitRateBox->isEnabled(), !selected1);
        QCOMPARE(form.outputFolderOption->isChecked(), selected3);
        QCOMPARE(form.besideInputOption->isChecked(), selected4);
        // The folder frame is enabled only when outputFolderOption is selected.
        QCOMPARE(form.outputFolderFrame->isEnabled(), selected3);
        QCOMPARE(form.bitRateBox->currentText(), QStringLiteral("64 kbps"));
        QCOMPARE(form.outputFolderBox->text(), QStringLiteral("/music/out"));
        // Whatever text Option held, it is written back as "1" or "2"; for example "1.5" comes
        // back as "2".
        QCOMPARE(t.stored(Setting::Option), selected1 ? QStringLiteral("1") : QStringLiteral("2"));
        QCOMPARE(t.stored(Setting::outputFolderOption), stored3);
        QCOMPARE(t.stored(Setting::besideInputOption), stored4);
    }

    // A bad stored value is reported with its step's number; start-up goes on.
    void badStoredValues()
    {
        TestWindow t;
        // "x" cannot be read as a number and "maybe" cannot be read as a truth value, so each one
        // produces its own error box.
        t.settings.write(Setting::Option, QStringLiteral("x"));
        t.settings.write(Setting::outputFolderOption, QStringLiteral("maybe"));
        Form1 &form = t.load();

        const auto boxes = t.dialogs.errorBoxes();
        // There is one box per bad value, in start-up order: Option's step comes before
        // outputFolderOption's.
        QCOMPARE(boxes.size(), 2);
        // Only the first box is compared in full: the error kind, where it happened with the
        // step's number, and a closing line.
        QCOMPARE(boxes[0].text, QStringLiteral("Type mismatch\r\nin Sondrel2021/08/31.Form1.Form_Load at line 176\r\r"
                                               "Please email screenshot of this message to support@tunemill.example"));
        QVERIFY(boxes[1].text.contains(QStringLiteral("Form_Load at line 182\r\r")));
        // After the mismatch, sameRateOption is selected and Option is stored as "1".
        QVERIFY(form.sameRateOption->isChecked());
        QCOMPARE(t.stored(Setting::Option), QStringLiteral("1"));
        QVERIFY(form.outputFolderOption->isChecked()); // as designed
        QVERIFY(!form.besideInputOption->isChecked());
        QVERIFY(form.outputFolderFrame->isEnabled());
        // The unreadable text is not rewritten because outputFolderOption stays selected.
        QCOMPARE(t.stored(Setting::outputFolderOption), QStringLiteral("maybe")); // stays until the next write
    }

    // A stored rate is shown as the list's entry; one that names no rate of
    // the list gives way to the default, quietly, and the default is stored.
    void storedRate_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("entry") << "64 kbps" << "64 kbps";
        // Text whose number names a rate in the list, such as "192k", is shown as that entry.
        QTest::newRow("typed 192k") << "192k" << "192 kbps";
        QTest::newRow("best") << "best" << "128 kbps";
        // "500" and "40000 kbps" name no rate in the list, and "best" and "" carry no number, so
        // each of them falls back to 128 kbps.
        QTest::newRow("500") << "500" << "128 kbps";
        QTest::newRow("empty") << "" << "128 kbps";
        QTest::newRow("40000 kbps") << "40000 kbps" << "128 kbps";
    }

    void storedRate()
    {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        TestWindow t;
        t.settings.write(Setting::Kbps, stored);
        // Option "2" restores the rate with the combo enabled.
        t.settings.write(Setting::Option, QStringLiteral("2"));
        Form1 &form = t.load();
        QVERIFY(t.dialogs.shown.isEmpty());
        QCOMPARE(form.bitRateBox->currentText(), shown);
        // The index must point at the list entry itself, not merely show the same text in the
        // editable field.
        QCOMPARE(form.bitRateBox->currentIndex(), form.bitRateBox->findText(shown));
        // The shown entry is written back, not the stored text; for example, "192k" becomes "192
        // kbps".
        QCOMPARE(t.stored(Setting::Kbps), shown);
    }

    // Settings the system refuses: the window starts with one box that names
    // the true cause, and stays quiet afterwards while every choice made is
    // kept until the program closes.
    void unusableSettings_data() { AddUnwritableSettingsRows(); }

    void unusableSettings()
    {
        // AddUnwritableSettingsRows supplies the kind of breakage, the cause the box must name,
        // and the rate start-up should show.
        QFETCH(int, kind);
        QFETCH(QString, cause);
        QFETCH(QString, storedKbps);
        UnwritableSettings broken{UnwritableSettings::Kind(kind)};
        // A kind of breakage that cannot be produced here is skipped, giving the helper's reason.
        if (!broken.unavailable.isEmpty())
            QSKIP(qPrintable(broken.unavailable));
        // The window is built on the broken settings root instead of a fresh one.
        TestWindow t(broken.root);
        Form1 &form = t.load();

        const auto boxes = t.dialogs.messages();
        // All the failed writes during start-up together make exactly one box.
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes.first().text.contains(cause), qPrintable(boxes.first().text));
        QCOMPARE(boxes.first().title, QStringLiteral("Tunemill"));
        QCOMPARE(boxes.first().icon, Dialogs::Icon::Warning);
        QCOMPARE(form.bitRateBox->currentText(), storedKbps);

        // The window is shown so that the key clicks reach the field. Typing "/music/out/" and
        // then pressing Backspace leaves "/music/out".
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.outputFolderBox->setFocus();
        form.outputFolderBox->selectAll();
        QTest::keyClicks(form.outputFolderBox, QStringLiteral("/music/out/"));
        QTest::keyClick(form.outputFolderBox, Qt::Key_Backspace);
        form.constantRateOption->click();
        // Index 10 of the list is "64 kbps": 320, 256, 224, 192, 160, 144, 128, 112, 96, 80, 64.
        form.bitRateBox->setCurrentIndex(10);
        form.besideInputOption->click();

        // The later failed writes add no box.
        QCOMPARE(t.dialogs.messages().size(), 1);
        QCOMPARE(form.outputFolderBox->text(), QStringLiteral("/music/out"));
        // The store still reports the latest choices, held since the system refused them.
        QCOMPARE(t.stored(Setting::OutputFolder), QStringLiteral("/music/out"));
        QCOMPARE(t.stored(Setting::Option), QStringLiteral("2"));
        QCOMPARE(t.stored(Setting::Kbps), QStringLiteral("64 kbps"));
        QCOMPARE(t.stored(Setting::besideInputOption), QStringLiteral("True"));
        QVERIFY(!broken.pipeOpened());
    }

    void makerPageOpensOnSeven()
    {
        TestWindow t;
        // With a fraction of 0.065 the page opens once; with 0.07 nothing opens.
        t.randomFraction = 0.065;
        t.load();
        // Exactly one URL is opened: the configured maker page.
        QCOMPARE(t.openedUrls, QList<QUrl>{QUrl(QString::fromLatin1(Config::MakerPage))});

        TestWindow other;
        other.randomFraction = 0.07;
        other.load();
        QVERIFY(other.openedUrls.isEmpty());
    }

    void handPointer()
    {
        TestWindow t;
        // A fresh program folder has no HAND-M.CUR, so Custom shows the arrow cursor.
        t.load().setMousePointer(Pointer::Custom);
        QCOMPARE(t.form->cursor().shape(), Qt::ArrowCursor);

        // A file that is no picture: reported with its step, start-up goes on.
        TestWindow bad;
        // Writing plain text into HAND-M.CUR makes loading it as a cursor fail.
        QFile cur(bad.programFolder + QStringLiteral("/HAND-M.CUR"));
        QVERIFY(cur.open(QIODevice::WriteOnly));
        cur.write("not a cursor");
        cur.close();
        Form1 &form = bad.load();
        QCOMPARE(bad.dialogs.errorBoxes().size(), 1);
        // The box names the cursor step's number.
        QVERIFY(bad.dialogs.errorBoxes().first().text.contains(QStringLiteral("at line 106")));
        form.setMousePointer(Pointer::Custom);
        QCOMPARE(form.cursor().shape(), Qt::ArrowCursor);
        // Start-up went on past the failure: all 18 rates were still filled in.
        QCOMPARE(form.bitRateBox->count(), 18);
    }

    void pointerValues()
    {
        TestWindow t;
        Form1 &form = t.load();
        // Hourglass shows Qt::WaitCursor, and mousePointer() reports the value that was set.
        form.setMousePointer(Pointer::Hourglass);
        QCOMPARE(form.mousePointer(), int(Pointer::Hourglass));
        QCOMPARE(form.cursor().shape(), Qt::WaitCursor);
        form.setMousePointer(Pointer::Default);
        QCOMPARE(form.cursor().shape(), Qt::ArrowCursor);
    }

    void layout_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("twipsRect");
        QTest::addColumn<QString>("container");
        QTest::addColumn<QString>("caption");
        // Each row holds the control's object name, its rectangle in twips relative to its parent,
        // the parent's object name and its caption.
        auto row = [](const char *n, int l, int t, int w, int h, const char *parent, const char *caption) {
            QTest::newRow(n) << QString::fromLatin1(n) << QRect(l, t, w, h) << QString::fromLatin1(parent)
                             << QString::fromLatin1(caption);
        };
        // A left of -720 twips (-48 px) puts Command1 outside the form to the left.
        row("Command1", -720, 2640, 615, 495, "Form1", "Command1");
        row("ListView1", 120, 120, 7800, 2535, "Form1", "");
        row("ProgressBar1", 120, 7420, 7800, 405, "Form1", "Progress Bar");
        row("PushButton1", 120, 2750, 3840, 405, "Form1", "Add WAV File(s)");
        row("PushButton3", 4080, 2750, 3840, 405, "Form1", "Add All WAV File(s) In Folder");
        row("PushButton2", 120, 6900, 7800, 405, "Form1", "Start Converting");
        row("PushButton4", 120, 3260, 3840, 405, "Form1", "Clear List");
        row("PushButton5", 4080, 3260, 3840, 405, "Form1", "Load Sample/Example Files");
        row("Frame2", 120, 3720, 7800, 1185, "Form1", "Bit Rate Of Output File");
        // Combo1, Option1 and Option2 are placed relative to Frame2, not to the form.
        row("Combo1", 3720, 655, 3840, 345, "Frame2", "");
        row("Option1", 240, 300, 4695, 255, "Frame2", "Use same bit rate as input file (most efficient)");
        row("Option2", 240, 700, 3460, 255, "Frame2", "Use this constant bit rate for all files:");
        row("Frame3", 120, 4960, 7800, 1815, "Form1", "Save Option");
        row("Option4", 240, 1410, 3615, 255, "Frame3", "Save results in folder of original file");
        row("Option3", 240, 300, 3615, 255, "Frame3", "Save results to this folder:");
        // Frame4 sits inside Frame3, and Text1 and PushButton7 sit inside Frame4, so their
        // positions nest.
        row("Frame4", 480, 510, 6840, 810, "Frame3", "");
        row("Text1", 240, 300, 5670, 345, "Frame4", "");
        row("PushButton7", 6000, 300, 600, 345, "Frame4", "...");
    }

    void layout()
    {
        QFETCH(QString, name);
        QFETCH(QRect, twipsRect);
        QFETCH(QString, container);
        QFETCH(QString, caption);
        TestWindow t;
        Form1 &form = t.load();
        auto *control = form.findChild<QWidget *>(name);
        QVERIFY(control);
        // Converts twips to pixels at 15 per pixel, rounding to the nearest: 615 becomes 41, and
        // 3460 (230.67) becomes 231.
        auto px = [](int v) { return int(std::lround(v / 15.0)); };
        QCOMPARE(control->geometry(),
                 QRect(px(twipsRect.x()), px(twipsRect.y()), px(twipsRect.width()), px(twipsRect.height())));
        QCOMPARE(control->parentWidget()->objectName(), container);
        QString text;
        // The caption is read according to the control's kind: button text, group title or
        // ProgressBar text. Any other kind gives an empty text, matching the "" rows.
        if (auto *b = qobject_cast<QAbstractButton *>(control)) text = b->text();
        else if (auto *g = qobject_cast<QGroupBox *>(control)) text = g->title();
        else if (auto *p = qobject_cast<ProgressBar *>(control)) text = p->text();
        QCOMPARE(text, caption);
    }

    void windowAndFocus()
    {
        TestWindow t;
        Form1 &form = t.load();
        // Minimum equals maximum, so the 536 by 530 size is fixed, and there is no maximize
        // button.
        QCOMPARE(form.size(), QSize(536, 530));
        QCOMPARE(form.minimumSize(), form.maximumSize());
        QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(form.windowFlags() & Qt::WindowMinimizeButtonHint);
        QCOMPARE(form.font().family(), QStringLiteral("Arial"));
        QVERIFY(form.font().bold());
        QCOMPARE(form.startButton->font().pointSizeF(), 11.25);
        QCOMPARE(form.fileList->toolTip(),
                 QStringLiteral("Drag and drop files here. Double-click item to remove it. Move | line to right and "
                                "out of window to reveal full names."));
        // The combo accepts typing, which the typed-rate cases rely on.
        QVERIFY(form.bitRateBox->isEditable());

        // focusSink lies outside the client area and has the focus when shown.
        QVERIFY(!form.rect().intersects(form.focusSink->geometry()));
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        // When the window is shown, focus lands on the off-screen focusSink instead of on a
        // visible control.
        QCOMPARE(QApplication::focusWidget(), form.focusSink);

        // Tab order 0..17.
        const QStringList order{"Command1", "ListView1", "ProgressBar1", "PushButton1", "PushButton3", "PushButton2",
                                "PushButton4", "PushButton5", "Frame2", "Combo1", "Option1", "Option2", "Frame3",
                                "Option4", "Option3", "Frame4", "Text1", "PushButton7", "AlbumTracksOption"};
        QStringList chain;
        // Walks the focus chain from focusSink, keeping the first appearance of each listed name
        // until all 19 have been seen; names outside the list are passed over.
        for (QWidget *w = form.focusSink; chain.size() < order.size(); w = w->nextInFocusChain())
            if (order.contains(w->objectName()) && !chain.contains(w->objectName()))
                chain << w->objectName(); // skips inner widgets such as a list's viewport
        QCOMPARE(chain, order);
    }

    // Tab enters each option group at its selected option, however that
    // option came to be selected.
    void tabEntersGroupAtSelectedOption_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("option3");
        QTest::addColumn<QString>("option4");
        QTest::addColumn<QString>("selectedLater"); // by the program, after start-up
        QTest::addColumn<QStringList>("stops");     // the focus after each Tab from "Load Sample/Example Files"
        // With sameRateOption selected, Combo1 is disabled and skipped, so Tab goes to Option1,
        // then to the selected Option3, then to Text1.
        QTest::newRow("first choices") << "1" << "True" << "False" << "" << QStringList{"Option1", "Option3", "Text1"};
        // With constant rate, the enabled Combo1 comes first and the group is entered at Option2,
        // not at Option1.
        QTest::newRow("constant rate") << "2" << "True" << "False" << "" << QStringList{"Combo1", "Option2", "Option3"};
        // With besideInputOption selected, Frame4 is disabled, so Text1 and PushButton7 are
        // skipped.
        QTest::newRow("beside the original")
            << "1" << "False" << "True" << "" << QStringList{"Option1", "Option4", "AlbumTracksOption"};
        QTest::newRow("second choices") << "2" << "False" << "True" << "" << QStringList{"Combo1", "Option2", "Option4"};
        // The selection changes after start-up, by the program rather than by a click.
        QTest::newRow("selected later")
            << "1" << "True" << "False" << "Option4" << QStringList{"Option1", "Option4", "AlbumTracksOption"};
        QTest::newRow("first selected later")
            << "2" << "False" << "True" << "Option1" << QStringList{"Option1", "Option4", "AlbumTracksOption"};
    }

    void tabEntersGroupAtSelectedOption()
    {
        QFETCH(QString, option);
        QFETCH(QString, option3);
        QFETCH(QString, option4);
        QFETCH(QString, selectedLater);
        QFETCH(QStringList, stops);
        TestWindow t;
        t.storeOptions(option, option3, option4);
        Form1 &form = t.load();
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        if (!selectedLater.isEmpty())
            form.setOptionValue(form.findChild<QRadioButton *>(selectedLater), true);
        // Tab starts from the Load Sample/Example Files button, the stop before Frame2 in the
        // chain.
        form.loadSamplesButton->setFocus();
        QStringList seen;
        for (qsizetype i = 0; i < stops.size(); ++i) {
            // Each Tab is sent to whatever has the focus at that moment, as a user's key press
            // would be.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            seen << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(seen, stops);
    }

    void fileRows()
    {
        TestWindow t;
        Form1 &form = t.load();
        // Rows are kept exactly as given: duplicate paths and doubled slashes are neither merged
        // nor cleaned.
        AddFileRow(form.fileList, QStringLiteral("/b//x.wav"));
        AddFileRow(form.fileList, QStringLiteral("/a/x.wav"));
        AddFileRow(form.fileList, QStringLiteral("/b//x.wav"));
        QCOMPARE(RowCount(form.fileList), 3);
        // RowText counts from 1, so row 1 is the first path added.
        QCOMPARE(RowText(form.fileList, 1), QStringLiteral("/b//x.wav")); // stored as given, never sorted
        QCOMPARE(RowText(form.fileList, 2), QStringLiteral("/a/x.wav"));
        QCOMPARE(RowText(form.fileList, 3), QStringLiteral("/b//x.wav"));
        // Adding rows selects none of them.
        QVERIFY(form.fileList->selectedItems().isEmpty());
        QCOMPARE(form.fileList->topLevelItem(0)->columnCount(), 1);
        QCOMPARE(form.fileList->headerItem()->text(0), QStringLiteral(" WAV File(s)"));
    }

    // Later changes go to the store at once.
    void handlersStore()
    {
        TestWindow t;
        Form1 &form = t.load();
        // click() runs the option's handler, so both the store and the combo's enabled state
        // change at once.
        form.constantRateOption->click();
        QCOMPARE(t.stored(Setting::Option), QStringLiteral("2"));
        QVERIFY(form.bitRateBox->isEnabled());
        // Index 10 is "64 kbps".
        form.bitRateBox->setCurrentIndex(10);
        QCOMPARE(t.stored(Setting::Kbps), QStringLiteral("64 kbps"));
        form.besideInputOption->click();
        // Switching the output choice writes both keys.
        QCOMPARE(t.stored(Setting::outputFolderOption), QStringLiteral("False"));
        QCOMPARE(t.stored(Setting::besideInputOption), QStringLiteral("True"));
        QVERIFY(!form.outputFolderFrame->isEnabled());
        // Clearing the field stores an empty text, not an absent key.
        form.outputFolderBox->clear();
        QCOMPARE(t.stored(Setting::OutputFolder), QString());
    }
};

QTEST_MAIN(TestForm1Startup)
#include "test_form1_startup.moc"
