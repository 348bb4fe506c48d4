// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/FileList.h"
#include "support/TestWindow.h"

#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

// Each test queues what a file dialog returns in t.dialogs.fileAnswers before pressing add, then
// reads the dialogs shown from t.dialogs.shown and the list's rows from Rows.
class TestAddFiles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void dialogChoices_data()
    {
        QTest::addColumn<QStringList>("returned");
        QTest::addColumn<QStringList>("expectedRows");
        // An empty list, as a cancelled dialog gives, adds no row.
        QTest::newRow("cancel") << QStringList{} << QStringList{};
        // A single entry is a full path and is added as it stands, its doubled slash kept.
        QTest::newRow("one file as returned") << QStringList{"/music//song.wav"} << QStringList{"/music//song.wav"};
        // With several entries the first is the folder and the rest are names in it; "/" and
        // "a.wav" give "/a.wav", not "//a.wav".
        QTest::newRow("three in the root") << QStringList{"/", "a.wav", "b.wav", "c.wav"}
                                           << QStringList{"/a.wav", "/b.wav", "/c.wav"};
        // Names are added whether or not they exist or end in .wav.
        QTest::newRow("two in a folder") << QStringList{"/music/in", "x.wav", "no such.txt"}
                                         << QStringList{"/music/in/x.wav", "/music/in/no such.txt"};
    }

    void dialogChoices()
    {
        QFETCH(QStringList, returned);
        QFETCH(QStringList, expectedRows);
        TestWindow t;
        Form1 &form = t.load();
        // A row already present shows that chosen files are appended after it rather than put in
        // place of the list.
        AddFileRow(form.fileList, QStringLiteral("/already.wav"));
        t.dialogs.fileAnswers.enqueue(returned);
        form.addFilesButton->click();

        QCOMPARE(t.dialogs.shown.size(), 1);
        QCOMPARE(t.dialogs.shown.first().kind, QStringLiteral("files"));
        QCOMPARE(t.dialogs.shown.first().title, QStringLiteral("Add File(s) - Hold Ctrl to select multiple files"));
        // Every format the encoders read first, so a folder of FLAC files
        // is not shown empty; then WAV alone, as always.
        const QStringList filters = t.dialogs.shown.first().text.split(QStringLiteral(";;"));
        QCOMPARE(filters.size(), 2);
        QVERIFY(filters.first().startsWith(QLatin1String("All audio files (")) && filters.first().endsWith(QLatin1Char(')')));
        // Takes the text between the first '(' and the last ')' and splits it on spaces: "All
        // audio files (*.wav *.flac)" gives "*.wav" and "*.flac".
        const QStringList patterns = filters.first().section(QLatin1Char('('), 1).chopped(1).split(QLatin1Char(' '));
        for (const char *audio : {"*.wav", "*.flac", "*.mp3", "*.ogg", "*.opus", "*.m4a", "*.aiff", "*.wv", "*.ape"})
            QVERIFY2(patterns.contains(QLatin1String(audio)), audio);
        for (const char *other : {"*.jpg", "*.png", "*.cue", "*.log", "*.m3u", "*.txt"})
            QVERIFY2(!patterns.contains(QLatin1String(other)), other);
        QCOMPARE(filters.last(), QStringLiteral("WAV Files (*.wav)"));
        QCOMPARE(Rows(form), QStringList{QStringLiteral("/already.wav")} + expectedRows);
    }

    void sameFileTwiceGivesTwoRows()
    {
        TestWindow t;
        Form1 &form = t.load();
        t.dialogs.fileAnswers.enqueue({QStringLiteral("/m/a.wav")});
        t.dialogs.fileAnswers.enqueue({QStringLiteral("/m"), QStringLiteral("a.wav"), QStringLiteral("b.wav")});
        form.onAddFilesClicked();
        form.onAddFilesClicked();
        // No duplicate check: the two queued answers are used in order, so /m/a.wav appears twice.
        QCOMPARE(Rows(form), (QStringList{"/m/a.wav", "/m/a.wav", "/m/b.wav"}));
    }
};

QTEST_MAIN(TestAddFiles)
#include "test_add_files.moc"
