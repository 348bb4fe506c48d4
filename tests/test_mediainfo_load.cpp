// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Failure.h"
#include "core/media/MediaInfo.h"
#include "core/settings/Settings.h"
#include "gui/Dialogs.h"
#include "gui/FileList.h"
#include "gui/Form1.h"
#include "support/CommandLineProgram.h"
#include "support/TestFiles.h"
#include "support/TestWindow.h"
#include "support/WavWriter.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <cstring>

#include <sys/resource.h>
#include <unistd.h>

namespace {
// The test runs itself in these roles, as a process of its own: a memory
// limit cannot be lifted again.
constexpr const char *LoadAtLimit = "--load-at-memory-limit";
constexpr const char *WindowAtLimit = "--window-at-memory-limit";

// From now on the process may take no more than room bytes beyond what it has.
void limitMemory(rlim_t room)
{
    long pages = 0;
    if (std::FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    rlimit limit{};
    ::getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + room;
    ::setrlimit(RLIMIT_AS, &limit);
}

// Prints "number|description" of the failure to load libmediainfo.
int loadAtLimit()
{
    // Far too little for libmediainfo and what it needs, enough to tell why.
    limitMemory(1024 * 1024);
    try {
        const MediaInfoLibrary library;
        std::puts("loaded");
    } catch (const Failure &failure) {
        std::printf("%d|%s\n", failure.number(), failure.description().toUtf8().constData());
    }
    return 0;
}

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
    limitMemory(64 * 1024);
    const bool ended = ConvertAndWait(window);
    std::puts(ended ? "ended" : "still converting");
    return 0;
}

struct Child {
    int exitCode = -1; // -1: it crashed
    QStringList lines;
};

Child runSelf(const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationFilePath(), arguments);
    if (!process.waitForFinished(120000))
        process.kill();
    process.waitForFinished();
    Child child;
    child.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    child.lines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return child;
}
}

class TestMediaInfoLoad : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The reason given is the loader's own: "not found" only when no file
    // had the name.
    void loadFailures_data()
    {
        QTest::addColumn<QString>("name"); // "<folder>/" stands for a temporary folder
        QTest::addColumn<QByteArray>("content"); // of the file written at that name
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no such library") << "no-such-mediainfo" << QByteArray() << int(ErrorNumber::FileNotFound)
            << "libno-such-mediainfo could not be found: libno-such-mediainfo.so.0: cannot open shared object file: "
               "No such file or directory";
        QTest::newRow("not a library") << "<folder>/libbroken.so.0" << QByteArray(4096, '#')
                                       << int(ErrorNumber::PathFileAccess)
                                       << "libbroken.so.0 could not be loaded: <folder>/libbroken.so.0: invalid ELF header";
        QTest::newRow("an empty file") << "<folder>/libempty.so" << QByteArray("") << int(ErrorNumber::PathFileAccess)
                                       << "libempty.so could not be loaded: <folder>/libempty.so: file too short";
    }

    void loadFailures()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(int, number);
        QFETCH(QString, reason);
        QTemporaryDir folder;
        name.replace(QStringLiteral("<folder>"), folder.path());
        reason.replace(QStringLiteral("<folder>"), folder.path());
        if (name.contains(QLatin1Char('/')))
            WriteTestFile(name, content);
        try {
            const MediaInfoLibrary library(name);
            QFAIL("loaded");
        } catch (const Failure &failure) {
            QCOMPARE(failure.description(), reason);
            QCOMPARE(failure.number(), number);
        }
    }

    // A library that is there but cannot be mapped for want of memory is
    // neither "not found" nor "no such file".
    void loadWhenMemoryRunsOut()
    {
        const Child child = runSelf({QString::fromLatin1(LoadAtLimit)});
        QCOMPARE(child.exitCode, 0);
        QCOMPARE(child.lines.size(), 1);
        const QString line = child.lines.first();
        QVERIFY2(line.startsWith(QStringLiteral("%1|libmediainfo could not be loaded: not enough memory: the program "
                                                "may use no more than ").arg(int(ErrorNumber::OutOfMemory))),
                 qPrintable(line));
        QVERIFY2(line.contains(QLatin1String(" MiB (")), qPrintable(line));
        QVERIFY2(line.contains(QLatin1String("failed to map segment")) || line.contains(QLatin1String("allocate memory")),
                 qPrintable(line));
        QVERIFY2(!line.contains(QLatin1String("No such file")), qPrintable(line));
    }

    // Qt's own box says so, and the program lives on to close the run with
    // its closing box.
    void windowBoxWhenMemoryRunsOut()
    {
        QTemporaryDir folder;
        const QString wav = folder.filePath(QStringLiteral("a.wav"));
        QVERIFY(WriteWav(wav, WavSpec{}));
        const Child child = runSelf({QString::fromLatin1(WindowAtLimit), wav, QStringLiteral("-platform"),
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
    if (argc == 2 && std::strcmp(argv[1], LoadAtLimit) == 0)
        return loadAtLimit();
    if (argc >= 3 && std::strcmp(argv[1], WindowAtLimit) == 0)
        return windowAtLimit(argc, argv, QString::fromLocal8Bit(argv[2]));
    QApplication app(argc, argv);
    TestMediaInfoLoad test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_mediainfo_load.moc"
