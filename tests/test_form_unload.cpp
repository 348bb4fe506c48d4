// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/FileList.h"
#include "support/ConvertFixture.h"
#include "support/TestFiles.h"
#include "support/TestWindow.h"
#include "support/WavWriter.h"

#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTimer>
#include <QtTest>

#include <cstdlib>

namespace {
// In the child: a run of long files on the bundled encoder, and the window
// closed once both encoders have written part of their results.
int closeDuringRun(const QString &folder)
{
    TestWindow t;
    t.settings.write(Setting::Jobs, QStringLiteral("2"));
    Form1 &form = t.load();
    form.show();
    form.outputFolderBox->setText(folder + QStringLiteral("/out"));
    for (const char *name : {"a.wav", "b.wav", "c.wav"}) {
        const QString input = folder + QStringLiteral("/in/") + QLatin1String(name);
        WriteWav(input, {44100, 2, 16, false, false, 300.0});
        AddFileRow(form.fileList, input);
    }
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &form, [&] {
        // Both running encoders are well into their files (long enough for
        // the test to see them on a busy machine): close now.
        const QStringList partial = WorkingFiles(folder + QStringLiteral("/out"));
        if (partial.size() == 2 && QFileInfo(partial.first()).size() > 200000
            && QFileInfo(partial.last()).size() > 200000)
            form.close();
    });
    poll.start(20);
    form.onStartClicked();
    QTimer::singleShot(60000, [] { std::_Exit(3); });
    return QCoreApplication::exec() == 0 ? 4 : 5; // only reached if closing did not end the program
}

}

class TestFormUnload : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Closing the window in the middle of a run ends the program at once with
    // code 0; its encoders go, and so do their half-written files and the
    // encoder folder.
    void closingDuringRun()
    {
        PrivateTemp temp;
        QTemporaryDir files;
        QDir().mkpath(files.filePath(QStringLiteral("in")));
        QDir().mkpath(files.filePath(QStringLiteral("out")));
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TUNEMILL_CLOSE_DURING_RUN"), files.path());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted());
        const qint64 program = child.processId();
        QList<qint64> encoders; // every process it started, seen while it ran
        QDeadlineTimer deadline(180000); // a busy machine takes its time making the files
        while (!child.waitForFinished(20) && !deadline.hasExpired())
            for (qint64 id : ChildrenOf(program))
                if (!encoders.contains(id))
                    encoders << id;
        QCOMPARE(child.state(), QProcess::NotRunning);
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QVERIFY(encoders.size() >= 2);
        QVERIFY(!AnyRunning(encoders));
        QCOMPARE(Entries(temp.dir.path()), QStringList());
        QCOMPARE(Entries(files.filePath(QStringLiteral("out"))), QStringList());
    }
};

int main(int argc, char *argv[])
{
    const QByteArray folder = qgetenv("TUNEMILL_CLOSE_DURING_RUN");
    QApplication app(argc, argv);
    if (!folder.isEmpty())
        return closeDuringRun(QString::fromLocal8Bit(folder));
    TestFormUnload test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_form_unload.moc"
