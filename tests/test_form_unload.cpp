#include "convert/Encoder.h"
#include "intake/FileList.h"
#include "support/ConvertFixture.h"
#include "support/TestWindow.h"

#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTimer>
#include <QtTest>

#include <cstdlib>

namespace {
// In the child: a run whose encoder takes long, and the window closed during it.
int closeDuringRun(const QString &marker)
{
    TestWindow t;
    const QByteArray encoder = QStringLiteral("#!/bin/sh\ntouch '%1'\nsleep 30\n").arg(marker).toUtf8();
    t.readResource = [encoder](const QString &, int) { return encoder; };
    Form1 &form = t.load();
    form.show();
    form.Text1->setText(t.home.path());
    WriteTestFile(t.home.filePath(QStringLiteral("in.wav")));
    AddFileRow(form.ListView1, t.home.filePath(QStringLiteral("in.wav")));
    QTimer::singleShot(500, &form, [&] { form.close(); });
    form.PushButton2_Click();
    return 3; // only reached if closing did not end the program
}
}

class TestFormUnload : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Closing the window ends the program at once, even in the middle of a
    // run; the encoder that runs then is left alone.
    void closingEndsAtOnce()
    {
        PrivateTemp temp;
        const QString marker = temp.dir.filePath(QStringLiteral("encoder-started"));
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TUNEMILL_CLOSE_DURING_RUN"), marker);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QVERIFY(QFile::exists(marker)); // the run had started its encoder
        const QStringList left = QDir(temp.dir.path()).entryList({QStringLiteral("tunemill-*")}, QDir::Dirs);
        QCOMPARE(left.size(), 1); // and nothing was cleaned up
        QProcess::execute(QStringLiteral("pkill"), {QStringLiteral("-f"), temp.dir.filePath(left.value(0))});
    }
};

int main(int argc, char *argv[])
{
    const QByteArray marker = qgetenv("TUNEMILL_CLOSE_DURING_RUN");
    if (!marker.isEmpty()) {
        QApplication app(argc, argv);
        return closeDuringRun(QString::fromLocal8Bit(marker));
    }
    QApplication app(argc, argv);
    TestFormUnload test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_form_unload.moc"
