// Converts a batch of WAV files through "Start Converting" and through a plain
// shell loop over the same bundled encoder, and prints both times.
#include "app/Form1.h"
#include "app/Settings.h"
#include "convert/Encoder.h"
#include "intake/FileList.h"
#include "support/ScriptedDialogs.h"
#include "support/WavWriter.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <cstdio>

namespace {
double shellLoopSeconds(const QString &encoder, const QString &in, const QString &out)
{
    QProcess loop;
    loop.setWorkingDirectory(in);
    loop.start(QStringLiteral("bash"),
               {QStringLiteral("-c"),
                QStringLiteral("for f in *.wav; do \"$0\" -i \"file:$f\" -ab 128k -acodec aac \"file:$1/${f%.wav}.m4a\" "
                               "</dev/null >/dev/null 2>&1 || exit 1; done"),
                encoder, out});
    QElapsedTimer timer;
    timer.start();
    loop.waitForFinished(-1);
    if (loop.exitCode() != 0)
        qFatal("the shell loop failed");
    return timer.nsecsElapsed() / 1e9;
}
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int files = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 200;
    QTemporaryDir dir;
    qputenv("TEMP", dir.path().toLocal8Bit());
    const QString in = dir.filePath(QStringLiteral("in"));
    QDir().mkpath(in);
    for (int i = 0; i < files; ++i)
        WriteWav(in + QStringLiteral("/tone%1.wav").arg(i, 3, 10, QLatin1Char('0')), {44100, 2, 16, false, false, 2.0});

    // Through the program.
    PlatformSettingsStore settings(dir.filePath(QStringLiteral("config")));
    ScriptedDialogs dialogs;
    Form1 form({settings, dialogs, dir.path(), [] { return 0.5; }, [](const QUrl &) { return true; }});
    form.Form_Load();
    const QString outProgram = dir.filePath(QStringLiteral("out-program"));
    QDir().mkpath(outProgram);
    form.Text1->setText(outProgram);
    form.Option2->click();
    SetComboText(form.Combo1, QStringLiteral("128 kbps"));
    for (const QString &name : QDir(in).entryList({QStringLiteral("*.wav")}, QDir::Files, QDir::Name))
        AddFileRow(form.ListView1, in + QLatin1Char('/') + name);
    QElapsedTimer timer;
    timer.start();
    form.PushButton2_Click();
    const double program = timer.nsecsElapsed() / 1e9;
    if (dialogs.messages().value(0).text != QLatin1String("Done."))
        qFatal("the run failed: %s", qPrintable(dialogs.messages().value(0).text));

    // The same encoder in a plain loop.
    const DeployedEncoder encoder(
        ReadResource(QStringLiteral("CUSTOM"), GetProcessorAddressWidth() == QLatin1String("64") ? 102 : 101));
    const QString outLoop = dir.filePath(QStringLiteral("out-loop"));
    QDir().mkpath(outLoop);
    const double loop = shellLoopSeconds(encoder.path(), in, outLoop);

    std::printf("files %d (2 s stereo 44.1 kHz each)\n", files);
    std::printf("program_seconds %.3f\nshell_loop_seconds %.3f\n", program, loop);
    const QString system = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (!system.isEmpty()) {
        const QString outSystem = dir.filePath(QStringLiteral("out-system"));
        QDir().mkpath(outSystem);
        std::printf("system_ffmpeg_loop_seconds %.3f\n", shellLoopSeconds(system, in, outSystem));
    }
    std::printf("ratio %.4f\n", program / loop);
    return 0;
}
