// "Start Converting": every row of the list, top to bottom, through the encoder.
#include "convert/BitRate.h"
#include "convert/Encoder.h"
#include "convert/MediaInfo.h"
#include "convert/PathHelpers.h"
#include "convert/ProcessRunner.h"
#include "convert/RunRules.h"
#include "app/Config.h"
#include "app/ErrorReport.h"
#include "app/Form1.h"
#include "app/ProgressBar.h"
#include "app/StartupRules.h"
#include "intake/FileList.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>
#include <QSet>
#include <QTreeWidget>

namespace {
QString failureReason(int exitCode, const RunReport &report)
{
    if (!report.started)
        return QStringLiteral("the encoder could not be started");
    if (!report.lastErrorLines.isEmpty())
        return report.lastErrorLines.last();
    if (report.crashed)
        return QStringLiteral("the encoder stopped unexpectedly");
    if (exitCode != 0)
        return QStringLiteral("the encoder ended with code %1").arg(exitCode);
    return QStringLiteral("the encoder wrote no output");
}

// Files beside each input when neither output choice is selected.
bool savesBesideInput(const Form1 &form)
{
    return form.Option4->isChecked() || !form.Option3->isChecked();
}
}

void Form1::PushButton2_Click()
{
    ErrorTrap trap(QString::fromLatin1(Config::Location::PushButton2Click), BoxReporter(services_.dialogs, this));
    auto message = [this](const QString &text) {
        services_.dialogs.showMessage(this, ApplicationTitle(), text, Dialogs::Icon::None, Dialogs::Buttons::Ok);
    };

    if (IsConverting) // 100
        return;
    IsConverting = true; // 102

    if (trap.test(104, [&] { return RowCount(ListView1) > 0; })) {
        if (trap.test(106, [&] { return IsFolder(Text1->text()) == true || savesBesideInput(*this); })) {
            trap.step(108, [&] { setMousePointer(Pointer::Hourglass); });
            QString width;
            trap.step(110, [&] { width = GetProcessorAddressWidth(); });
            QByteArray image;
            if (width == QLatin1String("64")) // 112
                trap.step(114, [&] { image = ReadResource(QStringLiteral("CUSTOM"), 102); });
            else
                trap.step(116, [&] { image = ReadResource(QStringLiteral("CUSTOM"), 101); });
            bool encoderReady = false;
            trap.step(118, [&] {
                PrepareEncoderFolder();
                DeployEncoder(image);
                encoderReady = true;
            });
            QString encoder;
            trap.step(120, [&] { encoder = EncoderPath(); });

            QList<RowFailure> failures;
            OutputClaims claims;
            QSet<QString> inputs;
            int rows = 0;
            trap.step(122, [&] {
                rows = RowCount(ListView1);
                for (int i = 1; i <= rows; ++i)
                    inputs.insert(QFileInfo(RowText(ListView1, i)).absoluteFilePath());
            });
            for (int i = 1; i <= rows; ++i) {
                QString input;
                trap.step(124, [&] { input = RowText(ListView1, i); });
                trap.step(126, [&] { ProgressBar1->setProgressValue(double(i) / RowCount(ListView1) * 100.0); });
                trap.step(128, [&] { ProgressBar1->setText(QStringLiteral("Processing: ") + FileNameOfPath(input)); });
                trap.step(130, [&] { QCoreApplication::processEvents(); });
                trap.step(132, [&] { setMousePointer(Pointer::Hourglass); });

                QString output;
                trap.step(134, [&] {
                    const QString folder = Text1->text();
                    output = OutputPathFor(input, Option3->isChecked() ? &folder : nullptr);
                });
                if (!encoderReady) {
                    failures.append({input, QStringLiteral("the encoder could not be prepared")});
                    continue;
                }
                // Never let an output replace an input of this run.
                if (SameFile(output, input) || inputs.contains(QFileInfo(output).absoluteFilePath())) {
                    failures.append({input, QStringLiteral("its output would replace an input file")});
                    continue;
                }
                output = claims.claim(output, input);
                trap.step(142, [&] { DeleteFileQuietly(output); });

                QString rate;
                if (Option1->isChecked()) // 144
                    trap.step(146, [&] { rate = getAudioBitRate(input, getBitRate(Combo1->currentText())); });
                else
                    trap.step(150, [&] { rate = RateText(getBitRate(Combo1->currentText())); });
                if (rate.isEmpty()) {
                    failures.append({input, QStringLiteral("no bit rate could be found for it")});
                    continue;
                }

                int exitCode = 0;
                RunReport report;
                trap.step(152, [&] {
                    RunOptions options;
                    options.windowStyle = WindowStyle::Hidden;
                    options.bar = ProgressBar1;
                    options.progressText = ProgressBar1->text();
                    options.progressStart = ProgressBar1->value();
                    options.rowCount = RowCount(ListView1);
                    // "file:" keeps any file name from being read as an option or a protocol.
                    exitCode = RunAndWait(encoder,
                                          {QStringLiteral("-i"), QStringLiteral("file:") + input, QStringLiteral("-ab"),
                                           rate, QStringLiteral("-acodec"), QStringLiteral("aac"),
                                           QStringLiteral("file:") + output},
                                          options, &report);
                });
                const QFileInfo written(output);
                if (!report.started || report.crashed || exitCode != 0 || !written.isFile() || written.size() == 0) {
                    failures.append({input, failureReason(exitCode, report)});
                    DeleteFileQuietly(output);
                }
            }
            trap.step(156, [&] { DeleteFileQuietly(EncoderPath()); });
            trap.step(158, [&] { setMousePointer(Pointer::Default); });
            trap.step(160, [&] { ProgressBar1->setValue(0); });
            trap.step(162, [&] { ProgressBar1->setText(QStringLiteral("Progress Bar")); });
            trap.step(164, [&] { message(RunSummary(rows, failures)); });
        } else {
            trap.step(166, [&] { message(QStringLiteral("Folder does not exist. Please select another folder.")); });
        }
    } else {
        trap.step(168, [&] { message(QStringLiteral("No files added.")); });
    }
    IsConverting = false; // 170
}
