// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Config.h"
#include "core/settings/Scramble.h"
#include "gui/FileList.h"
#include "support/TestWindow.h"

#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QtTest>

// Drives the main window through TestWindow, whose scripted dialogs answer from queues and record
// what was shown.
class TestOutputAndSamples : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // LastFolderDot is seeded to /music, which the folder dialog proposes. The chosen /music/out
    // is stored without a slash as the last folder, but the box and the OutputFolder setting get a
    // trailing '/'.
    void pickOutputFolder()
    {
        TestWindow t;
        t.settings.write(Setting::LastFolderDot, QStringLiteral("/music"));
        Form1 &form = t.load();
        t.dialogs.folderAnswers.enqueue(QStringLiteral("/music/out"));
        form.browseButton->click();
        QCOMPARE(t.dialogs.shown.last().kind, QStringLiteral("folder"));
        QCOMPARE(t.dialogs.shown.last().text, QStringLiteral("Please select folder:"));
        QCOMPARE(t.dialogs.shown.last().proposed, QStringLiteral("/music"));
        QCOMPARE(form.outputFolderBox->text(), QStringLiteral("/music/out/"));
        QCOMPARE(t.stored(Setting::LastFolderDot), QStringLiteral("/music/out"));
        QCOMPARE(t.stored(Setting::OutputFolder), QStringLiteral("/music/out/"));

        // For the root folder no second slash is added, so the box shows "/" and not "//".
        t.dialogs.folderAnswers.enqueue(QStringLiteral("/"));
        form.browseButton->click();
        QCOMPARE(t.dialogs.shown.last().proposed, QStringLiteral("/music/out"));
        QCOMPARE(form.outputFolderBox->text(), QStringLiteral("/"));
        QCOMPARE(t.stored(Setting::LastFolderDot), QStringLiteral("/"));

        // No answer is queued, so the dialog returns as cancelled and every value stays as it was.
        form.browseButton->click(); // cancelled
        QCOMPARE(form.outputFolderBox->text(), QStringLiteral("/"));
        QCOMPARE(t.stored(Setting::LastFolderDot), QStringLiteral("/"));
        QCOMPARE(t.stored(Setting::OutputFolder), QStringLiteral("/"));
        QVERIFY(t.dialogs.errorBoxes().isEmpty());
    }

    void optionsAndTyping()
    {
        TestWindow t;
        Form1 &form = t.load();
        form.outputFolderBox->clear();
        form.show();
        // Each keystroke is stored at once, and a backspace shortens the stored folder too.
        QTest::keyClicks(form.outputFolderBox, QStringLiteral("/ab"));
        QCOMPARE(t.stored(Setting::OutputFolder), QStringLiteral("/ab"));
        QTest::keyClick(form.outputFolderBox, Qt::Key_Backspace);
        QCOMPARE(t.stored(Setting::OutputFolder), QStringLiteral("/a"));

        // Settings are stored as the strings "True" and "False". Choosing "beside input" disables
        // the folder frame, the box and the browse button.
        QTest::mouseClick(form.besideInputOption, Qt::LeftButton, {}, QPoint(5, form.besideInputOption->height() / 2));
        QCOMPARE(t.stored(Setting::outputFolderOption), QStringLiteral("False"));
        QCOMPARE(t.stored(Setting::besideInputOption), QStringLiteral("True"));
        QVERIFY(!form.outputFolderFrame->isEnabled());
        QVERIFY(!form.outputFolderBox->isEnabled() && !form.browseButton->isEnabled());
        QTest::mouseClick(form.outputFolderOption, Qt::LeftButton, {}, QPoint(5, form.outputFolderOption->height() / 2));
        QCOMPARE(t.stored(Setting::outputFolderOption), QStringLiteral("True"));
        QCOMPARE(t.stored(Setting::besideInputOption), QStringLiteral("False"));
        QVERIFY(form.outputFolderBox->isEnabled());
        // The typed folder is kept while disabled and comes back unchanged.
        QCOMPARE(form.outputFolderBox->text(), QStringLiteral("/a"));
    }

    // The list is recorded at the first start that finds samples, in name order.
    void samplesRecordedAndLoaded()
    {
        TestWindow t;
        const QString samples = t.programFolder + QStringLiteral("/Samples");
        WriteTestFile(samples + QStringLiteral("/b.wav"));
        WriteTestFile(samples + QStringLiteral("/A chord.wav"));
        // The expected list keeps the hidden file but leaves out the subfolder.
        WriteTestFile(samples + QStringLiteral("/.hidden.txt"));
        QDir().mkpath(samples + QStringLiteral("/folder"));
        Form1 &form = t.load();
        const QString a = samples + QStringLiteral("/A chord.wav");
        const QString b = samples + QStringLiteral("/b.wav");
        const QString hidden = samples + QStringLiteral("/.hidden.txt");
        EventPump noEvents;
        // The list is stored scrambled under Config::SampleListKey. Unscrambled, it gives the full
        // paths joined by '|'.
        QCOMPARE(UnscrambleText(t.stored(Setting::Snapshot), QString::fromLatin1(Config::SampleListKey), noEvents),
                 QStringList({hidden, a, b}).join(QLatin1Char('|')));

        // Answering No to the question leaves the folder unopened, so openedUrls stays empty.
        t.dialogs.answers.enqueue(Dialogs::Answer::No);
        form.loadSamplesButton->click();
        QCOMPARE(Rows(form), (QStringList{hidden, a, b}));
        const auto question = t.dialogs.messages().last();
        QCOMPARE(question.text, QStringLiteral("Would you like this software to open the folder where these sample "
                                               "files are stored (so that you can view them before working with them)?"));
        QCOMPARE(question.buttons, Dialogs::Buttons::YesNo);
        QCOMPARE(question.icon, Dialogs::Icon::None);
        QCOMPARE(question.title, QStringLiteral("Tunemill"));
        QVERIFY(t.openedUrls.isEmpty());

        // Again: nothing added twice; a deleted sample is skipped; Yes opens the folder.
        QFile::remove(b);
        // a is already in the list and is not added again. The deleted b is skipped, so only the
        // hidden file is appended after a.
        form.fileList->clear();
        AddFileRow(form.fileList, a);
        t.dialogs.answers.enqueue(Dialogs::Answer::Yes);
        form.onLoadSamplesClicked();
        QCOMPARE(Rows(form), (QStringList{a, hidden}));
        QCOMPARE(t.openedUrls, QList<QUrl>{QUrl::fromLocalFile(samples + QStringLiteral("/"))});
        // One question per click, so two clicks give two messages.
        QCOMPARE(t.dialogs.messages().size(), 2);

        // Recorded once: a later sample is not taken at the next start.
        WriteTestFile(samples + QStringLiteral("/c.wav"));
        // The recorded list must not change at a start where c.wav exists.
        const QString before = t.stored(Setting::Snapshot);
        t.load();
        QCOMPARE(t.stored(Setting::Snapshot), before);
        QVERIFY(t.dialogs.errorBoxes().isEmpty());
    }

    // An empty Samples folder records nothing, yet the button still adds no rows and asks its
    // question.
    void noSamples()
    {
        TestWindow t;
        QDir().mkpath(t.programFolder + QStringLiteral("/Samples"));
        Form1 &form = t.load();
        QCOMPARE(t.stored(Setting::Snapshot), QString());
        form.onLoadSamplesClicked();
        QCOMPARE(RowCount(form.fileList), 0);
        QCOMPARE(t.dialogs.messages().size(), 1); // the question all the same

        // Recorded at the next start once there are samples.
        WriteTestFile(t.programFolder + QStringLiteral("/Samples/x.wav"));
        // The first start that finds a sample records the list.
        t.load();
        QVERIFY(!t.stored(Setting::Snapshot).isEmpty());

        // Without a Samples folder at all.
        TestWindow none;
        // QDir::rmdir removes only an empty folder; either way there is no Samples folder to read.
        QDir().rmdir(none.programFolder);
        Form1 &bare = none.load();
        QCOMPARE(none.stored(Setting::Snapshot), QString());
        bare.onLoadSamplesClicked();
        QCOMPARE(RowCount(bare.fileList), 0);
        QVERIFY(none.dialogs.errorBoxes().isEmpty());
    }
};

// Creates a full application, which the widget tests need.
QTEST_MAIN(TestOutputAndSamples)
#include "test_output_and_samples.moc"
