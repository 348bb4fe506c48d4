#include "cli/ConsoleRun.h"

#include "core/Failure.h"
#include "core/BitRate.h"
#include "core/ConversionEngine.h"
#include "core/Encoder.h"
#include "core/FileChecks.h"
#include "core/MediaInfo.h"
#include "core/PathHelpers.h"
#include "core/RunPlan.h"
#include "core/RunRules.h"
#include "core/FolderWalk.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QThread>

#include <optional>

namespace {
QString absoluteClean(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QString clockText(qint64 ms)
{
    const qint64 seconds = ms / 1000;
    if (seconds >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(seconds / 3600)
            .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString filesText(int count)
{
    return count == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(count);
}

// A result left by an earlier run that need not be made again.
bool alreadyConverted(const QString &input, const QString &output, const MediaInfoLibrary &mediaInfo)
{
    const QFileInfo result(output);
    if (!result.isFile())
        return false;
    const QDateTime made = result.fileTime(QFileDevice::FileModificationTime);
    const QDateTime changed = QFileInfo(input).fileTime(QFileDevice::FileModificationTime);
    return made > changed && OutputProblem(mediaInfo, output).isEmpty();
}
}

QList<FoundInput> FindInputs(const QStringList &paths, const QString &pattern,
                             const std::function<void(const QString &)> &warn)
{
    QList<FoundInput> found;
    QSet<QString> seen;
    auto add = [&](const QString &path, const QString &keptFolder) {
        const qsizetype before = seen.size();
        seen.insert(RealPathKey(path));
        if (seen.size() > before)
            found.append({path, keptFolder});
    };
    EventPump noPump;
    for (const QString &given : paths) {
        const QString path = absoluteClean(given);
        if (IsFolder(path) != true) {
            add(path, {}); // as given: a missing or odd file is reported by the plan
            continue;
        }
        const QString root = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
        const QString name = QFileInfo(path).fileName(); // empty for "/"
        QStringList folders{root};
        CollectSubFolders(folders, true, noPump, [&](const QString &, int, const Failure &failure) {
            warn(failure.description().isEmpty() ? StandardErrorText(failure.number()) : failure.description());
        });
        for (const QString &folder : std::as_const(folders)) {
            // Below the folder named on the command line, without the trailing "/".
            QString below = folder.startsWith(root) ? folder.mid(root.size()) : QString();
            below.chop(below.endsWith(QLatin1Char('/')) ? 1 : 0);
            const QString kept = name.isEmpty() ? below : below.isEmpty() ? name : name + QLatin1Char('/') + below;
            for (const QString &file : FilesToAdd(folder, pattern))
                add(file, kept);
        }
    }
    return found;
}

struct CommandLineRun::Run {
    std::unique_ptr<DeployedEncoder> encoder;
    std::unique_ptr<MediaInfoLibrary> mediaInfo;
    std::unique_ptr<ConversionEngine> engine;
    QList<PlannedRow> plan;
    QMap<int, QString> failures; // row -> reason
    QList<int> running;          // in the order they started
    QSet<int> settled;           // rows decided before any encoder starts
    int finished = 0;            // rows done one way or another
    int converted = 0;           // including those converted earlier
    int earlier = 0;
    double percent = 0;
    qint64 startedMs = -1;
    QEventLoop loop;
};

CommandLineRun::CommandLineRun(CommandLineOptions options, QTextStream &err, bool terminal, EventPump pump,
                               std::function<qint64()> clockMs, QObject *parent)
    : QObject(parent)
    , options_(std::move(options))
    , err_(err)
    , terminal_(terminal)
    , pump_(std::move(pump))
    , clockMs_(std::move(clockMs))
{
}

CommandLineRun::~CommandLineRun() = default;

void CommandLineRun::interrupt(int signalNumber)
{
    const bool again = interruptedBy_ != 0;
    if (!again)
        interruptedBy_ = signalNumber;
    if (run_ && run_->engine) {
        if (again)
            run_->engine->abort();
        else
            run_->engine->stop();
    }
}

int CommandLineRun::exec()
{
    if (const int status = prepare(); status >= 0)
        return status;
    Run &run = *run_;

    QList<EngineJob> jobs;
    for (qsizetype i = 0; i < run.plan.size(); ++i) {
        const PlannedRow &row = run.plan[i];
        if (!run.settled.contains(int(i)))
            jobs.append({int(i), row.input, row.output, row.rate, row.seconds});
    }
    if (!jobs.isEmpty() && !interruptedBy_) {
        const int jobCount = options_.jobs > 0 ? options_.jobs : JobCount({}, QThread::idealThreadCount());
        run.engine = std::make_unique<ConversionEngine>(run.encoder->path(), run.mediaInfo.get(), jobCount);
        connect(run.engine.get(), &ConversionEngine::jobStarted, this, [this](int row) {
            run_->running.append(row);
            showProgress(true);
        });
        connect(run.engine.get(), &ConversionEngine::progressChanged, this, [this](double percent) {
            run_->percent = percent;
            showProgress(false);
        });
        connect(run.engine.get(), &ConversionEngine::jobFinished, this, [this](int row, const JobOutcome &outcome) {
            run_->running.removeOne(row);
            if (outcome.stopped)
                return;
            ++run_->finished;
            if (outcome.converted)
                ++run_->converted;
            else
                run_->failures.insert(row, outcome.reason);
            fileDone(row, outcome.converted ? QStringLiteral("converted") : QStringLiteral("failed"));
        });
        connect(run.engine.get(), &ConversionEngine::finished, &run.loop, &QEventLoop::quit);
        run.startedMs = clockMs_();
        run.engine->start(jobs);
        run.loop.exec();
    }
    clearProgressLine();

    // The summary.
    const int rows = int(run.plan.size());
    QStringList lines;
    if (interruptedBy_)
        lines << QStringLiteral("Stopped after %1: %2 of %3 converted.")
                     .arg(clockText(clockMs_()), QString::number(run.converted), filesText(rows));
    else
        lines << QStringLiteral("Converted %1 of %2 in %3.")
                     .arg(QString::number(run.converted), filesText(rows), clockText(clockMs_()));
    if (run.earlier > 0) {
        lines.last().chop(1);
        lines.last() += QStringLiteral(" (%1 of them earlier).").arg(run.earlier);
    }
    if (!run.failures.isEmpty()) {
        lines << QStringLiteral("Not converted:");
        for (auto failure = run.failures.cbegin(); failure != run.failures.cend(); ++failure)
            lines << QStringLiteral("  %1: %2").arg(run.plan[failure.key()].input, failure.value());
    }
    if (const int left = rows - run.finished; interruptedBy_ && left > 0)
        lines << QStringLiteral("Not started or ended by the stop: %1.").arg(filesText(left));
    if (!options_.quiet)
        err_ << lines.join(QLatin1Char('\n')) << '\n';
    err_.flush();

    if (interruptedBy_)
        return 128 + interruptedBy_;
    return run.converted == rows ? 0 : 1;
}

int CommandLineRun::prepare()
{
    auto error = [this](const QString &text) {
        err_ << "tunemill: " << text << '\n';
        err_.flush();
    };
    run_ = std::make_unique<Run>();
    Run &run = *run_;

    RunChoices choices;
    choices.besideInput = options_.outFolder.isEmpty();
    if (!choices.besideInput) {
        choices.outputFolder = absoluteClean(options_.outFolder);
        if (const std::optional<bool> folder = IsFolder(choices.outputFolder); folder != true) {
            error(folder ? QStringLiteral("the output folder '%1' is not a folder").arg(options_.outFolder)
                         : QStringLiteral("the output folder '%1' does not exist").arg(options_.outFolder));
            err_ << CommandLineHelpPointer() << '\n';
            return 2;
        }
    }

    const QList<FoundInput> found = FindInputs(options_.paths, options_.pattern, [&](const QString &problem) {
        error(QStringLiteral("warning: ") + problem);
    });
    if (found.isEmpty()) {
        error(QStringLiteral("nothing to convert: no file matches '%1' in the given folders").arg(options_.pattern));
        err_ << CommandLineHelpPointer() << '\n';
        return 2;
    }
    QStringList inputs;
    for (const FoundInput &input : found) {
        inputs << input.path;
        if (options_.keepFolders)
            choices.rowFolders << (input.keptFolder.isEmpty() ? choices.outputFolder
                                                              : choices.outputFolder + QLatin1Char('/') + input.keptFolder);
    }

    try {
        run.encoder = std::make_unique<DeployedEncoder>(EncoderImageForThisSystem());
    } catch (const Failure &failure) {
        error(QStringLiteral("the encoder could not be prepared: ") + failure.description());
        return 1;
    }
    try {
        run.mediaInfo = std::make_unique<MediaInfoLibrary>();
    } catch (const Failure &) {
        error(QStringLiteral("libmediainfo could not be loaded, so no result could be checked; install libmediainfo0v5"));
        return 1;
    }

    const MediaInfoLibrary &mediaInfo = *run.mediaInfo;
    InputProbe probe(&mediaInfo);
    InputQuestions questions;
    questions.rateOf = [&](const QString &input) -> std::optional<QString> {
        if (options_.rateKbps)
            return RateText(qint16(*options_.rateKbps));
        try {
            return AudioBitRateOrFallback(probe.facts(input).bitRate, [] { return qint16(CommandLineFallbackKbps()); });
        } catch (const Failure &) {
            return std::nullopt; // a rate MediaInfo gives that is no number
        }
    };
    questions.secondsOf = [&](const QString &input) { return probe.seconds(input, !options_.rateKbps); };
    run.plan = PlanRun(inputs, choices, questions, &pump_);

    QSet<QString> madeFolders; // the kept folders below --out, each made once
    for (qsizetype i = 0; i < run.plan.size(); ++i) {
        const PlannedRow &row = run.plan[i];
        const qsizetype settledBefore = run.finished;
        if (!row.runs()) {
            run.failures.insert(int(i), row.skipReason);
            ++run.finished;
            fileDone(int(i), QStringLiteral("skipped"));
        } else if (options_.skipExisting && alreadyConverted(row.input, row.output, mediaInfo)) {
            ++run.converted;
            ++run.earlier;
            ++run.finished;
            fileDone(int(i), QStringLiteral("converted earlier"));
        } else if (const QString folder = FolderOfPath(row.output);
                   options_.keepFolders && !madeFolders.contains(folder) && !QDir().mkpath(folder)) {
            run.failures.insert(int(i), QStringLiteral("its folder %1 could not be made").arg(folder));
            ++run.finished;
            fileDone(int(i), QStringLiteral("failed"));
        } else if (options_.keepFolders) {
            madeFolders.insert(folder);
        }
        if (run.finished != settledBefore)
            run.settled.insert(int(i));
        pump_();
    }
    return -1;
}

void CommandLineRun::fileDone(int row, const QString &verdict)
{
    const bool failed = run_->failures.contains(row);
    if (options_.quiet && !failed)
        return;
    if (terminal_ && !failed) {
        showProgress(true);
        return;
    }
    const PlannedRow &planned = run_->plan[row];
    QString line = QStringLiteral("[%1/%2] %3: %4").arg(run_->finished).arg(run_->plan.size()).arg(verdict, planned.input);
    if (failed)
        line += QStringLiteral(": ") + run_->failures.value(row);
    else if (verdict == QLatin1String("converted"))
        line += QStringLiteral(" -> ") + planned.output;
    clearProgressLine();
    err_ << line << '\n';
    err_.flush();
    showProgress(true);
}

void CommandLineRun::showProgress(bool force)
{
    if (!terminal_ || options_.quiet || !run_)
        return;
    const qint64 now = clockMs_();
    if (!force && lastShownMs_ >= 0 && now - lastShownMs_ < 200)
        return;
    lastShownMs_ = now;
    const Run &run = *run_;
    QString line = QStringLiteral("[%1/%2] %3%").arg(run.finished).arg(run.plan.size()).arg(int(run.percent));
    if (!run.running.isEmpty()) {
        QString name = FileNameOfPath(run.plan[run.running.last()].input);
        if (name.size() > 40)
            name = name.left(37) + QStringLiteral("...");
        line += QLatin1Char(' ') + name;
        if (run.running.size() > 1)
            line += QStringLiteral(" and %1 more").arg(run.running.size() - 1);
    }
    line += QStringLiteral(", %1 elapsed").arg(clockText(now));
    if (run.percent >= 1 && run.startedMs >= 0 && run.percent < 100) {
        const double spent = double(now - run.startedMs);
        line += QStringLiteral(", about %1 left").arg(clockText(qint64(spent * (100 - run.percent) / run.percent)));
    }
    err_ << "\r\x1b[K" << line;
    err_.flush();
    progressShown_ = true;
}

void CommandLineRun::clearProgressLine()
{
    if (!progressShown_)
        return;
    err_ << "\r\x1b[K";
    err_.flush();
    progressShown_ = false;
}
