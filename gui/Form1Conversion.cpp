// "Start Converting": the rows of the list through the conversion engine;
// the window shows what the engine reports.
#include "core/Config.h"
#include "gui/ErrorReport.h"
#include "gui/Form1.h"
#include "gui/ProgressBar.h"
#include "core/Settings.h"
#include "core/StartupRules.h"
#include "core/BitRate.h"
#include "core/ConversionEngine.h"
#include "core/ConversionJob.h"
#include "core/Encoder.h"
#include "core/MediaInfo.h"
#include "core/FileChecks.h"
#include "core/PathHelpers.h"
#include "core/RunPlan.h"
#include "core/RunRules.h"
#include "gui/FileList.h"
#include "gui/RowStatus.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QThread>
#include <QTreeWidget>

#include <optional>

struct Form1::ConversionRun {
    std::unique_ptr<DeployedEncoder> encoder;
    std::unique_ptr<MediaInfoLibrary> mediaInfo;
    ConversionEngine *engine = nullptr;   // deleted later: it may be inside its own signal
    QList<PlannedRow> plan;
    QMap<int, QString> failures;          // row (from 0) -> reason
    int converted = 0;
    QList<int> running;                   // rows being converted, in the order they started
    bool listChanged = false;             // then the rows no longer match the run
    bool stopRequested = false;
    bool textPending = false;             // the bar's text waits for the event loop

    ~ConversionRun()
    {
        if (engine) {
            engine->abort();
            engine->deleteLater();
        }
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
        StopConverting();
        return;
    }
    converting_ = true; // 102

    if (trap.test(104, [&] { return RowCount(fileList) > 0; })) {
        if (trap.test(106, [&] { return IsFolder(outputFolderBox->text()) == true || savesBesideInput(*this); })) {
            trap.step(108, [&] { setMousePointer(Pointer::Hourglass); });
            run_.reset(new ConversionRun);
            ConversionRun &run = *run_;
            startButton->setText(StopCaption);
            QString width;
            trap.step(110, [&] { width = GetProcessorAddressWidth(); });
            QByteArray image;
            if (width == QLatin1String("64")) // 112
                trap.step(114, [&] { image = services_.readResource(QStringLiteral("CUSTOM"), 102); });
            else
                trap.step(116, [&] { image = services_.readResource(QStringLiteral("CUSTOM"), 101); });
            trap.step(118, [&] { run.encoder = std::make_unique<DeployedEncoder>(image); });
            // Loaded once: a missing library is one box, not one per row.
            trap.step(120, [&] { run.mediaInfo = std::make_unique<MediaInfoLibrary>(services_.mediaInfoLibrary); });

            // The rows and choices as they are now; changes apply to the next run.
            QStringList inputs;
            RunChoices choices;
            int jobs = 1;
            trap.step(122, [&] {
                for (int i = 1; i <= RowCount(fileList); ++i)
                    inputs << RowText(fileList, i);
                choices.besideInput = savesBesideInput(*this);
                choices.outputFolder = outputFolderBox->text();
                jobs = JobCount(services_.settings.read(Setting::Jobs), QThread::idealThreadCount());
            });
            ClearRowStates(fileList);
            run.listChanged = false;
            trap.step(126, [&] { progressBar->setProgressValue(0); });
            trap.step(128, [&] { progressBar->setText(QStringLiteral("Processing: ") + FileNameOfPath(inputs.value(0))); });
            trap.step(130, [&] { services_.pump.now(); });
            trap.step(132, [&] { setMousePointer(Pointer::Hourglass); });

            // 134 to 150: every row's output and rate, before any encoder starts.
            const bool useInputRate = sameRateOption->isChecked(); // 144
            const QString constantText = bitRateBox->currentText();
            std::optional<std::optional<qint16>> constantKbps; // asked once, and only when needed
            auto constantRate = [&]() -> qint16 {
                if (!constantKbps) {
                    constantKbps.emplace();
                    trap.step(useInputRate ? 146 : 150, [&] { *constantKbps = getBitRate(constantText); });
                }
                if (!*constantKbps)
                    throw Failure(ErrorNumber::Overflow);
                return **constantKbps;
            };
            InputProbe probe(run.mediaInfo.get());
            InputQuestions questions;
            questions.rateOf = [&](const QString &input) -> std::optional<QString> {
                std::optional<QString> rate;
                try {
                    if (useInputRate)
                        trap.step(146, [&] { rate = AudioBitRateOrFallback(probe.facts(input).bitRate, constantRate); });
                    else
                        rate = RateText(constantRate());
                } catch (const Failure &) {
                    // Already reported once for the run.
                }
                return rate;
            };
            questions.secondsOf = [&](const QString &input) { return probe.seconds(input, useInputRate); };
            trap.step(134, [&] { run.plan = PlanRun(inputs, choices, questions, &services_.pump); });

            QList<EngineJob> engineJobs;
            for (qsizetype i = 0; i < run.plan.size(); ++i) {
                const PlannedRow &row = run.plan[i];
                if (!row.runs()) {
                    run.failures.insert(int(i), row.skipReason);
                    if (!run.listChanged)
                        SetRowState(fileList->topLevelItem(int(i)), RowState::Skipped, 0, row.skipReason);
                } else if (!run.encoder) {
                    run.failures.insert(int(i), QStringLiteral("the encoder could not be prepared"));
                } else {
                    engineJobs.append({int(i), row.input, row.output, row.rate, row.seconds});
                    if (!run.listChanged)
                        SetRowState(fileList->topLevelItem(int(i)), RowState::Waiting);
                }
            }
            if (run.stopRequested || engineJobs.isEmpty()) {
                ConversionFinished(run.stopRequested);
                return;
            }
            trap.step(152, [&] {
                run.engine = new ConversionEngine(run.encoder->path(), run.mediaInfo.get(), jobs);
                connect(run.engine, &ConversionEngine::jobStarted, this, &Form1::ConversionJobStarted);
                connect(run.engine, &ConversionEngine::jobProgress, this, &Form1::ConversionJobProgress);
                connect(run.engine, &ConversionEngine::jobFinished, this, &Form1::ConversionJobFinished);
                connect(run.engine, &ConversionEngine::progressChanged, progressBar, &ProgressBar::setProgressValue);
                connect(run.engine, &ConversionEngine::finished, this, &Form1::ConversionFinished);
                run.engine->start(engineJobs);
            });
            if (!run.engine)
                ConversionFinished(false);
            return; // the run goes on; ConversionFinished ends it
        } else {
            trap.step(166, [&] { message(QStringLiteral("Folder does not exist. Please select another folder.")); });
        }
    } else {
        trap.step(168, [&] { message(QStringLiteral("No files added.")); });
    }
    converting_ = false; // 170
}

void Form1::StopConverting()
{
    if (!run_)
        return;
    run_->stopRequested = true;
    if (run_->engine)
        run_->engine->stop();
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
    if (run_->running.isEmpty())
        return;
    // The file started last, and how many others are going on.
    QString text = QStringLiteral("Processing: ") + FileNameOfPath(run_->plan[run_->running.last()].input);
    if (run_->running.size() > 1)
        text += QStringLiteral(" and %1 more").arg(run_->running.size() - 1);
    progressBar->setText(text);
}

void Form1::ConversionJobStarted(int row)
{
    run_->running.append(row);
    if (!run_->listChanged)
        SetRowState(fileList->topLevelItem(row), RowState::Converting, 0);
    ShowRunningFiles();
}

void Form1::ConversionJobProgress(int row, double percent)
{
    if (!run_->listChanged)
        SetRowState(fileList->topLevelItem(row), RowState::Converting, percent);
}

void Form1::ConversionJobFinished(int row, const JobOutcome &outcome)
{
    run_->running.removeOne(row);
    RowState state = RowState::Converted;
    if (outcome.converted) {
        ++run_->converted;
    } else if (outcome.stopped) {
        state = RowState::Stopped;
    } else {
        state = RowState::Failed;
        run_->failures.insert(row, outcome.reason);
    }
    if (!run_->listChanged)
        SetRowState(fileList->topLevelItem(row), state, 0, outcome.converted ? QString() : outcome.reason);
    ShowRunningFiles();
}

void Form1::ConversionFinished(bool stopped)
{
    ErrorTrap trap = HandlerTrap(Config::Location::PushButton2Click);
    std::unique_ptr<ConversionRun, ConversionRunEnd> run = std::move(run_);
    // Rows a stopped run never reached are not waiting any more.
    if (!run->listChanged)
        for (int i = 0; i < fileList->topLevelItemCount(); ++i)
            if (RowStateOf(fileList->topLevelItem(i)) == RowState::Waiting)
                SetRowState(fileList->topLevelItem(i), RowState::None);
    QList<RowFailure> failures;
    for (auto failure = run->failures.cbegin(); failure != run->failures.cend(); ++failure)
        failures.append({run->plan.value(failure.key()).input, failure.value()});
    const int rows = int(run->plan.size());
    const int converted = run->converted;
    trap.step(156, [&] { run.reset(); }); // the encoder folder goes with it
    trap.step(158, [&] { setMousePointer(Pointer::Default); });
    trap.step(160, [&] { progressBar->setValue(0); });
    trap.step(162, [&] { progressBar->setText(QLatin1String(IdleProgressText)); });
    startButton->setText(StartCaption);
    trap.step(164, [&] {
        services_.dialogs.showMessage(this, ApplicationTitle(),
                                      stopped ? StoppedRunSummary(rows, converted, failures) : RunSummary(rows, failures),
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
