// SPDX-License-Identifier: GPL-3.0-or-later
// "Start Converting": the rows of the list and the window's choices become
// one run; the window shows what the run reports.
#include "core/Config.h"
#include "core/files/FileChecks.h"
#include "core/files/PathHelpers.h"
#include "core/media/BitRate.h"
#include "core/encoding/Encoder.h"
#include "core/run/ConversionBatch.h"
#include "core/settings/Settings.h"
#include "gui/ErrorReport.h"
#include "gui/FileList.h"
#include "gui/Form1.h"
#include "gui/ProgressBar.h"
#include "gui/RowStatus.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QStyleHints>
#include <QThread>
#include <QTreeWidget>

#include <optional>

struct Form1::ConversionRun {
    ConversionBatch *batch = nullptr; // deleted later once it has finished: it may be inside its own signal
    bool listChanged = false;         // then the rows no longer match the run
    bool textPending = false;         // the bar's text waits for the event loop

    ~ConversionRun()
    {
        // A run still going on ends here: encoders killed, their files and folder gone.
        delete batch;
    }
};

void Form1::ConversionRunEnd::operator()(ConversionRun *run) const
{
    delete run;
}

namespace {
// Files beside each input when neither output choice is selected.
bool savesBesideInput(const Form1 &form)
{
    return form.besideInputOption->isChecked() || !form.outputFolderOption->isChecked();
}

const QString StartCaption = QStringLiteral("Start Converting");
const QString StopCaption = QStringLiteral("Stop Converting");
}

Form1::~Form1()
{
    EndConversionNow();
}

void Form1::SetUpConversion()
{
    fileList->setItemDelegate(new RowStatusDelegate(fileList));
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] {
        if (converting_)
            StopConverting();
    });
    // Any change of the list clears the rows' states: they no longer match.
    QAbstractItemModel *model = fileList->model();
    connect(model, &QAbstractItemModel::rowsInserted, this, &Form1::ConversionListChanged);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &Form1::ConversionListChanged);
    connect(model, &QAbstractItemModel::modelReset, this, &Form1::ConversionListChanged);
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &, const QModelIndex &, const QList<int> &roles) {
                if (roles.isEmpty() || roles.contains(Qt::DisplayRole) || roles.contains(Qt::EditRole))
                    ConversionListChanged();
            });
}

void Form1::ConversionListChanged()
{
    if (run_)
        run_->listChanged = true;
    ClearRowStates(fileList);
}

void Form1::onStartClicked()
{
    ErrorTrap trap = HandlerTrap(Config::Location::PushButton2Click);
    auto message = [this](const QString &text) {
        services_.dialogs.showMessage(this, ApplicationTitle(), text, Dialogs::Icon::None, Dialogs::Buttons::Ok);
    };

    if (converting_) { // 100: a press during a run stops it
        // ... but not the second click of a double-click on "Start Converting".
        if (runStarted_.elapsed() >= QGuiApplication::styleHints()->mouseDoubleClickInterval())
            StopConverting();
        return;
    }
    converting_ = true; // 102
    runStarted_.start();

    const QString rateText = bitRateBox->currentText();
    const bool useInputRate = sameRateOption->isChecked();
    if (trap.test(104, [&] { return RowCount(fileList) > 0; })) {
        if (trap.test(106, [&] { return IsFolder(outputFolderBox->text()) == true || savesBesideInput(*this); })) {
            // Typed text is never guessed at: a rate the list lacks is refused.
            if (!useInputRate && !BitRateChoiceNamed(rateText)) {
                trap.step(107, [&] {
                    // Text with a line break or the like is shown quoted as a shell would.
                    const QString shown = QuotedIfUnprintable(rateText);
                    message(QStringLiteral("%1 is not a constant bit rate: use one of %2 kbps.")
                                .arg(shown == rateText ? QLatin1Char('\'') + rateText + QLatin1Char('\'') : shown,
                                     BitRateChoicesText()));
                });
                converting_ = false;
                return;
            }
            trap.step(108, [&] { BusyBegins(true); });
            run_.reset(new ConversionRun);
            // Made first, so that a stop from any pump below reaches it.
            ConversionBatch *batch = run_->batch = NewConversionBatch();
            startButton->setText(StopCaption);

            // The rows and choices as they are now; changes apply to the next run.
            BatchChoices choices;
            trap.step(122, [&] {
                for (int i = 1; i <= RowCount(fileList); ++i)
                    choices.paths << RowText(fileList, i);
                choices.besideInput = savesBesideInput(*this);
                choices.outputFolder = outputFolderBox->text();
                choices.jobs = JobCount(services_.settings.read(Setting::Jobs), QThread::idealThreadCount());
            });
            ClearRowStates(fileList);
            run_->listChanged = false;
            trap.step(126, [&] { progressBar->setProgressValue(0); });
            trap.step(128, [&] { progressBar->setText(QStringLiteral("Processing: ") + QuotedIfUnprintable(FileNameOfPath(choices.paths.value(0)))); });
            trap.step(130, [&] { services_.pump.now(); });
            trap.step(132, [&] { setMousePointer(Pointer::Hourglass); });

            choices.inputsOwnRate = useInputRate; // 144
            // With the input's own rate the box is only the fallback, and
            // text that names no rate falls back to the stored default.
            const QString choice =
                BitRateChoiceNamed(rateText).value_or(QString::fromLatin1(Setting::Kbps.defaultValue));
            choices.constantKbps = [this, useInputRate, choice] {
                std::optional<qint16> kbps;
                HandlerTrap(Config::Location::PushButton2Click).step(useInputRate ? 146 : 150, [&] {
                    kbps = getBitRate(choice);
                });
                return kbps;
            };
            trap.step(134, [&] { batch->start(choices); });
            return; // the run goes on, or has ended; ConversionFinished ends it
        } else {
            trap.step(166, [&] { message(QStringLiteral("Folder does not exist. Please select another folder.")); });
        }
    } else {
        trap.step(168, [&] { message(QStringLiteral("No files added.")); });
    }
    converting_ = false; // 170
}

ConversionBatch *Form1::NewConversionBatch()
{
    ConversionBatch::Tools tools;
    tools.encoderImage = [this] {
        ErrorTrap imageTrap = HandlerTrap(Config::Location::PushButton2Click);
        QString width;
        QByteArray image;
        imageTrap.step(110, [&] { width = GetProcessorAddressWidth(); });
        const int id = EncoderResourceId(width); // 112
        imageTrap.step(id == EncoderResource::Image64 ? 114 : 116,
                       [&] { image = services_.readResource(QStringLiteral("CUSTOM"), id); });
        return image;
    };
    tools.encoderProgram = services_.encoderProgram;
    tools.mediaInfoLibrary = services_.mediaInfoLibrary;
    tools.pump = services_.pump;
    tools.ledger = services_.ledger;
    tools.signals = services_.signals;
    auto *batch = new ConversionBatch(std::move(tools));
    connect(batch, &ConversionBatch::stepFailed, this, [this](BatchStep step, const Failure &failure) {
        const int line = step == BatchStep::Encoder ? 118 : step == BatchStep::MediaInfo ? 120 : 134;
        HandlerTrap(Config::Location::PushButton2Click).step(line, [&] { throw failure; });
    });
    connect(batch, &ConversionBatch::planned, this, [this](const QList<ConversionJob> &jobs) {
        if (run_->listChanged)
            return;
        for (const ConversionJob &job : jobs)
            if (job.runs())
                SetRowState(fileList->topLevelItem(job.row), RowState::Waiting);
    });
    connect(batch, &ConversionBatch::rowStarted, this, &Form1::ConversionRowStarted);
    connect(batch, &ConversionBatch::rowProgress, this, &Form1::ConversionRowProgress);
    connect(batch, &ConversionBatch::rowFinished, this, &Form1::ConversionRowFinished);
    connect(batch, &ConversionBatch::progressChanged, progressBar, &ProgressBar::setProgressValue);
    connect(batch, &ConversionBatch::finished, this, &Form1::ConversionFinished);
    return batch;
}

void Form1::StopConverting()
{
    if (run_ && run_->batch)
        run_->batch->stop();
}

void Form1::ShowRunningFiles()
{
    // Once per pass of the event loop: the engine starts the next file in
    // the same breath as it reports the last one.
    if (!run_ || run_->textPending)
        return;
    run_->textPending = true;
    QMetaObject::invokeMethod(this, [this] {
        if (run_) {
            run_->textPending = false;
            ShowRunningFilesNow();
        }
    }, Qt::QueuedConnection);
}

void Form1::ShowRunningFilesNow()
{
    // The file started last, and how many others are going on.
    if (!run_->batch)
        return;
    if (const QString running = run_->batch->runningFilesText(); !running.isEmpty())
        progressBar->setText(QStringLiteral("Processing: ") + running);
}

void Form1::ConversionRowStarted(int row)
{
    if (!run_->listChanged)
        SetRowState(fileList->topLevelItem(row), RowState::Converting, 0);
    ShowRunningFiles();
}

void Form1::ConversionRowProgress(int row, double percent)
{
    if (!run_->listChanged)
        SetRowState(fileList->topLevelItem(row), RowState::Converting, percent);
}

void Form1::ConversionRowFinished(int row, const JobOutcome &outcome)
{
    const RowState state = outcome.converted ? RowState::Converted
                         : outcome.stopped   ? RowState::Stopped
                         : outcome.skipped   ? RowState::Skipped
                                             : RowState::Failed;
    if (!run_->listChanged)
        SetRowState(fileList->topLevelItem(row), state, 0, outcome.converted ? outcome.note : outcome.reason,
                    outcome.converted ? outcome.leftOut : QString());
    ShowRunningFiles();
}

void Form1::ConversionFinished(const BatchSummary &summary)
{
    ErrorTrap trap = HandlerTrap(Config::Location::PushButton2Click);
    std::unique_ptr<ConversionRun, ConversionRunEnd> run = std::move(run_);
    run->batch->deleteLater(); // it is inside its own signal
    run->batch = nullptr;
    // Rows a stopped run never reached are not waiting any more.
    if (!run->listChanged)
        for (int i = 0; i < fileList->topLevelItemCount(); ++i)
            if (RowStateOf(fileList->topLevelItem(i)) == RowState::Waiting)
                SetRowState(fileList->topLevelItem(i), RowState::None);
    trap.step(156, [&] { run.reset(); });
    trap.step(158, [&] { BusyEnds(); });
    trap.step(160, [&] { progressBar->setValue(0); });
    trap.step(162, [&] { progressBar->setText(QLatin1String(IdleProgressText)); });
    startButton->setText(StartCaption);
    trap.step(164, [&] {
        services_.dialogs.showMessage(this, ApplicationTitle(),
                                      RunSummary(summary.rows, summary.converted, summary.failures, summary.stopped),
                                      Dialogs::Icon::None, Dialogs::Buttons::Ok);
    });
    converting_ = false; // 170
    Q_EMIT conversionFinished();
}

void Form1::EndConversionNow()
{
    // Kills the encoders and removes their temporary files and the encoder
    // folder before returning.
    run_.reset();
}
