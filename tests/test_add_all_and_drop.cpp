// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/FileList.h"
#include "gui/RowStatus.h"
#include "support/OrdinaryPermissions.h"
#include "support/TestWindow.h"

#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QTreeWidget>
#include <QtTest>

#include <unistd.h>

namespace {
// A tree: a.wav, ~tmp.wav, .hidden.wav, B.WAV, notes.txt, S/b.wav, S/T/c.wav, R/d.wav
struct Tree {
    QTemporaryDir dir;
    QString root = dir.path();
    Tree()
    {
        for (const char *name : {"a.wav", "~tmp.wav", ".hidden.wav", "B.WAV", "notes.txt", "S/b.wav", "S/T/c.wav",
                                 "R/d.wav", "R/README"})
            WriteTestFile(root + QLatin1Char('/') + QLatin1String(name));
    }
    QString operator()(const char *relative) const { return root + QLatin1Char('/') + QLatin1String(relative); }
};
}

class TestAddAllAndDrop : public QObject {
    Q_OBJECT

    static void dropOn(Form1 &form, QMimeData *data, bool *accepted = nullptr)
    {
        QWidget *target = form.fileList->viewport();
        const QPoint at(10, 10);
        QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        if (accepted)
            *accepted = enter.isAccepted();
        if (!enter.isAccepted())
            return;
        QDragMoveEvent move(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &move);
        QDropEvent drop(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
    }

    static QMimeData *files(const QStringList &paths)
    {
        auto *data = new QMimeData;
        QList<QUrl> urls;
        for (const QString &p : paths)
            urls << QUrl::fromLocalFile(p);
        data->setUrls(urls);
        return data;
    }

private Q_SLOTS:
    void addAllByExtension_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QStringList>("expected"); // relative to the tree
        QTest::newRow("wav") << "wav" << QStringList{"a.wav", "B.WAV", "R/d.wav", "S/b.wav", "S/T/c.wav"};
        QTest::newRow("WAV") << "WAV" << QStringList{"a.wav", "B.WAV", "R/d.wav", "S/b.wav", "S/T/c.wav"};
        QTest::newRow("*") << "*"
                           << QStringList{"a.wav", "B.WAV", "notes.txt", "R/d.wav", "R/README", "S/b.wav", "S/T/c.wav"};
        QTest::newRow(".wav") << ".wav" << QStringList{};
    }

    void addAllByExtension()
    {
        QFETCH(QString, extension);
        QFETCH(QStringList, expected);
        Tree tree;
        TestWindow t;
        Form1 &form = t.load();
        t.dialogs.textAnswers.enqueue(extension);
        t.dialogs.folderAnswers.enqueue(tree.root);
        form.addFolderButton->click();

        QStringList want;
        for (const QString &r : expected)
            want << tree.root + QLatin1Char('/') + r;
        QCOMPARE(Rows(form), want);
        QCOMPARE(t.stored(Setting::Extension), extension);
        QCOMPARE(t.stored(Setting::LastFolder), tree.root);
        QCOMPARE(form.mousePointer(), int(Pointer::Default));
        const auto prompt = t.dialogs.shown.first();
        QCOMPARE(prompt.kind, QStringLiteral("text"));
        QCOMPARE(prompt.title, QStringLiteral("Tunemill"));
        QCOMPARE(prompt.text, QStringLiteral("Enter file extension to load:\r\r(* for all files, txt for all txt files, "
                                             "doc for all doc files, etc.)"));
        QCOMPARE(prompt.proposed, QStringLiteral("wav"));
        QCOMPARE(t.dialogs.shown.at(1).text, QStringLiteral("Please select folder:"));
        QVERIFY(t.dialogs.errorBoxes().isEmpty());
    }

    void addAllCancelAndRepeat()
    {
        Tree tree;
        TestWindow t;
        Form1 &form = t.load();
        form.onAddFolderClicked(); // cancel in the extension box
        QCOMPARE(t.stored(Setting::Extension), QStringLiteral("<absent>"));
        QCOMPARE(t.dialogs.shown.size(), 1);

        t.dialogs.textAnswers.enqueue(QStringLiteral("mp3"));
        form.onAddFolderClicked(); // folder picker cancelled
        QCOMPARE(t.stored(Setting::Extension), QStringLiteral("mp3"));
        QCOMPARE(t.stored(Setting::LastFolder), QStringLiteral("<absent>"));
        QCOMPARE(RowCount(form.fileList), 0);

        t.dialogs.textAnswers.enqueue(QStringLiteral("txt"));
        t.dialogs.folderAnswers.enqueue(tree.root);
        form.onAddFolderClicked();
        QCOMPARE(t.dialogs.shown.at(3).proposed, QStringLiteral("mp3"));
        t.dialogs.textAnswers.enqueue(QStringLiteral("txt"));
        t.dialogs.folderAnswers.enqueue(tree.root);
        form.onAddFolderClicked();
        QCOMPARE(t.dialogs.shown.last().proposed, tree.root); // the picker opens where the last walk was
        QCOMPARE(Rows(form), (QStringList{tree("notes.txt"), tree("notes.txt")}));
    }

    // Hidden + archive (34) is skipped inside folders; read-only hidden (35) is taken.
    void plainHiddenFilesSkipped()
    {
        QTemporaryDir dir;
        WriteTestFile(dir.filePath(QStringLiteral(".plain.wav")));
        WriteTestFile(dir.filePath(QStringLiteral(".readonly.wav")), "x", QFileDevice::ReadOwner | QFileDevice::ReadGroup);
        TestWindow t;
        Form1 &form = t.load();
        t.dialogs.textAnswers.enqueue(QStringLiteral("wav"));
        t.dialogs.folderAnswers.enqueue(dir.path());
        form.onAddFolderClicked();
        // Root may write anything, so the read-only one is read-only only for other users.
        const QStringList expected = ::geteuid() == 0 ? QStringList{} : QStringList{dir.filePath(QStringLiteral(".readonly.wav"))};
        QCOMPARE(Rows(form), expected);
    }

    // Both show the hourglass during their walk and leave the pointer as they
    // found it: a run's hourglass stays, so "Clear List" still refuses.
    void pointerLeftAsFound_data()
    {
        QTest::addColumn<bool>("drop");
        QTest::addColumn<int>("found");
        for (const bool drop : {false, true}) {
            const char *action = drop ? "drop" : "add all";
            QTest::addRow("%s, default", action) << drop << int(Pointer::Default);
            QTest::addRow("%s, hourglass", action) << drop << int(Pointer::Hourglass);
            QTest::addRow("%s, hand", action) << drop << int(Pointer::Custom);
        }
    }

    void pointerLeftAsFound()
    {
        QFETCH(bool, drop);
        QFETCH(int, found);
        Tree tree;
        TestWindow t;
        Form1 &form = t.load();
        form.show();
        AddFileRow(form.fileList, QStringLiteral("/first.wav"));
        form.setMousePointer(found);
        QList<int> seen;
        QTimer probe;
        connect(&probe, &QTimer::timeout, [&] { seen << form.mousePointer(); });
        probe.start(0);
        if (drop) {
            dropOn(form, files({tree.root}));
        } else {
            t.dialogs.textAnswers.enqueue(QStringLiteral("*"));
            t.dialogs.folderAnswers.enqueue(tree.root);
            form.addFolderButton->click();
        }
        probe.stop();
        QVERIFY(seen.contains(Pointer::Hourglass));
        QCOMPARE(form.mousePointer(), found);
        const int rows = RowCount(form.fileList);
        QVERIFY(rows > 1);
        form.clearListButton->click();
        QCOMPARE(RowCount(form.fileList), found == Pointer::Hourglass ? rows : 0);
    }

    // A sub-folder that can be listed but not examined: its dot-file cannot
    // be looked at and is left out without a box; the walk goes on.
    void unexaminableDotFile_data()
    {
        QTest::addColumn<bool>("drop");
        QTest::newRow("add all") << false;
        QTest::newRow("drop") << true;
    }

    void unexaminableDotFile()
    {
        QFETCH(bool, drop);
        QTemporaryDir dir;
        for (const char *name : {"z.wav", "A/a.wav", "B/.x.wav", "B/b.wav", "C/c.wav"})
            WriteTestFile(dir.filePath(QLatin1String(name)));
        const QString locked = dir.filePath(QStringLiteral("B"));
        QVERIFY(QFile::setPermissions(locked, QFileDevice::ReadOwner));
        const auto unlock = qScopeGuard([&] {
            QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        });
        TestWindow t;
        Form1 &form = t.load();
        form.show();
        {
            const OrdinaryPermissions ordinary;
            if (drop) {
                dropOn(form, files({dir.path()}));
            } else {
                t.dialogs.textAnswers.enqueue(QStringLiteral("wav"));
                t.dialogs.folderAnswers.enqueue(dir.path());
                form.addFolderButton->click();
            }
        }
        QCOMPARE(Rows(form), (QStringList{dir.filePath(QStringLiteral("z.wav")), dir.filePath(QStringLiteral("A/a.wav")),
                                          dir.filePath(QStringLiteral("B/b.wav")), dir.filePath(QStringLiteral("C/c.wav"))}));
        QVERIFY(t.dialogs.errorBoxes().isEmpty());
    }

    void dropFilesAndFolders()
    {
        Tree tree;
        TestWindow t;
        Form1 &form = t.load();
        form.show();
        AddFileRow(form.fileList, QStringLiteral("/first.wav"));
        const QString doubled = tree.root + QStringLiteral("//notes.txt");
        bool accepted = false;
        dropOn(form, files({tree("R"), tree("~tmp.wav"), doubled, tree(".hidden.wav"), tree("S")}), &accepted);
        QVERIFY(accepted);
        QCOMPARE(Rows(form), (QStringList{QStringLiteral("/first.wav"), tree("R/d.wav"), tree("R/README"),
                                          tree("~tmp.wav"), doubled, tree(".hidden.wav"), tree("S/b.wav"),
                                          tree("S/T/c.wav")}));

        // Dropping the same file again adds a second row.
        dropOn(form, files({tree("a.wav")}));
        dropOn(form, files({tree("a.wav")}));
        QCOMPARE(Rows(form).count(tree("a.wav")), 2);
    }

    // "tunemill FILE FOLDER ...": the rows in the order given, each folder
    // walked for every file as a drop walks it.
    void openedWithPaths()
    {
        Tree tree;
        TestWindow t;
        Form1 &form = t.load();
        AddFileRow(form.fileList, QStringLiteral("/first.wav"));
        form.OpenPaths({tree("notes.txt"), tree("S"), tree("a.wav")});
        QCOMPARE(Rows(form), (QStringList{QStringLiteral("/first.wav"), tree("notes.txt"), tree("S/b.wav"),
                                          tree("S/T/c.wav"), tree("a.wav")}));
        QVERIFY(t.dialogs.errorBoxes().isEmpty());
    }

    // Many folders: every file once, in walk order, after the rows already there.
    void addAllOfManyFolders()
    {
        QTemporaryDir dir;
        QStringList expected{QStringLiteral("/first.wav")};
        for (int folder = 0; folder < 60; ++folder)
            for (int file = 0; file < 10; ++file) {
                const QString path = dir.filePath(QStringLiteral("f%1/%2.wav").arg(folder, 2, 10, QLatin1Char('0')).arg(file));
                WriteTestFile(path);
                expected << path;
            }
        TestWindow t;
        Form1 &form = t.load();
        AddFileRow(form.fileList, QStringLiteral("/first.wav"));
        t.dialogs.textAnswers.enqueue(QStringLiteral("wav"));
        t.dialogs.folderAnswers.enqueue(dir.path());
        form.addFolderButton->click();
        QCOMPARE(Rows(form), expected);
    }

    // What a run made of the rows stays until the list changes; then it goes
    // from every row, also from rows added and from a row put back.
    void rowStatesGoWhenTheListChanges()
    {
        Tree tree;
        TestWindow t;
        Form1 &form = t.load();
        form.show();
        QTreeWidget *list = form.fileList;
        AddFileRow(list, tree("a.wav"));
        AddFileRow(list, tree("B.WAV"));
        auto states = [list] {
            QList<RowState> found;
            for (int i = 0; i < list->topLevelItemCount(); ++i)
                found << RowStateOf(list->topLevelItem(i));
            return found;
        };

        list->topLevelItem(1)->setToolTip(0, QStringLiteral("own"));
        QVERIFY(!ClearRowStates(list));
        QCOMPARE(Rows(form), (QStringList{tree("a.wav"), tree("B.WAV")}));
        QCOMPARE(list->topLevelItem(1)->toolTip(0), QStringLiteral("own"));

        SetRowState(list->topLevelItem(0), RowState::Converted);
        SetRowState(list->topLevelItem(1), RowState::Failed, 0, QStringLiteral("why"));
        QCOMPARE(states(), (QList<RowState>{RowState::Converted, RowState::Failed}));
        t.dialogs.textAnswers.enqueue(QStringLiteral("wav"));
        t.dialogs.folderAnswers.enqueue(tree("S"));
        form.addFolderButton->click();
        QCOMPARE(states(), QList<RowState>(4, RowState::None));
        QVERIFY(list->topLevelItem(1)->toolTip(0).isEmpty());

        SetRowState(list->topLevelItem(3), RowState::Skipped);
        dropOn(form, files({tree("R/d.wav")}));
        QCOMPARE(states(), QList<RowState>(5, RowState::None));

        // Taken out, a row keeps its state; put back, it loses it.
        SetRowState(list->topLevelItem(0), RowState::Stopped);
        QTreeWidgetItem *taken = list->takeTopLevelItem(0);
        QCOMPARE(RowStateOf(taken), RowState::Stopped);
        list->insertTopLevelItem(2, taken);
        QCOMPARE(states(), QList<RowState>(5, RowState::None));
    }

    // The same without the window: nobody else hears of the changes first.
    void clearingSeesRowsThatCameBack()
    {
        QTreeWidget list;
        AddFileRows(&list, {QStringLiteral("/a.wav"), QStringLiteral("/b.wav")});
        SetRowState(list.topLevelItem(0), RowState::Waiting);
        QTreeWidgetItem *taken = list.takeTopLevelItem(0);
        QVERIFY(!ClearRowStates(&list));
        list.addTopLevelItem(taken);
        auto *loose = new QTreeWidgetItem;
        SetRowState(loose, RowState::Failed);
        list.addTopLevelItem(loose);
        QVERIFY(ClearRowStates(&list));
        QCOMPARE(RowStateOf(taken), RowState::None);
        QCOMPARE(RowStateOf(loose), RowState::None);
        QVERIFY(!ClearRowStates(&list));
    }

    void textIsRefused()
    {
        TestWindow t;
        Form1 &form = t.load();
        auto *data = new QMimeData;
        data->setText(QStringLiteral("/etc/passwd"));
        bool accepted = true;
        dropOn(form, data, &accepted);
        QVERIFY(!accepted);

        auto *web = new QMimeData;
        web->setUrls({QUrl(QStringLiteral("https://www.example.com/a.wav"))});
        dropOn(form, web, &accepted);
        QVERIFY(!accepted);
        QCOMPARE(RowCount(form.fileList), 0);
    }
};

QTEST_MAIN(TestAddAllAndDrop)
#include "test_add_all_and_drop.moc"
