// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/FileList.h"
#include "gui/ProgressBar.h"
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

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A tree: a.wav, ~tmp.wav, .hidden.wav, B.WAV, notes.txt, S/b.wav, S/T/c.wav, R/d.wav
struct Tree {
    // Declared before root, so the folder exists by the time root is set from its path; swapping
    // the two members would leave root taken from a directory not yet constructed.
    QTemporaryDir dir;
    QString root = dir.path();
    Tree()
    {
        // Every name is written as a file below the root, the sub-folder paths included; the tests
        // below expect them as S/b.wav, S/T/c.wav and R/d.wav, and a drop of R also yields
        // R/README.
        for (const char *name : {"a.wav", "~tmp.wav", ".hidden.wav", "B.WAV", "notes.txt", "S/b.wav", "S/T/c.wav",
                                 "R/d.wav", "R/README"})
            WriteTestFile(root + QLatin1Char('/') + QLatin1String(name));
    }
    // Turns a path relative to the tree into an absolute one, e.g. tree("S/b.wav") gives root +
    // "/S/b.wav".
    QString operator()(const char *relative) const { return root + QLatin1Char('/') + QLatin1String(relative); }
};

// Five folders of 60 characters: a path of more than 260.
QString longFolder()
{
    // The result is relative: "L" and five slash-led segments of 60 letters make 1 + 5 × 61 = 306
    // characters, so under any temporary folder the file path passes 260, which foldersOfEveryName
    // asserts.
    QString path = QStringLiteral("L");
    for (const char letter : {'p', 'q', 'r', 's', 't'})
        path += QLatin1Char('/') + QString(60, QLatin1Char(letter));
    return path;
}

// The prompt uses "\r" as its line break and is compared whole, so any change to its wording or
// breaks must be made here too.
const QString PromptText = QStringLiteral("Enter file extension to load:\r\r(* for all files, txt for all txt files, doc "
                                          "for all doc files, etc.)\r\r* or nothing takes every audio file, and no "
                                          "pictures, playlists, logs or cue sheets.");
}

class TestAddAllAndDrop : public QObject {
    Q_OBJECT

    static void dropOn(Form1 &form, QMimeData *data, bool *accepted = nullptr)
    {
        // Drag events go to the list's viewport, where an item view takes them; (10, 10) is a
        // point inside it.
        QWidget *target = form.fileList->viewport();
        const QPoint at(10, 10);
        QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        // Reports only whether the enter event was taken; a refused enter ends the drag with no
        // move or drop sent, as a real drag would.
        if (accepted)
            *accepted = enter.isAccepted();
        if (!enter.isAccepted())
            return;
        QDragMoveEvent move(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &move);
        QDropEvent drop(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
    }

    // Builds drag data holding one local file URL per path, in the order given.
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
    // For "wav" and "WAV" alike B.WAV is taken, so the match ignores case; "~tmp.wav" and
    // ".hidden.wav" never appear, and ".wav" with its dot matches nothing. The rows list the
    // root's files first, then R, S and the deeper S/T.
    void addAllByExtension_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QStringList>("expected"); // relative to the tree
        QTest::newRow("wav") << "wav" << QStringList{"a.wav", "B.WAV", "R/d.wav", "S/b.wav", "S/T/c.wav"};
        QTest::newRow("WAV") << "WAV" << QStringList{"a.wav", "B.WAV", "R/d.wav", "S/b.wav", "S/T/c.wav"};
        QTest::newRow("*") << "*" << QStringList{"a.wav", "B.WAV", "R/d.wav", "S/b.wav", "S/T/c.wav"};
        QTest::newRow("empty") << "" << QStringList{"a.wav", "B.WAV", "R/d.wav", "S/b.wav", "S/T/c.wav"};
        QTest::newRow("txt") << "txt" << QStringList{"notes.txt"};
        QTest::newRow(".wav") << ".wav" << QStringList{};
    }

    // Each case answers the extension box first and the folder picker second, both queued before
    // the click; shown[0] and shown[1] check that order. The progress text is singular for one
    // file, e.g. "1 file added" for "txt".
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
        QCOMPARE(prompt.text, PromptText);
        QCOMPARE(prompt.proposed, QStringLiteral("wav"));
        QCOMPARE(t.dialogs.shown.at(1).text, QStringLiteral("Please select folder:"));
        QVERIFY(t.dialogs.errorBoxes().isEmpty());
        QCOMPARE(form.progressBar->text(), expected.size() == 1 ? QStringLiteral("1 file added")
                                                                : QStringLiteral("%1 files added").arg(expected.size()));
    }

    // A library as people keep it: "*" and an empty answer take its audio
    // of every format, and none of what lies beside it.
    void everyAudioFileAndNothingElse_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::newRow("*") << "*";
        QTest::newRow("empty") << "";
    }

    // Only the five files in `music` are expected; the picture, cue, log, playlist, text and
    // database files beside them must stay out.
    void everyAudioFileAndNothingElse()
    {
        QFETCH(QString, extension);
        QTemporaryDir dir;
        const QStringList music{"Artist/Album/01 - Intro.flac", "Artist/Album/02.MP3", "Artist/Album/03.ogg",
                                "Artist/Album/04.wav", "Artist/Album/05.m4a"};
        for (const QString &name : music + QStringList{"Artist/Album/cover.jpg", "Artist/Album/folder.PNG",
                                                       "Artist/Album/album.cue", "Artist/Album/rip.log",
                                                       "Artist/Album/album.m3u", "Artist/Album/album.m3u8",
                                                       "Artist/Album/notes.txt", "Artist/Album/Thumbs.db"})
            WriteTestFile(dir.filePath(name));
        TestWindow t;
        Form1 &form = t.load();
        t.dialogs.textAnswers.enqueue(extension);
        t.dialogs.folderAnswers.enqueue(dir.path());
        form.addFolderButton->click();
        QStringList expected;
        for (const QString &name : music)
            expected << dir.filePath(name);
        QCOMPARE(Rows(form), expected);
        QCOMPARE(t.stored(Setting::Extension), extension);
        QCOMPARE(form.progressBar->text(), QStringLiteral("5 files added"));
        QVERIFY(t.dialogs.messages().isEmpty());

        // The answer is offered again as it was given.
        form.onAddFolderClicked();
        QCOMPARE(t.dialogs.shown.last().proposed, extension);
    }

    // Every folder the system can name is walked, as the command line walks
    // it: "?" and paths past 260 characters included. A FIFO is no file to
    // add, an empty folder adds nothing, a link back up is walked once.
    void foldersOfEveryName_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("add all") << "add all";
        QTest::newRow("drop") << "drop";
        QTest::newRow("opened with") << "opened with";
    }

    // The same tree is walked by the button, by a drop and by OpenPaths, and all three must give
    // the same three rows.
    void foldersOfEveryName()
    {
        QFETCH(QString, how);
        QTemporaryDir dir;
        const QStringList music{"Album (2)/01 - Intro.ogg", "Why Not?/01 - Intro.flac", longFolder() + "/02.mp3"};
        for (const QString &name : music)
            WriteTestFile(dir.filePath(name));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("Empty"))));
        // A link inside "Why Not?" points back at the root; were it followed each time, the walk
        // would never end, and no file is expected through it.
        QVERIFY(QFile::link(dir.path(), dir.filePath(QStringLiteral("Why Not?/back"))));
        // A FIFO with an audio name: it must not become a row.
        QVERIFY(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("Why Not?/pipe.flac"))).constData(), 0600) == 0);
        QVERIFY(dir.filePath(music.last()).size() > 260);
        TestWindow t;
        Form1 &form = t.load();
        form.show();
        if (how == QLatin1String("add all")) {
            t.dialogs.textAnswers.enqueue(QStringLiteral("*"));
            t.dialogs.folderAnswers.enqueue(dir.path());
            form.addFolderButton->click();
        } else if (how == QLatin1String("drop")) {
            dropOn(form, files({dir.path()}));
        } else {
            form.OpenPaths({dir.path()});
        }
        QStringList expected;
        for (const QString &name : music)
            expected << dir.filePath(name);
        QCOMPARE(Rows(form), expected);
        QCOMPARE(form.progressBar->text(), QStringLiteral("3 files added"));
        QVERIFY(t.dialogs.messages().isEmpty());
    }

    // Folders that cannot be read, or named, are told in one box once the
    // walk is over, the drop of two folders too; the rest is added.
    void foldersLeftOutToldOnce_data()
    {
        QTest::addColumn<bool>("drop");
        QTest::newRow("add all") << false;
        QTest::newRow("drop") << true;
    }

    void foldersLeftOutToldOnce()
    {
        QFETCH(bool, drop);
        QTemporaryDir dir;
        for (const char *name : {"A/ok/a.flac", "A/locked/x.flac", "A/deeper/closed/y.flac", "A/deeper/b.flac",
                                 "A/raw/z.flac", "B/c.flac", "B/shut/w.flac"})
            WriteTestFile(dir.filePath(QLatin1String(name)));
        const QByteArray deeper = QFile::encodeName(dir.filePath(QStringLiteral("A")));
        // The folder "raw" under A gets a name holding bytes that are not valid UTF-8, so the walk
        // cannot turn it into a path; the variable holds A's encoded path.
        QVERIFY(::rename(deeper + "/raw", deeper + "/r\xe9sum\xe9") == 0);
        const QStringList locked{dir.filePath(QStringLiteral("A/locked")), dir.filePath(QStringLiteral("A/deeper/closed")),
                                 dir.filePath(QStringLiteral("B/shut"))};
        // Taking every permission away makes these three folders unreadable to their owner.
        for (const QString &folder : locked)
            QVERIFY(QFile::setPermissions(folder, {}));
        // Restores owner access and the readable name on any exit, the skip and failed checks
        // included, so QTemporaryDir can delete the tree.
        const auto unlock = qScopeGuard([&] {
            for (const QString &folder : locked)
                QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            // QTemporaryDir cannot name it to remove it.
            ::rename(deeper + "/r\xe9sum\xe9", deeper + "/raw");
        });
        TestWindow t;
        Form1 &form = t.load();
        form.show();
        {
            // The probe and the walk both happen inside this scope.
            const OrdinaryPermissions ordinary;
            // If the locked folder opens anyway, as it may for a user who reads every folder, the
            // test cannot show a refusal and is skipped.
            if (DIR *open = ::opendir(QFile::encodeName(locked.first()).constData())) {
                ::closedir(open);
                QSKIP("this user reads every folder");
            }
            if (drop) {
                dropOn(form, files({dir.filePath(QStringLiteral("A")), dir.filePath(QStringLiteral("B"))}));
            } else {
                t.dialogs.textAnswers.enqueue(QStringLiteral("flac"));
                t.dialogs.folderAnswers.enqueue(dir.path());
                form.addFolderButton->click();
            }
        }
        QStringList rows = Rows(form);
        // Sorting makes both orders comparable; only which files were added is checked here.
        rows.sort(); // "Add All" walks A and B level by level, a drop one after the other
        QCOMPARE(rows, (QStringList{dir.filePath(QStringLiteral("A/deeper/b.flac")),
                                    dir.filePath(QStringLiteral("A/ok/a.flac")), dir.filePath(QStringLiteral("B/c.flac"))}));
        QCOMPARE(form.progressBar->text(), QStringLiteral("3 files added"));
        // One box for all four folders, not one per folder nor one per dropped folder.
        const auto boxes = t.dialogs.messages();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().icon, Dialogs::Icon::Warning);
        const QStringList lines = boxes.first().text.split(QLatin1Char('\r'));
        QCOMPARE(lines.first(), QStringLiteral("Folders left out:"));
        QCOMPARE(lines.last(), QStringLiteral("Their files were not added."));
        for (const QString &folder : locked)
            QVERIFY2(lines.contains(folder + QStringLiteral(": permission denied")), qPrintable(boxes.first().text));
        QCOMPARE(lines.filter(QStringLiteral(": the name is not valid UTF-8")).size(), 1);
        // One header line, three "permission denied" lines, one UTF-8 line and two closing lines,
        // the last of them checked above.
        QCOMPARE(lines.size(), 1 + 4 + 2);
    }

    void addAllCancelAndRepeat()
    {
        Tree tree;
        TestWindow t;
        Form1 &form = t.load();
        // No answer is queued, which cancels the box; then nothing is stored and the picker never
        // opens, hence one dialog.
        form.onAddFolderClicked(); // cancel in the extension box
        QCOMPARE(t.stored(Setting::Extension), QStringLiteral("<absent>"));
        QCOMPARE(t.dialogs.shown.size(), 1);

        t.dialogs.textAnswers.enqueue(QStringLiteral("mp3"));
        form.onAddFolderClicked(); // folder picker cancelled
        // The extension is kept once given, even though the picker was then cancelled and no
        // folder was stored.
        QCOMPARE(t.stored(Setting::Extension), QStringLiteral("mp3"));
        QCOMPARE(t.stored(Setting::LastFolder), QStringLiteral("<absent>"));
        QCOMPARE(RowCount(form.fileList), 0);

        t.dialogs.textAnswers.enqueue(QStringLiteral("txt"));
        t.dialogs.folderAnswers.enqueue(tree.root);
        form.onAddFolderClicked();
        // Dialog 3 is the third call's extension box (0 and 1 were boxes, 2 the cancelled picker),
        // offering the last stored answer "mp3".
        QCOMPARE(t.dialogs.shown.at(3).proposed, QStringLiteral("mp3"));
        t.dialogs.textAnswers.enqueue(QStringLiteral("txt"));
        t.dialogs.folderAnswers.enqueue(tree.root);
        form.onAddFolderClicked();
        QCOMPARE(t.dialogs.shown.last().proposed, tree.root); // the picker opens where the last walk was
        // Walking the same folder twice adds its file twice; no duplicate is removed.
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
        // Each action is tried with three starting pointers, giving six rows.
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
        // A zero-interval timer fires only when events are processed, so `seen` fills only if the
        // walk lets the event loop run while it works.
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
        // Whatever pointer was set before the walk is put back after it, not reset to the default.
        QCOMPARE(form.mousePointer(), found);
        const int rows = RowCount(form.fileList);
        QVERIFY(rows > 1);
        form.clearListButton->click();
        // With the hourglass left in place Clear List must keep every row; with any other pointer
        // it empties the list.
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
        // Read without execute: B's names can be listed but its entries cannot be looked at.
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
        // B/b.wav is still added although it cannot be examined either; only the dot-file drops
        // out, and C after B shows the walk went on.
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
        // A path with a doubled slash is kept exactly as given, not normalised.
        const QString doubled = tree.root + QStringLiteral("//notes.txt");
        bool accepted = false;
        // Files come out in drop order, each folder expanded in place; the "~" and dot files and
        // R/README are kept, since dropped items are not filtered like "Add All".
        dropOn(form, files({tree("R"), tree("~tmp.wav"), doubled, tree(".hidden.wav"), tree("S")}), &accepted);
        QVERIFY(accepted);
        QCOMPARE(Rows(form), (QStringList{QStringLiteral("/first.wav"), tree("R/d.wav"), tree("R/README"),
                                          tree("~tmp.wav"), doubled, tree(".hidden.wav"), tree("S/b.wav"),
                                          tree("S/T/c.wav")}));

        // Dropping the same file again adds a second row.
        dropOn(form, files({tree("a.wav")}));
        // A second drop of the same file is not merged with the first.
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
        // notes.txt is taken although it is not audio; S is expanded between the two files.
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
                // Two-digit folder numbers keep name order equal to number order (f00 … f59); file
                // names are single digits, so they sort the same way too.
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
        // 600 walked rows after the one already present, in the order they were created.
        QCOMPARE(Rows(form), expected);
    }

    // What a run made of the rows stays with their files: rows added by
    // "Add All" or a drop, and a row taken out and put back elsewhere, leave
    // every state where it was; a row whose path changes loses its own.
    void rowStatesStayWithTheirFiles()
    {
        Tree tree;
        TestWindow t;
        Form1 &form = t.load();
        form.show();
        QTreeWidget *list = form.fileList;
        AddFileRow(list, tree("a.wav"));
        AddFileRow(list, tree("B.WAV"));
        // Reads each row's state in list order.
        auto states = [list] {
            QList<RowState> found;
            for (int i = 0; i < list->topLevelItemCount(); ++i)
                found << RowStateOf(list->topLevelItem(i));
            return found;
        };

        list->topLevelItem(1)->setToolTip(0, QStringLiteral("own"));
        // Nothing had a state, so nothing is cleared (false) and a tooltip of the row's own
        // survives.
        QVERIFY(!ClearRowStates(list));
        QCOMPARE(Rows(form), (QStringList{tree("a.wav"), tree("B.WAV")}));
        QCOMPARE(list->topLevelItem(1)->toolTip(0), QStringLiteral("own"));

        SetRowState(list->topLevelItem(0), RowState::Converted);
        SetRowState(list->topLevelItem(1), RowState::Failed, 0, QStringLiteral("why"));
        t.dialogs.textAnswers.enqueue(QStringLiteral("wav"));
        t.dialogs.folderAnswers.enqueue(tree("S"));
        form.addFolderButton->click();
        // The two rows from S start with no state, while those already there keep theirs.
        QCOMPARE(states(), (QList<RowState>{RowState::Converted, RowState::Failed, RowState::None, RowState::None}));
        // A failed row keeps the reason given to it as its tooltip.
        QCOMPARE(list->topLevelItem(1)->toolTip(0), QStringLiteral("why"));

        SetRowState(list->topLevelItem(3), RowState::Skipped);
        dropOn(form, files({tree("R/d.wav")}));
        QCOMPARE(states(), (QList<RowState>{RowState::Converted, RowState::Failed, RowState::None, RowState::Skipped,
                                            RowState::None}));

        QTreeWidgetItem *taken = list->takeTopLevelItem(0);
        QCOMPARE(RowStateOf(taken), RowState::Converted);
        // Moving a row does not reset it: Converted goes with the row to index 2.
        list->insertTopLevelItem(2, taken);
        QCOMPARE(states(), (QList<RowState>{RowState::Failed, RowState::None, RowState::Converted, RowState::Skipped,
                                            RowState::None}));
        // Changing the row's path clears both its state and the tooltip the state had set.
        list->topLevelItem(0)->setText(0, tree("other.wav"));
        QCOMPARE(RowStateOf(list->topLevelItem(0)), RowState::None);
        QVERIFY(list->topLevelItem(0)->toolTip(0).isEmpty());
    }

    // The same without the window: nobody else hears of the changes first.
    void clearingSeesRowsThatCameBack()
    {
        // A bare list with no window connected to it.
        QTreeWidget list;
        AddFileRows(&list, {QStringLiteral("/a.wav"), QStringLiteral("/b.wav")});
        SetRowState(list.topLevelItem(0), RowState::Waiting);
        QTreeWidgetItem *taken = list.takeTopLevelItem(0);
        // Row b has no state and the taken row is outside the list, so nothing is cleared; the
        // taken row keeps Waiting.
        QVERIFY(!ClearRowStates(&list));
        list.addTopLevelItem(taken);
        auto *loose = new QTreeWidgetItem;
        SetRowState(loose, RowState::Failed);
        list.addTopLevelItem(loose);
        // Now true: the returned row and a new item that arrived already marked are both found and
        // cleared.
        QVERIFY(ClearRowStates(&list));
        QCOMPARE(RowStateOf(taken), RowState::None);
        QCOMPARE(RowStateOf(loose), RowState::None);
        // A second clear finds nothing left to clear.
        QVERIFY(!ClearRowStates(&list));
    }

    void textIsRefused()
    {
        TestWindow t;
        Form1 &form = t.load();
        auto *data = new QMimeData;
        data->setText(QStringLiteral("/etc/passwd"));
        // Set to true first, so a false can only come from the refused drop.
        bool accepted = true;
        dropOn(form, data, &accepted);
        QVERIFY(!accepted);

        auto *web = new QMimeData;
        // A web URL is refused like plain text; only local files are taken, and no row is added by
        // either.
        web->setUrls({QUrl(QStringLiteral("https://www.example.com/a.wav"))});
        dropOn(form, web, &accepted);
        QVERIFY(!accepted);
        QCOMPARE(RowCount(form.fileList), 0);
    }
};

// Creates the application and runs every private slot, each one with every row of its _data table.
QTEST_MAIN(TestAddAllAndDrop)
#include "test_add_all_and_drop.moc"
