// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Config.h"
#include "gui/ErrorReport.h"
#include "support/ScriptedDialogs.h"

#include <QtTest>

// ScriptedDialogs records each box instead of showing it, so the tests can read back its title,
// icon, buttons and text.
class TestErrorReport : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void boxText()
    {
        ScriptedDialogs dialogs;
        // The location comes from a Config constant, and 152 is the line number shown in the box.
        ReportError(dialogs, nullptr, QString::fromLatin1(Config::Location::PushButton2Click), 152,
                    Failure(ErrorNumber::FileNotFound));
        QCOMPARE(dialogs.shown.size(), 1);
        const auto box = dialogs.shown.first();
        QCOMPARE(box.title, QStringLiteral("Application Error"));
        QCOMPARE(box.icon, Dialogs::Icon::Warning);
        QCOMPARE(box.buttons, Dialogs::Buttons::Ok);
        // The text is the error's message, "\r\n", the "in … at line N" part, "\r\r", then a
        // closing request.
        QCOMPARE(box.text, QStringLiteral("File not found\r\nin Sondrel2021/08/31.Form1.PushButton2_Click at line 152"
                                          "\r\rPlease email screenshot of this message to support@tunemill.example"));
    }

    // Each failing statement shows one box with its own number; the routine
    // goes on with the next statement, and a failing test enters its branch.
    void trapGoesOn()
    {
        ScriptedDialogs dialogs;
        // The trailing space in "in Here " is what separates the location from "at line" in the
        // box text.
        ErrorTrap trap(QStringLiteral("in Here "), BoxReporter(dialogs, nullptr));
        QStringList ran;
        int assigned = 1;
        trap.step(100, [&] { ran << QStringLiteral("100"); });
        trap.step(102, [&] {
            throw Failure(ErrorNumber::TypeMismatch);
            assigned = 2; // the rest of a failed statement is skipped
        });
        // A test that throws shows its box and counts as true, so statement 106 runs and 108 does
        // not.
        if (trap.test(104, [&]() -> bool { throw Failure(ErrorNumber::Overflow); }))
            trap.step(106, [&] { ran << QStringLiteral("106"); });
        else
            trap.step(108, [&] { ran << QStringLiteral("108"); });
        // A test that returns false shows no box and skips its branch.
        if (trap.test(110, [] { return false; }))
            ran << QStringLiteral("112");
        trap.step(114, [&] { ran << QStringLiteral("114"); });

        QCOMPARE(ran, (QStringList{QStringLiteral("100"), QStringLiteral("106"), QStringLiteral("114")}));
        QCOMPARE(assigned, 1);
        const auto boxes = dialogs.errorBoxes();
        // Only statements 102 and 104 failed, so there are exactly two boxes, in that order.
        QCOMPARE(boxes.size(), 2);
        QVERIFY(boxes[0].text.startsWith(QStringLiteral("Type mismatch\r\nin Here at line 102\r\r")));
        QVERIFY(boxes[1].text.startsWith(QStringLiteral("Overflow\r\nin Here at line 104\r\r")));
    }

    void lineBreaksForDisplay()
    {
        // "\r\n" becomes one "\n", and each lone "\r" becomes "\n", so "\r\r" gives a blank line.
        QCOMPARE(DisplayLineBreaks(QStringLiteral("a\r\nb\r\rc")), QStringLiteral("a\nb\n\nc"));
    }

    void folderAndNames()
    {
        // A single path is returned unchanged; with several, the shared folder comes first and
        // each path follows relative to it.
        QCOMPARE(FolderAndNames({QStringLiteral("/m/a.wav")}), QStringList{QStringLiteral("/m/a.wav")});
        QCOMPARE(FolderAndNames({QStringLiteral("/m/a.wav"), QStringLiteral("/m/b.wav")}),
                 (QStringList{QStringLiteral("/m"), QStringLiteral("a.wav"), QStringLiteral("b.wav")}));
        QCOMPARE(FolderAndNames({QStringLiteral("/m/x/a.wav"), QStringLiteral("/m/y/b.wav")}),
                 (QStringList{QStringLiteral("/m"), QStringLiteral("x/a.wav"), QStringLiteral("y/b.wav")}));
        // When the files share only the root, the folder entry is "/" itself.
        QCOMPARE(FolderAndNames({QStringLiteral("/a.wav"), QStringLiteral("/b.wav")}),
                 (QStringList{QStringLiteral("/"), QStringLiteral("a.wav"), QStringLiteral("b.wav")}));
    }
};

// Unlike the other two files, a full application object is created here.
QTEST_MAIN(TestErrorReport)
#include "test_error_report.moc"
