// SPDX-License-Identifier: GPL-3.0-or-later
// "Start Converting": the rows of the list and the window's choices become
// one run; the window shows what the run reports.
#include "core/Config.h"
#include "core/files/FileChecks.h"
#include "core/files/PathHelpers.h"
#include "core/media/BitRate.h"
#include "core/encoding/Encoder.h"
#include "core/run/Albums.h"
#include "core/run/ConversionBatch.h"
#include "core/settings/Settings.h"
#include "gui/ErrorReport.h"
#include "gui/FileList.h"
#include "gui/Form1.h"
#include "gui/ProgressBar.h"
#include "gui/RowStatus.h"

#include <QCheckBox>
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

namespace {
// A row whose album image became its tracks: one row shows them all.
struct AlbumRowProgress {
    int tracks = 0;
    QHash<int, double> running; // by the run's row: the percent of each track going on
    int done = 0;
    int converted = 0;
    int stopped = 0;
    int skipped = 0;
    // "track 3: why", of tracks that failed, were converted from a
    // damaged input, or left a part of it out.
    QStringList failures;
    QStringList damaged;
    QStringList leftOut;
};
}

struct Form1::ConversionRun {
    ConversionBatch *batch = nullptr; // deleted later once it has finished: it may be inside its own signal
    bool listChanged = false;         // then the rows no longer match the run
    bool textPending = false;         // the bar's text waits for the event loop
    QHash<int, AlbumRowProgress> albums; // by list row
    QStringList warnings;                // what the run said on the way, for the closing box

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
// The album's share done: its ended tracks whole, its running ones as far as they are.
double albumPercent(const AlbumRowProgress &album)
{
    double sum = 100.0 * album.done;
    for (const double running : album.running)
        sum += running;
    return sum / std::max(1, album.tracks);
}

void countTrack(AlbumRowProgress &album, int row, int number, const JobOutcome &outcome)
{
    album.running.remove(row);
    ++album.done;
    const QString which = QStringLiteral("track %1: ").arg(number);
    if (outcome.converted) {
        ++album.converted;
        if (!outcome.note.isEmpty())
            album.damaged << which + outcome.note;
        if (!outcome.leftOut.isEmpty())
            album.leftOut << which + outcome.leftOut;
    } else if (outcome.stopped) {
        ++album.stopped;
    } else if (outcome.skipped) {
        ++album.skipped;
    } else {
        album.failures << which + outcome.reason;
    }
}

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
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &parent, int first, int last) {
                if (!parent.isValid())
                    ShowAlbumTracks(first, last);
            });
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

void Form1::ShowAlbumTracks(int first, int last)
{
    // A folder's sheets are listed once for all the rows of one addition;
    // only FLAC, WavPack and APE files are opened to look for one inside.
    AlbumFinder albums({});
    for (int i = first; i <= last; ++i) {
        QTreeWidgetItem *row = fileList->topLevelItem(i);
        if (row)
            SetRowTracks(row, int(albums.find(row->text(0)).tracks.size()));
    }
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

    if (trap.test(104, [&] { return RowCount(fileList) > 0; })) {
        if (trap.test(106, [&] { return IsFolder(outputFolderBox->text()) == true || savesBesideInput(*this); })) {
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
                choices.albumImages = albumTracksOption->isChecked() ? AlbumImages::Tracks : AlbumImages::Chapters;
            });
            ClearRowStates(fileList);
            run_->listChanged = false;
            trap.step(126, [&] { progressBar->setProgressValue(0); });
            trap.step(128, [&] { progressBar->setText(QStringLiteral("Processing: ") + QuotedIfUnprintable(FileNameOfPath(choices.paths.value(0)))); });
            trap.step(130, [&] { services_.pump.now(); });
            trap.step(132, [&] { setMousePointer(Pointer::Hourglass); });

            const bool useInputRate = sameRateOption->isChecked(); // 144
            choices.inputsOwnRate = useInputRate;
            choices.constantKbps = [this, useInputRate, text = bitRateBox->currentText()] {
                std::optional<qint16> kbps;
                HandlerTrap(Config::Location::PushButton2Click).step(useInputRate ? 146 : 150, [&] {
                    kbps = getBitRate(text);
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
    connect(batch, &ConversionBatch::planned, this, [this, batch](const QList<ConversionJob> &jobs) {
        if (run_->listChanged)
            return;
        for (const ConversionJob &job : jobs) {
            const int row = batch->givenRow(job.row);
            if (job.track)
                ++run_->albums[row].tracks;
            if (job.runs())
                SetRowState(fileList->topLevelItem(row), RowState::Waiting);
        }
    });
    // Such as a cue sheet that is not used: the album is converted whole, and the box says why.
    connect(batch, &ConversionBatch::warning, this, [this](const QString &text) {
        if (run_)
            run_->warnings << text;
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
    ConversionRowProgress(row, 0);
    ShowRunningFiles();
}

void Form1::ConversionRowProgress(int row, double percent)
{
    if (run_->listChanged)
        return;
    const int listRow = run_->batch->givenRow(row);
    const auto album = run_->albums.find(listRow);
    if (album == run_->albums.end()) {
        SetRowState(fileList->topLevelItem(listRow), RowState::Converting, percent);
        return;
    }
    album->running[row] = percent;
    SetRowState(fileList->topLevelItem(listRow), RowState::Converting, albumPercent(*album));
}

void Form1::ConversionRowFinished(int row, const JobOutcome &outcome)
{
    const RowState state = outcome.converted ? RowState::Converted
                         : outcome.stopped   ? RowState::Stopped
                         : outcome.skipped   ? RowState::Skipped
                                             : RowState::Failed;
    const int listRow = run_->batch->givenRow(row);
    const auto album = run_->albums.find(listRow);
    QTreeWidgetItem *item = fileList->topLevelItem(listRow);
    if (run_->listChanged) {
    } else if (album == run_->albums.end()) {
        SetRowState(item, state, 0, outcome.converted ? outcome.note : outcome.reason,
                    outcome.converted ? outcome.leftOut : QString());
    } else {
        const std::optional<TrackCut> &track = run_->batch->jobs().value(row).track;
        countTrack(*album, row, track ? track->number : album->done + 1, outcome);
        if (album->done < album->tracks)
            SetRowState(item, RowState::Converting, albumPercent(*album));
        // One word for the album: failed if a track failed, then stopped,
        // skipped when none was converted, else converted.
        else if (!album->failures.isEmpty())
            SetRowState(item, RowState::Failed, 0, album->failures.join(QStringLiteral("; ")));
        else if (album->stopped > 0)
            SetRowState(item, RowState::Stopped, 0, outcome.reason);
        else if (album->converted == 0)
            SetRowState(item, RowState::Skipped, 0, outcome.reason);
        else
            SetRowState(item, RowState::Converted, 0, album->damaged.join(QStringLiteral("; ")),
                        album->leftOut.join(QStringLiteral("; ")));
    }
    ShowRunningFiles();
}

void Form1::ConversionFinished(const BatchSummary &summary)
{
    ErrorTrap trap = HandlerTrap(Config::Location::PushButton2Click);
    std::unique_ptr<ConversionRun, ConversionRunEnd> run = std::move(run_);
    run->batch->deleteLater(); // it is inside its own signal
    run->batch = nullptr;
    // Rows a stopped run never reached are not waiting any more; an album
    // it left part-way through was stopped.
    if (!run->listChanged) {
        for (int i = 0; i < fileList->topLevelItemCount(); ++i)
            if (RowStateOf(fileList->topLevelItem(i)) == RowState::Waiting)
                SetRowState(fileList->topLevelItem(i), RowState::None);
        for (auto album = run->albums.cbegin(); album != run->albums.cend(); ++album)
            if (RowStateOf(fileList->topLevelItem(album.key())) == RowState::Converting)
                SetRowState(fileList->topLevelItem(album.key()), RowState::Stopped, 0, QStringLiteral("stopped"));
    }
    const QStringList warnings = run->warnings;
    trap.step(156, [&] { run.reset(); });
    trap.step(158, [&] { BusyEnds(); });
    trap.step(160, [&] { progressBar->setValue(0); });
    trap.step(162, [&] { progressBar->setText(QLatin1String(IdleProgressText)); });
    startButton->setText(StartCaption);
    trap.step(164, [&] {
        QString text = RunSummary(summary.rows, summary.converted, summary.failures, summary.stopped);
        if (!warnings.isEmpty())
            text += QStringLiteral("\r\r") + warnings.join(QLatin1Char('\r'));
        services_.dialogs.showMessage(this, ApplicationTitle(), text, Dialogs::Icon::None, Dialogs::Buttons::Ok);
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
