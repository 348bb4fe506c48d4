// "Start Converting": every row of the list, top to bottom, through the encoder.
#include "app/Config.h"
#include "app/ErrorReport.h"
#include "app/Form1.h"
#include "app/ProgressBar.h"
#include "app/StartupRules.h"
#include "convert/BitRate.h"
#include "convert/ConversionJob.h"
#include "convert/Encoder.h"
#include "convert/MediaInfo.h"
#include "convert/PathHelpers.h"
#include "convert/ProcessRunner.h"
#include "convert/RunRules.h"
#include "intake/FileList.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTreeWidget>

#include <optional>

namespace {
// Files beside each input when neither output choice is selected.
bool savesBesideInput(const Form1 &form)
{
    // True when Option4 is checked or Option3 is not. Outputs then go beside each input, so the
    // folder typed in Text1 need not exist.
    return form.Option4->isChecked() || !form.Option3->isChecked();
}
}

void Form1::PushButton2_Click()
{
    // Each step's number goes into the error report. A failed step leaves its result unset, and
    // the checks further down deal with that: a missing encoder, output or rate marks the row as
    // failed.
    ErrorTrap trap(QString::fromLatin1(Config::Location::PushButton2Click), BoxReporter(services_.dialogs, this));
    auto message = [this](const QString &text) {
        services_.dialogs.showMessage(this, ApplicationTitle(), text, Dialogs::Icon::None, Dialogs::Buttons::Ok);
    };

    // Both RunAndWait and the pump step run the event loop during a conversion, so a second click
    // can arrive mid-run; IsConverting makes that click return at once.
    if (IsConverting) // 100
        return;
    IsConverting = true; // 102

    if (trap.test(104, [&] { return RowCount(ListView1) > 0; })) {
        if (trap.test(106, [&] { return IsFolder(Text1->text()) == true || savesBesideInput(*this); })) {
            trap.step(108, [&] { setMousePointer(Pointer::Hourglass); });
            QString width;
            trap.step(110, [&] { width = GetProcessorAddressWidth(); });
            QByteArray image;
            // An empty width, left by a failed step, selects the 32-bit image.
            if (width == QLatin1String("64")) // 112
                trap.step(114, [&] { image = services_.readResource(QStringLiteral("CUSTOM"), 102); });
            else
                trap.step(116, [&] { image = services_.readResource(QStringLiteral("CUSTOM"), 101); });
            std::optional<DeployedEncoder> encoder;
            // When this fails, every row is later listed as failed instead of the run stopping.
            trap.step(118, [&] { encoder.emplace(image); });
            // Loaded once: a missing library is one box, not one per row.
            std::optional<MediaInfoLibrary> mediaInfo;
            trap.step(120, [&] { mediaInfo.emplace(services_.mediaInfoLibrary); });

            // The rows as they are now: editing the list during the run changes
            // the list only.
            QStringList inputs;
            trap.step(122, [&] {
                // Rows are numbered from 1 for RowCount and RowText.
                for (int i = 1; i <= RowCount(ListView1); ++i)
                    inputs << RowText(ListView1, i);
            });
            // The planner is given every input before the first row is planned.
            OutputPlanner planner(inputs);
            QList<RowFailure> failures;
            const int rows = int(inputs.size());
            // The bar counts a row as done before it runs: with 4 rows, the first row shows 25
            // while it is still converting.
            for (int i = 1; i <= rows; ++i) {
                const QString input = inputs[i - 1]; // 124
                trap.step(126, [&] { ProgressBar1->setProgressValue(double(i) / rows * 100.0); });
                trap.step(128, [&] { ProgressBar1->setText(QStringLiteral("Processing: ") + FileNameOfPath(input)); });
                trap.step(130, [&] { services_.pump.now(); });
                trap.step(132, [&] { setMousePointer(Pointer::Hourglass); });

                PlannedOutput planned;
                trap.step(134, [&] {
                    const QString folder = Text1->text();
                    // A null folder means the output is planned beside the input.
                    planned = planner.plan(input, Option3->isChecked() ? &folder : nullptr);
                });
                auto fail = [&](const QString &reason) { failures.append({input, reason}); };
                if (!encoder) {
                    fail(QStringLiteral("the encoder could not be prepared"));
                    continue;
                }
                if (planned.path.isEmpty()) {
                    fail(planned.skipReason.isEmpty() ? QStringLiteral("no output name could be chosen")
                                                      : planned.skipReason);
                    continue;
                }
                // 142: the encoder writes to a temporary name; an earlier result
                // stays until a new one is ready.
                std::optional<TemporaryOutput> output;
                try {
                    // Creating the temporary output can throw a Failure; its description becomes
                    // this row's reason.
                    output.emplace(planned.path);
                } catch (const Failure &failure) {
                    fail(failure.description());
                    continue;
                }

                QString rate;
                // The list's rate is passed as a function, so getAudioBitRate can call it for a
                // fallback. Without MediaInfo the list's rate is used directly.
                if (Option1->isChecked()) { // 144
                    trap.step(146, [&] {
                        const auto constantRate = [&] { return getBitRate(Combo1->currentText()); };
                        rate = mediaInfo ? getAudioBitRate(*mediaInfo, input, constantRate) : RateText(constantRate());
                    });
                } else {
                    // With Option2 the list's choice always applies: "128 kbps" becomes "128k".
                    trap.step(150, [&] { rate = RateText(getBitRate(Combo1->currentText())); });
                }
                if (rate.isEmpty()) {
                    fail(QStringLiteral("no bit rate could be found for it"));
                    continue;
                }

                // Counts only on a positive verdict: a wait that another handler's
                // failure cut short leaves no exit code.
                std::optional<int> exitCode;
                RunReport report;
                // The current bar value and the row count let the runner creep the bar within this
                // row's share while the encoder works.
                trap.step(152, [&] {
                    RunOptions options;
                    options.windowStyle = WindowStyle::Hidden;
                    options.bar = ProgressBar1;
                    options.progressText = ProgressBar1->text();
                    options.progressStart = ProgressBar1->value();
                    options.rowCount = rows;
                    exitCode = RunAndWait(encoder->path(), EncoderArguments(input, rate, output->path()), options,
                                          &report);
                });
                // With no exit code there is nothing for FinishJob to check, so the row is
                // reported as interrupted.
                const JobOutcome outcome =
                    exitCode ? FinishJob(*output, report, *exitCode, mediaInfo ? &*mediaInfo : nullptr, input)
                             : JobOutcome{false, QStringLiteral("the conversion was interrupted")};
                if (!outcome.converted)
                    fail(outcome.reason);
            }
            // The encoder object is released before the bar is reset and the summary box appears.
            trap.step(156, [&] { encoder.reset(); });
            trap.step(158, [&] { setMousePointer(Pointer::Default); });
            trap.step(160, [&] { ProgressBar1->setValue(0); });
            trap.step(162, [&] { ProgressBar1->setText(QLatin1String(IdleProgressText)); });
            // RunSummary lists at most five failed files by default and adds "..." when there are
            // more.
            trap.step(164, [&] { message(RunSummary(rows, failures)); });
        } else {
            trap.step(166, [&] { message(QStringLiteral("Folder does not exist. Please select another folder.")); });
        }
    } else {
        trap.step(168, [&] { message(QStringLiteral("No files added.")); });
    }
    // Reached on every path through the handler, so the next click can start a new run.
    IsConverting = false; // 170
}
