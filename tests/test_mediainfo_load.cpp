// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/settings/Settings.h"
#include "gui/Dialogs.h"
#include "gui/FileList.h"
#include "gui/Form1.h"
#include "support/CommandLineProgram.h"
#include "support/RunSelf.h"
#include "support/TestFiles.h"
#include "support/TestWindow.h"
#include "support/WavWriter.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <cstring>

namespace {
// The test runs itself in this role, as a process of its own: a memory
// limit cannot be lifted again.
constexpr const char *WindowAtLimit = "--window-at-memory-limit";

// Prints the text of every message box as it is shown, one line each, and
// closes it as a user would.
class BoxReader : public QObject {
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            if (auto *box = qobject_cast<QMessageBox *>(watched)) {
                std::printf("box: %s\n", box->text().replace(QLatin1Char('\n'), QLatin1Char('|')).toUtf8().constData());
                std::fflush(stdout);
                QMetaObject::invokeMethod(box, [box] { box->done(QMessageBox::Ok); }, Qt::QueuedConnection);
            }
        return false;
    }
};

// The window with Qt's own boxes, one file listed; memory runs out just
// before "Start Converting" is pressed.
int windowAtLimit(int argc, char *argv[], const QString &wav)
{
    QApplication app(argc, argv);
    QTemporaryDir home;
    PlatformSettingsStore settings(home.filePath(QStringLiteral("config")));
    QtDialogs dialogs;
    Form1 window({settings, dialogs, home.path(), [] { return 0.5; }, [](const QUrl &) { return true; },
                  EventPump([] { QCoreApplication::processEvents(); })});
    window.onLoad();
    window.outputFolderBox->setText(home.path() + QLatin1Char('/'));
    AddFileRow(window.fileList, wav);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 3;
    window.repaint(); // painted while there is memory for Qt's painting threads
    dialogs.keepRoomForBoxes();
    BoxReader reader;
    app.installEventFilter(&reader);
    // Less than a box needs: without room held back for it, Qt fails inside
    // the box (a bad_alloc through the event loop, or a write through null).
    LimitMemory(64 * 1024);
    const bool ended = ConvertAndWait(window);
    std::puts(ended ? "ended" : "still converting");
    return 0;
}
}

class TestMediaInfoLoad : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt's own box says so, and the program lives on to close the run with
    // its closing box.
    void windowBoxWhenMemoryRunsOut()
    {
        QTemporaryDir folder;
        const QString wav = folder.filePath(QStringLiteral("a.wav"));
        QVERIFY(WriteWav(wav, WavSpec{}));
        const SelfRun child = RunSelf({QString::fromLatin1(WindowAtLimit), wav, QStringLiteral("-platform"),
                                     QStringLiteral("offscreen")});
        QVERIFY2(child.exitCode == 0, qPrintable(child.lines.join(QLatin1Char('\n'))));
        QCOMPARE(child.lines.size(), 3);
        QVERIFY2(child.lines[0].startsWith(QStringLiteral("box: libmediainfo could not be loaded: not enough memory")),
                 qPrintable(child.lines[0]));
        QVERIFY2(child.lines[1].startsWith(QStringLiteral("box: 0 of 1 files were converted.")),
                 qPrintable(child.lines[1]));
        QCOMPARE(child.lines[2], QStringLiteral("ended"));
    }

    // The command line gives the loader's reason too, and asks to install
    // the library only when there is none.
    void commandLineSaysWhy()
    {
        QTemporaryDir folder;
        const QString libraries = folder.filePath(QStringLiteral("lib"));
        WriteTestFile(libraries + QStringLiteral("/libmediainfo.so.0"), QByteArray(4096, '#'));
        QVERIFY(QDir().mkpath(folder.filePath(QStringLiteral("in"))));
        QVERIFY(QDir().mkpath(folder.filePath(QStringLiteral("out"))));
        QVERIFY(WriteWav(folder.filePath(QStringLiteral("in/a.wav")), WavSpec{}));
        QProcess process;
        QProcessEnvironment environment = withoutDisplay(folder.path());
        environment.insert(QStringLiteral("LD_LIBRARY_PATH"), libraries);
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(TUNEMILL_PROGRAM),
                      {QStringLiteral("--convert"), QStringLiteral("--out"), folder.filePath(QStringLiteral("out")),
                       folder.filePath(QStringLiteral("in/a.wav"))});
        const Outcome outcome = finish(process);
        QCOMPARE(outcome.exitCode, 1);
        QVERIFY2(outcome.err.contains(QStringLiteral("libmediainfo could not be loaded: ") + libraries
                                      + QStringLiteral("/libmediainfo.so.0: invalid ELF header; no result could be checked")),
                 qPrintable(outcome.err));
        QVERIFY2(!outcome.err.contains(QLatin1String("install")), qPrintable(outcome.err));
    }
};

int main(int argc, char *argv[])
{
    if (argc >= 3 && std::strcmp(argv[1], WindowAtLimit) == 0)
        return windowAtLimit(argc, argv, QString::fromLocal8Bit(argv[2]));
    QApplication app(argc, argv);
    TestMediaInfoLoad test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_mediainfo_load.moc"
