// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ConsoleRun.h"

#include "core/ClockText.h"
#include "core/Failure.h"
#include "core/files/FileChecks.h"
#include "core/files/FileNameBytes.h"
#include "core/files/PathHelpers.h"
#include "core/run/ConversionBatch.h"
#include "core/run/FindInputs.h"
#include "core/run/RunMessages.h"
#include "core/settings/Settings.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QThread>

#include <optional>

namespace {
// Always in quotes, as a name inside a sentence: "the folder 'x' ...".
QString quotedInText(const QString &name)
{
    // ShellQuoted hands back a name that needs no quoting unchanged, so such a name gets plain
    // single quotes here. A name ShellQuoted already changed is used as it came back, so a name is
    // always marked off inside a sentence.
    const QString quoted = ShellQuoted(name);
    return quoted == name ? QLatin1Char('\'') + name + QLatin1Char('\'') : quoted;
}

QString filesText(int count)
{
    // Only a count of exactly 1 is singular; 0 gives "0 files".
    return count == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(count);
}

}

ConsoleRun::ConsoleRun(CommandLineOptions options, QTextStream &err, bool terminal, EventPump pump,
                       std::function<qint64()> clockMs, QString encoderProgram, LeftoverLedger *ledger,
                       InterruptSignals *signals, QString resultStore, QObject *parent)
    : QObject(parent)
    , options_(std::move(options))
    , err_(err)
    , terminal_(terminal)
    , pump_(std::move(pump))
    , ledger_(ledger)
    , signals_(signals)
    , clockMs_(std::move(clockMs))
    , encoderProgram_(std::move(encoderProgram))
    , resultStore_(std::move(resultStore))
{
    // A single-shot timer gathers every line written in the 100 ms after the first unflushed one
    // into one flush. The timer then stops until flushSoon starts it again.
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(100);
    connect(&flushTimer_, &QTimer::timeout, this, [this] { err_.flush(); });
}

// On a terminal each line goes out at once, so the progress line and the outcome lines keep their
// order on screen. Elsewhere the timer is started only when it is idle, so a burst of rows costs
// one flush per tenth of a second rather than one per row.
void ConsoleRun::flushSoon()
{
    // A write for each of thousands of rows settled at once cost a rerun
    // as much as all its other work.
    if (terminal_)
        err_.flush();
    else if (!flushTimer_.isActive())
        flushTimer_.start();
}

ConsoleRun::~ConsoleRun() = default;

void ConsoleRun::interrupt(int signalNumber)
{
    // A nonzero interruptedBy_ means an earlier signal came. The first signal asks the batch to
    // stop; a second one aborts it. A signal that comes before batch_ exists is only recorded, and
    // exec still reads it to choose the exit status.
    const bool again = interruptedBy_ != 0;
    interruptedBy_ = signalNumber;
    if (!batch_)
        return;
    if (again)
        batch_->abort();
    else
        batch_->stop();
}

void ConsoleRun::error(const QString &text)
{
    // Flushed at once, not through flushSoon, so an error is never held back behind the timer.
    err_ << "tunemill: " << text << '\n';
    err_.flush();
}

std::optional<BatchChoices> ConsoleRun::choices()
{
    // On any refusal below, the reason is said through error and nullopt is returned. exec then
    // adds the help pointer and exits with status 2.
    BatchChoices choices;
    choices.paths = options_.paths;
    choices.walkFolders = true;
    choices.pattern = options_.pattern;
    choices.besideInput = options_.outFolder.isEmpty();
    if (!choices.besideInput) {
        // A folder name holding raw bytes that are not UTF-8 is refused before it is made
        // absolute.
        if (HoldsRawBytes(options_.outFolder)) {
            error(QStringLiteral("the output folder %1: %2").arg(quotedInText(options_.outFolder), NotUtf8Reason()));
            return std::nullopt;
        }
        choices.outputFolder = AbsoluteCleanPath(options_.outFolder);
        // IsFolder gives nothing for a path that does not exist and false for one that exists but
        // is no folder. Only true goes on, and each of the other two cases gets its own message.
        if (const std::optional<bool> folder = IsFolder(choices.outputFolder); folder != true) {
            error(folder ? QStringLiteral("the output folder %1 is not a folder").arg(quotedInText(options_.outFolder))
                         : QStringLiteral("the output folder %1 does not exist").arg(quotedInText(options_.outFolder)));
            return std::nullopt;
        }
    }
    choices.mirror = options_.mirror;
    choices.dryRun = options_.dryRun;
    choices.fit = options_.fit;
    choices.names = options_.names;
    choices.portableNames = options_.portableNames;
    choices.playlists = options_.playlists;
    choices.copiedFormats = options_.copiedFormats;
    choices.albumImages = options_.albumsWhole ? AlbumImages::Chapters : AlbumImages::Tracks;
    // --mirror implies keeping folders, just as it implies skipping existing results further down.
    choices.keepFolders = options_.keepFolders || options_.mirror;
    // Either way files would land by the order of the arguments: mixed in
    // one DIR/NAME with "(2)" names, or below the outer folder's NAME or the
    // inner one's.
    const QString keeping = options_.mirror ? QStringLiteral("'--mirror'") : QStringLiteral("'--keep-folders'");
    // Both folder checks run only when folders are kept. The first names the shared DIR/NAME that
    // both folders would land in.
    if (const auto clash = choices.keepFolders ? FoldersSharingAName(options_.paths) : std::nullopt) {
        const QString name = QFileInfo(AbsoluteCleanPath(clash->first)).fileName();
        error(QStringLiteral("%1 would put both %2 and %3 into %4: convert them in separate runs")
                  .arg(keeping, quotedInText(clash->first), quotedInText(clash->second),
                       quotedInText(choices.outputFolder + QLatin1Char('/') + name)));
        return std::nullopt;
    }
    if (const auto nested = choices.keepFolders ? FolderInsideAnother(options_.paths) : std::nullopt) {
        error(QStringLiteral("%1 cannot keep %2 apart from %3, which holds it: give only one of them")
                  .arg(keeping, quotedInText(nested->second), quotedInText(nested->first)));
        return std::nullopt;
    }
    // Without --rate each input keeps its own rate, yet constantKbps is still filled with the
    // fallback, for an input whose rate cannot be read. With --rate 192, inputsOwnRate is false
    // and every input gets 192.
    choices.inputsOwnRate = !options_.rateKbps;
    const int constantKbps = options_.rateKbps.value_or(CommandLineFallbackKbps());
    choices.constantKbps = [constantKbps] { return std::optional<qint16>(qint16(constantKbps)); };
    choices.skipExisting = options_.skipExisting || options_.mirror;
    choices.overwrite = options_.overwrite;
    // --jobs 0, the default, lets JobCount decide from the processor's thread count.
    choices.jobs = options_.jobs > 0 ? options_.jobs : JobCount({}, QThread::idealThreadCount());
    return choices;
}

void ConsoleRun::connectReports(ConversionBatch &batch)
{
    connect(&batch, &ConversionBatch::warning, this, [this](const QString &text) { error(QStringLiteral("warning: ") + text); });
    // The folder is kept for the summary's list and also warned about now. The progress line is
    // cleared first so the warning does not land on the end of it.
    connect(&batch, &ConversionBatch::folderLeftOut, this, [this](const QString &folder, const QString &reason) {
        foldersLeftOut_ << QStringLiteral("  %1: %2").arg(ShellQuoted(folder), reason);
        clearProgressLine();
        error(QStringLiteral("warning: cannot read folder %1: %2").arg(ShellQuoted(folder), reason));
    });
    connect(&batch, &ConversionBatch::stepFailed, this, [this](BatchStep step, const Failure &failure) {
        // Installing helps only where there is nothing to load.
        if (step == BatchStep::MediaInfo && failure.number() == ErrorNumber::FileNotFound)
            error(failure.description() + QStringLiteral("; no result could be checked; install libmediainfo0v5"));
        else if (step == BatchStep::MediaInfo)
            error(failure.description() + QStringLiteral("; no result could be checked"));
        else if (step == BatchStep::Encoder)
            error(QStringLiteral("the encoder could not be prepared: ") + failure.description());
        else
            error(failure.description());
    });
    // startedMs_ is set only at the first row's start. The estimate of time left then leaves out
    // the time spent finding and planning inputs.
    connect(&batch, &ConversionBatch::rowStarted, this, [this] {
        if (startedMs_ < 0)
            startedMs_ = clockMs_();
        showProgress(true);
    });
    connect(&batch, &ConversionBatch::progressChanged, this, [this] { showProgress(false); });
    connect(&batch, &ConversionBatch::rowFinished, this, [this](int row, const JobOutcome &outcome) {
        // A row ended by a stop gets no line of its own; the summary counts it among those not
        // started or ended by the stop.
        if (outcome.stopped)
            return;
        const ConversionJob &job = batch_->jobs()[row];
        // The first flag that holds wins. A converted row whose job copies its audio or the whole
        // file reads "copied", and a row with none of these flags reads "failed".
        const QString verdict = outcome.skipped                                     ? QStringLiteral("skipped")
                              : outcome.earlier                                     ? QStringLiteral("converted earlier")
                              : outcome.moved                                       ? QStringLiteral("moved")
                              : outcome.retagged                                    ? QStringLiteral("tags")
                              : outcome.converted && (job.copyAudio || job.copied) ? QStringLiteral("copied")
                              : outcome.converted                                   ? QStringLiteral("converted")
                                                                                    : QStringLiteral("failed");
        // The reason is passed only for a row that was not converted, because fileDone treats any
        // non-empty reason as a failure.
        fileDone(row, verdict, outcome.converted ? QString() : outcome.reason, outcome.shownNote());
    });
    connect(&batch, &ConversionBatch::planned, this, [this](const QList<ConversionJob> &jobs) {
        // In a dry run every planned job is described as soon as the plan exists, before any row
        // runs.
        if (options_.dryRun)
            for (const ConversionJob &job : jobs)
                dryRunLine(job);
    });
    connect(&batch, &ConversionBatch::resultRemoved, this, [this](const QString &path) {
        if (options_.quiet)
            return;
        clearProgressLine();
        err_ << (options_.dryRun ? "would remove: " : "removed: ") << quotedInText(path) << ": its source is gone\n";
        err_.flush();
    });
    connect(&batch, &ConversionBatch::playlistWritten, this, [this](const QString &source, const QString &target) {
        if (options_.quiet)
            return;
        clearProgressLine();
        err_ << "playlist: " << quotedInText(source) << " -> " << quotedInText(target) << '\n';
        err_.flush();
    });
    connect(&batch, &ConversionBatch::resultSuperseded, this, [this](const QString &path, const QString &by) {
        if (options_.quiet)
            return;
        clearProgressLine();
        err_ << (options_.dryRun ? "would remove: " : "removed: ") << quotedInText(path)
             << ": its source's result is " << quotedInText(by) << " now\n";
        err_.flush();
    });
    // Unlike removals, a result that could not be removed is said even with --quiet.
    connect(&batch, &ConversionBatch::resultNotRemoved, this, [this](const QString &path, const QString &reason) {
        clearProgressLine();
        err_ << "not removed: " << quotedInText(path) << ": " << reason << '\n';
        err_.flush();
    });
    connect(&batch, &ConversionBatch::removalsRefused, this,
            [this](const QString &copy, const QString &folder, const QString &reason) {
                // The refusal is kept for the summary's "Nothing removed from" list and also said
                // now.
                refusals_ << QStringLiteral("  %1: the folder %2 %3").arg(ShellQuoted(copy), quotedInText(folder), reason);
                clearProgressLine();
                error(QStringLiteral("nothing was removed from %1: the folder %2 %3")
                          .arg(quotedInText(copy), quotedInText(folder), reason));
            });
}

int ConsoleRun::exec()
{
    const std::optional<BatchChoices> chosen = choices();
    if (!chosen) {
        err_ << CommandLineHelpPointer() << '\n';
        return 2;
    }
    ConversionBatch::Tools tools;
    tools.encoderProgram = encoderProgram_;
    tools.pump = pump_;
    tools.ledger = ledger_;
    tools.signals = signals_;
    tools.resultStore = resultStore_;
    // batch_ must exist before connectReports, because the lambdas read batch_ for jobs, counts
    // and progress.
    batch_ = std::make_unique<ConversionBatch>(std::move(tools));
    connectReports(*batch_);
    QEventLoop loop;
    std::optional<BatchSummary> summary;
    // The lambda captures loop and summary by reference. That holds up because exec does not
    // return before the batch finishes.
    connect(batch_.get(), &ConversionBatch::finished, this, [&](const BatchSummary &result) {
        summary = result;
        loop.quit();
    });
    batch_->start(*chosen);
    // finished may already have come during start(). loop.quit() would then have come before the
    // loop ran, so the loop is entered only when no summary is here yet.
    if (!summary)
        loop.exec();
    // The progress line is cleared before anything else is written, so the summary starts on a
    // clean line.
    clearProgressLine();

    // A run counts as done only when every row converted and nothing was left out, refused or left
    // unremoved. Anything else gives status 1.
    const bool done = summary->converted == summary->rows && foldersLeftOut_.isEmpty() && refusals_.isEmpty()
                   && summary->notRemoved.isEmpty();
    // A folder with nothing to convert is a folder in step.
    if (options_.mirror && !interruptedBy_) {
        printSummary(*summary);
        return done ? 0 : 1;
    }
    // When folders could not be read, their warnings already said why, so there is no help pointer
    // here.
    if (summary->rows == 0 && !interruptedBy_ && !foldersLeftOut_.isEmpty()) {
        error(QStringLiteral("nothing to convert"));
        return 2;
    }
    if (summary->rows == 0 && !interruptedBy_) {
        error(options_.pattern.isEmpty()
                  ? QStringLiteral("nothing to convert: no audio file in the given folders")
                  : QStringLiteral("nothing to convert: no file matches %1 in the given folders")
                        .arg(quotedInText(options_.pattern)));
        err_ << CommandLineHelpPointer() << '\n';
        return 2;
    }
    printSummary(*summary);
    // The status follows the shell's convention of 128 plus the signal, so SIGINT, signal 2, gives
    // 130.
    if (interruptedBy_)
        return 128 + interruptedBy_;
    return done ? 0 : 1;
}

void ConsoleRun::printSummary(const BatchSummary &summary)
{
    QStringList lines;
    // The converted count includes rows done earlier, moved, retagged or copied, so these are
    // taken off to leave the ones actually encoded. With converted 10, earlier 3, moved 1,
    // retagged 0 and copied 2, encoded is 4.
    const int encoded = summary.converted - summary.earlier - summary.moved - summary.retagged - summary.copied;
    const int failed = int(summary.failures.size());
    // A stop takes precedence over the dry-run and mirror wordings. The time comes from the clock
    // since the program started, so it includes finding the inputs.
    if (interruptedBy_)
        lines << QStringLiteral("Stopped after %1: %2 of %3 converted.")
                     .arg(ClockText(clockMs_() / 1000), QString::number(summary.converted), filesText(summary.rows));
    else if (options_.dryRun)
        lines << QStringLiteral("Would convert %1, copy %2, move %3, retag %4 and remove %5 of %6; %7 converted "
                                "earlier, %8 cannot be converted. Nothing was written.")
                     .arg(encoded)
                     .arg(summary.copied)
                     .arg(summary.moved)
                     .arg(summary.retagged)
                     .arg(summary.removed)
                     .arg(filesText(summary.rows))
                     .arg(summary.earlier)
                     .arg(failed);
    else if (options_.mirror)
        lines << QStringLiteral("Mirrored %1 in %2: %3 converted, %4 copied, %5 moved, %6 retagged, %7 removed, %8 "
                                "converted earlier, %9 failed.")
                     .arg(filesText(summary.rows), ClockText(clockMs_() / 1000))
                     .arg(encoded)
                     .arg(summary.copied)
                     .arg(summary.moved)
                     .arg(summary.retagged)
                     .arg(summary.removed)
                     .arg(summary.earlier)
                     .arg(failed);
    else
        lines << QStringLiteral("Converted %1 of %2 in %3.")
                     .arg(QString::number(summary.converted), filesText(summary.rows), ClockText(clockMs_() / 1000));
    // This applies to the stopped and plain wordings only. The closing period is chopped and put
    // back after the note, giving for example "Converted 5 of 7 files in … (2 of them earlier)."
    if (summary.earlier > 0 && !options_.mirror && !options_.dryRun) {
        lines.last().chop(1);
        lines.last() += QStringLiteral(" (%1 of them earlier).").arg(summary.earlier);
    }
    if (!summary.damaged.isEmpty()) {
        lines << QStringLiteral("Converted from damaged inputs:");
        for (const RowFailure &damaged : summary.damaged)
            lines << QStringLiteral("  %1: %2").arg(ShellQuoted(damaged.input), damaged.reason);
    }
    if (!summary.failures.isEmpty()) {
        lines << QStringLiteral("Not converted:");
        for (const RowFailure &failure : summary.failures)
            lines << QStringLiteral("  %1: %2").arg(ShellQuoted(failure.input), failure.reason);
    }
    if (!summary.notRemoved.isEmpty()) {
        lines << QStringLiteral("Not removed:");
        for (const RowFailure &kept : summary.notRemoved)
            lines << QStringLiteral("  %1: %2").arg(ShellQuoted(kept.input), kept.reason);
    }
    if (!refusals_.isEmpty())
        lines << QStringLiteral("Nothing removed from:") << refusals_;
    if (!foldersLeftOut_.isEmpty())
        lines << QString::fromLatin1(FoldersLeftOutHeading) << foldersLeftOut_;
    // After a stop, the rows not yet settled are counted: with 10 rows and 6 settled, 4 files.
    if (const int left = summary.rows - summary.settled; interruptedBy_ && left > 0)
        lines << QStringLiteral("Not started or ended by the stop: %1.").arg(filesText(left));
    // --quiet hides the whole summary, failures included, but the stream is still flushed.
    if (!options_.quiet)
        err_ << lines.join(QLatin1Char('\n')) << '\n';
    err_.flush();
}

void ConsoleRun::fileDone(int row, const QString &verdict, const QString &reason, const QString &note)
{
    // A failure is a non-empty reason. --quiet hides only the lines of successes.
    const bool failed = !reason.isEmpty();
    if (options_.quiet && !failed)
        return;
    // A damaged input's line stays on a terminal too: it needs a look.
    if (terminal_ && !failed && note.isEmpty()) {
        showProgress(true);
        return;
    }
    const ConversionJob &job = batch_->jobs()[row];
    // The count shows rows settled so far out of all rows, such as "[3/10] ".
    const QString count = QLatin1Char('[') + QString::number(batch_->settled()) + QLatin1Char('/')
        + QString::number(batch_->rowCount()) + QStringLiteral("] ");
    QString line;
    if (failed)
        line = count + verdict + QStringLiteral(": ") + ShellQuoted(job.input) + QStringLiteral(": ") + reason;
    else if (verdict == QLatin1String("moved"))
        line = count + QStringLiteral("moved: ") + quotedInText(job.movesFrom) + QStringLiteral(" -> ")
            + quotedInText(job.output);
    else if (verdict == QLatin1String("tags"))
        line = count + QStringLiteral("tags: ") + quotedInText(job.output);
    else if (!job.output.isEmpty()) // the result that counts, which may have a "(2)" name
        line = count + verdict + QStringLiteral(": ") + ShellQuoted(job.input) + QStringLiteral(" -> ")
            + ShellQuoted(job.output);
    else
        line = count + verdict + QStringLiteral(": ") + ShellQuoted(job.input);
    if (!note.isEmpty())
        line += QStringLiteral("; ") + note;
    // The progress line is erased, the outcome is written on its own line, and then the progress
    // line is drawn again under it.
    clearProgressLine();
    err_ << line << '\n';
    flushSoon();
    showProgress(true);
}

void ConsoleRun::dryRunLine(const ConversionJob &job)
{
    // A skip is said first and even with --quiet. Jobs done earlier say nothing at all.
    QString line;
    if (!job.skipReason.isEmpty())
        line = QStringLiteral("would skip: %1: %2").arg(ShellQuoted(job.input), job.skipReason);
    else if (options_.quiet || job.earlier)
        return;
    else if (job.updates && !job.movesFrom.isEmpty())
        line = QStringLiteral("would move: %1 -> %2").arg(quotedInText(job.movesFrom), quotedInText(job.output));
    else if (job.updates)
        line = QStringLiteral("would retag: %1").arg(quotedInText(job.output));
    else
        line = QStringLiteral("would %1: %2 -> %3")
                   .arg(job.copyAudio || job.copied ? QStringLiteral("copy") : QStringLiteral("convert"), ShellQuoted(job.input),
                        ShellQuoted(job.output));
    err_ << line << '\n';
    flushSoon();
}

void ConsoleRun::showProgress(bool force)
{
    // Progress is drawn only on a terminal, when not quiet, and once a batch exists.
    if (!terminal_ || options_.quiet || !batch_)
        return;
    const qint64 now = clockMs_();
    // Unforced updates are held to one every 200 ms, so frequent progress signals do not flood the
    // terminal.
    if (!force && lastShownMs_ >= 0 && now - lastShownMs_ < 200)
        return;
    lastShownMs_ = now;
    const double percent = batch_->percent();
    QString line = QStringLiteral("[%1/%2] %3%").arg(batch_->settled()).arg(batch_->rowCount()).arg(int(percent));
    if (const QString running = batch_->runningFilesText(40); !running.isEmpty())
        line += QLatin1Char(' ') + running;
    line += QStringLiteral(", %1 elapsed").arg(ClockText(now / 1000));
    // Time left is a straight extrapolation from the time since the first row started. At 25%
    // after 60 s it gives 60000 × 75 / 25 = 180000 ms, or 180 s. Below 1% or at 100% no estimate
    // is given, which also keeps the division away from zero.
    if (percent >= 1 && startedMs_ >= 0 && percent < 100) {
        const double spent = double(now - startedMs_);
        line += QStringLiteral(", about %1 left").arg(ClockText(qint64(spent * (100 - percent) / percent) / 1000));
    }
    // The ANSI sequence moves the cursor back to the start of the line and erases it, so each
    // update overwrites the last without a newline.
    err_ << "\r\x1b[K" << line;
    err_.flush();
    progressShown_ = true;
}

void ConsoleRun::clearProgressLine()
{
    // Only a line that was drawn is erased, so output that is not a terminal never gets escape
    // codes.
    if (!progressShown_)
        return;
    err_ << "\r\x1b[K";
    err_.flush();
    progressShown_ = false;
}
