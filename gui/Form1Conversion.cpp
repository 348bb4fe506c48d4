// SPDX-License-Identifier: GPL-3.0-or-later
// "Start Converting": the rows of the list and the window's choices become
// one run; the window shows what the run reports.
#include "core/ClockText.h"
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
#include <QUrl>

#include <optional>

namespace {
// A row whose album image became its tracks: one row shows them all.
struct AlbumRowProgress {
    int tracks = 0;
    QHash<int, double> running; // by the run's row: the percent of each track going on
    int done = 0;
    int converted = 0;
    int stopped = 0;
    // "track 3: why", of tracks that failed, were converted from a
    // damaged input, or left a part of it out.
    QStringList failures;
    QStringList damaged;
    QStringList leftOut;
    QStringList results; // of the tracks converted
};
}

struct Form1::ConversionRun {
    ConversionBatch *batch = nullptr; // deleted later once it has finished: it may be inside its own signal
    // The list's rows as the run took them, followed through rows added,
    // removed or moved since; one whose text changed is no longer the run's.
    QList<QPersistentModelIndex> rows;
    QStringList texts;
    bool textPending = false;         // the bar's text waits for the event loop
    QHash<int, AlbumRowProgress> albums; // by list row
    QStringList warnings;                // what the run said on the way, for the closing box
    QString outputFolder;                // where results went, for the closing box to open; empty: beside each input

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
    } else if (!outcome.skipped) {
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
    // A row whose text changes loses its state: it no longer names what
    // the state tells of. Rows added or removed leave the others' states.
    QAbstractItemModel *model = fileList->model();
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &parent, int first, int last) {
                if (!parent.isValid())
                    ShowAlbumTracks(first, last);
            });
    // A row whose path changed (a drag swaps paths) is looked at again.
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &from, const QModelIndex &to, const QList<int> &roles) {
                if (!roles.isEmpty() && !roles.contains(Qt::DisplayRole) && !roles.contains(Qt::EditRole))
                    return;
                for (int i = from.row(); i <= to.row(); ++i) {
                    SetRowState(fileList->topLevelItem(i), RowState::None);
                    ForgetRowTracks(fileList->topLevelItem(i));
                }
                ShowAlbumTracks(from.row(), to.row());
            });
}

QTreeWidgetItem *Form1::RunRowItem(int row) const
{
    return run_ && run_->batch ? GivenRowItem(*run_, run_->batch->givenRow(row)) : nullptr;
}

QTreeWidgetItem *Form1::GivenRowItem(const ConversionRun &run, int given) const
{
    const QPersistentModelIndex at = run.rows.value(given);
    QTreeWidgetItem *item = at.isValid() ? fileList->topLevelItem(at.row()) : nullptr;
    return item && item->text(0) == run.texts.value(given) ? item : nullptr;
}

void Form1::ShowAlbumTracks(int first, int last)
{
    // One finder until the event loop turns: the rows one handler adds one
    // by one (the add dialog's files) list each folder's sheets once. Only
    // FLAC, WavPack and APE files are opened to look for one inside.
    if (!albumFinder_) {
        albumFinder_ = std::make_unique<AlbumFinder>(std::function<AudioLength(const QString &)>());
        QMetaObject::invokeMethod(this, [this] { albumFinder_.reset(); }, Qt::QueuedConnection);
    }
    for (int i = first; i <= last; ++i) {
        // Rows put back or moved keep what was found of them.
        QTreeWidgetItem *row = fileList->topLevelItem(i);
        if (row && !RowTracksKnown(row))
            SetRowTracks(row, int(albumFinder_->find(row->text(0)).tracks.size()));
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
                choices.albumImages = albumTracksOption->isChecked() ? AlbumImages::Tracks : AlbumImages::Chapters;
            });
            ClearRowStates(fileList);
            for (int i = 0; i < fileList->topLevelItemCount(); ++i)
                run_->rows << QPersistentModelIndex(fileList->model()->index(i, 0));
            run_->texts = choices.paths;
            run_->outputFolder = choices.besideInput ? QString() : choices.outputFolder;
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
    connect(batch, &ConversionBatch::planned, this, [this, batch](const QList<ConversionJob> &jobs) {
        for (const ConversionJob &job : jobs) {
            const int row = batch->givenRow(job.row);
            if (job.track)
                ++run_->albums[row].tracks;
            if (job.runs())
                SetRowState(RunRowItem(job.row), RowState::Waiting);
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
    connect(batch, &ConversionBatch::progressChanged, this, &Form1::ShowRunningFiles); // the time left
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
    // How far the run is, in files and, once it can be told, in time.
    const ConversionBatch &batch = *run_->batch;
    const QString running = batch.runningFilesText();
    if (running.isEmpty())
        return;
    QString done = QStringLiteral("%1 of %2 done").arg(batch.settled()).arg(batch.rowCount());
    const double percent = batch.percent();
    const qint64 elapsedMs = runStarted_.elapsed();
    if (percent >= 1 && percent < 100 && elapsedMs >= 3000)
        done += QStringLiteral(", about %1 left").arg(ClockText(qRound64(elapsedMs * (100 - percent) / percent / 1000)));
    progressBar->setText(QStringLiteral("Processing: %1 (%2)").arg(running, done));
}

void Form1::ConversionRowStarted(int row)
{
    ConversionRowProgress(row, 0);
    // The list follows the run.
    if (QTreeWidgetItem *item = RunRowItem(row))
        fileList->scrollToItem(item);
    ShowRunningFiles();
}

void Form1::ConversionRowProgress(int row, double percent)
{
    QTreeWidgetItem *item = RunRowItem(row);
    const auto album = run_->albums.find(run_->batch->givenRow(row));
    if (album == run_->albums.end()) {
        SetRowState(item, RowState::Converting, percent);
        return;
    }
    album->running[row] = percent;
    SetRowState(item, RowState::Converting, albumPercent(*album));
}

void Form1::ConversionRowFinished(int row, const JobOutcome &outcome)
{
    const RowState state = outcome.converted ? RowState::Converted
                         : outcome.stopped   ? RowState::Stopped
                         : outcome.skipped   ? RowState::Skipped
                                             : RowState::Failed;
    QTreeWidgetItem *item = RunRowItem(row);
    const auto album = run_->albums.find(run_->batch->givenRow(row));
    const ConversionJob &job = run_->batch->jobs().at(row);
    if (album == run_->albums.end()) {
        SetRowState(item, state, 0, outcome.converted ? outcome.note : outcome.reason,
                    outcome.converted ? outcome.leftOut : QString(), outcome.converted ? QStringList{job.output} : QStringList());
    } else {
        countTrack(*album, row, job.track ? job.track->number : album->done + 1, outcome);
        if (outcome.converted)
            album->results << job.output;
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
                        album->leftOut.join(QStringLiteral("; ")), album->results);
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
    for (int i = 0; i < fileList->topLevelItemCount(); ++i)
        if (RowStateOf(fileList->topLevelItem(i)) == RowState::Waiting)
            SetRowState(fileList->topLevelItem(i), RowState::None);
    for (auto album = run->albums.cbegin(); album != run->albums.cend(); ++album)
        if (QTreeWidgetItem *item = GivenRowItem(*run, album.key()); item && RowStateOf(item) == RowState::Converting)
            SetRowState(item, RowState::Stopped, 0, QStringLiteral("stopped"));
    const QStringList warnings = run->warnings;
    const QString outputFolder = run->outputFolder;
    trap.step(156, [&] { run.reset(); });
    trap.step(158, [&] { BusyEnds(); });
    trap.step(160, [&] { progressBar->setValue(0); });
    trap.step(162, [&] { progressBar->setText(QLatin1String(IdleProgressText)); });
    startButton->setText(StartCaption);
    trap.step(164, [&] {
        QString text = RunSummary(summary.rows, summary.converted, summary.failures, summary.stopped);
        if (!warnings.isEmpty())
            text += QStringLiteral("\r\r") + warnings.join(QLatin1Char('\r'));
        // The box names the first few; its details, every one, by its full path.
        QStringList every;
        for (const RowFailure &failure : summary.failures)
            every << QuotedIfUnprintable(failure.input) + QStringLiteral(": ") + failure.reason;
        const QString folder = outputFolder.isEmpty() || !IsFolder(outputFolder).value_or(false) ? QString() : outputFolder;
        if (services_.dialogs.showRunReport(this, ApplicationTitle(), text, every.join(QLatin1Char('\r')), folder)
            && services_.openUrl)
            services_.openUrl(QUrl::fromLocalFile(folder));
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
