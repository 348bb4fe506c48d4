// SPDX-License-Identifier: GPL-3.0-or-later
// Converts batches of WAV files through "Start Converting" and through plain
// sequential shell loops over the same bundled encoder (and Debian's ffmpeg
// where it is installed), interleaved over several rounds, and prints the
// medians and their ratios. Also the longest pause of the window's event
// loop during the program's runs, and the peak memory of a 1,000-row run.
// One 20-minute recording: the program with two encoders (the file in
// parts) against one encoder on the whole file; and what the seams of a
// file in parts do to three music-like signals. And the cost of --loudness:
// the same files converted plain and measured, interleaved.
#include "core/encoding/Encoder.h"
#include "core/encoding/Segments.h"
#include "core/run/ConversionBatch.h"
#include "support/Seams.h"
#include "support/TestFiles.h"
#include "support/TestWindow.h"
#include "support/WavWriter.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>

namespace {
// Sorts its own copy of the values and takes the element at size/2, which is the upper middle when
// the count is even: {3, 1, 2, 4} sorts to {1, 2, 3, 4} and gives 3. An empty list gives 0.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

double shellLoopSeconds(const QString &encoder, const QString &in, const QString &out)
{
    // Every call starts from an empty output folder, so no earlier round's files are left in it.
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    QProcess loop;
    loop.setWorkingDirectory(in);
    loop.start(QStringLiteral("bash"),
               {QStringLiteral("-c"),
                QStringLiteral("for f in *.wav; do \"$0\" -i \"file:$f\" -ab 128k -acodec aac \"file:$1/${f%.wav}.m4a\" "
                               "</dev/null >/dev/null 2>&1 || exit 1; done"),
                encoder, out});
    // The clock starts once start() has returned and stops after the last encoder exits, so it
    // includes bash and every encoder launch.
    QElapsedTimer timer;
    timer.start();
    // -1 waits without a time limit, so a hung encoder stalls the whole bench.
    loop.waitForFinished(-1);
    if (loop.exitCode() != 0)
        qFatal("the shell loop failed");
    // nsecsElapsed is in nanoseconds: 2,500,000,000 becomes 2.5 s.
    return timer.nsecsElapsed() / 1e9;
}

// seconds is the wall time of one run through the window. longestPauseMs is the largest gap seen
// between two ticks of the 10 ms ticker.
struct ProgramRun {
    double seconds = 0;
    qint64 longestPauseMs = 0;
};

// One run through the window, with a 10 ms ticker that measures the
// longest time the event loop did not answer.
ProgramRun programSeconds(const QString &in, const QString &out)
{
    // The output folder is emptied and recreated, as the shell loop does with it, so both sides
    // write every file fresh.
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    TestWindow t;
    Form1 &form = t.load();
    form.outputFolderBox->setText(out);
    // Constant rate at 128 kbps matches the -ab 128k of the shell loop.
    form.constantRateOption->click();
    SetComboText(form.bitRateBox, QStringLiteral("128 kbps"));
    QStringList paths;
    // The WAV names are listed in name order and joined to the folder to give full paths.
    for (const QString &name : QDir(in).entryList({QStringLiteral("*.wav")}, QDir::Files, QDir::Name))
        paths << in + QLatin1Char('/') + name;
    AddFileRows(form.fileList, paths);

    ProgramRun run;
    QElapsedTimer sinceTick;
    QTimer ticker;
    // restart() returns the time since the previous tick and starts the count again, and the
    // largest value is kept. Ticks at 0, 10 and 260 ms give 250, so an idle loop reads about 10.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        run.longestPauseMs = std::max(run.longestPauseMs, sinceTick.restart());
    });
    QElapsedTimer timer;
    timer.start();
    // sinceTick starts just before the ticker, so the first gap is measured from the start of the
    // run.
    sinceTick.start();
    ticker.start(10);
    // If the run does not end within the given limit, qFatal aborts the bench.
    if (!ConvertAndWait(form, 3600000))
        qFatal("the run did not end");
    run.seconds = timer.nsecsElapsed() / 1e9;
    // The first message shown must read "Done.". With no message at all, value(0) yields a default
    // whose text differs, so that also counts as a failure.
    if (t.dialogs.messages().value(0).text != QLatin1String("Done."))
        qFatal("the run failed: %s", qPrintable(t.dialogs.messages().value(0).text));
    return run;
}

// The program's run without its window: the paths at 128 kbit/s beside
// themselves, with `jobs` encoders at once. Its planned jobs are handed back.
double batchSeconds(const QStringList &paths, int jobs, QList<ConversionJob> *planned = nullptr, ResultFit fit = {})
{
    ConversionBatch batch({});
    BatchChoices choices;
    choices.paths = paths;
    // Each output is written beside its input at 128 kbit/s. Overwrite lets repeated rounds
    // replace the files from the round before.
    choices.inputsOwnRate = false;
    choices.constantKbps = [] { return std::optional<qint16>(128); };
    choices.overwrite = true;
    choices.jobs = jobs;
    choices.fit = fit;
    // finished may already have fired inside start(). quit() on a loop that is not running has no
    // effect, so exec() is entered only when no summary has arrived yet.
    QEventLoop loop;
    std::optional<BatchSummary> summary;
    QObject::connect(&batch, &ConversionBatch::finished, [&](const BatchSummary &result) {
        summary = result;
        loop.quit();
    });
    QElapsedTimer timer;
    timer.start();
    batch.start(choices);
    if (!summary)
        loop.exec();
    const double seconds = timer.nsecsElapsed() / 1e9;
    // Every row must have converted. Otherwise the first failure's reason is printed and the bench
    // stops.
    if (summary->converted != summary->rows)
        qFatal("the run failed: %s", qPrintable(summary->failures.value(0).reason));
    // The planned jobs are copied out only when the caller asks for them.
    if (planned)
        *planned = batch.jobs();
    return seconds;
}

// Each signal converted in three parts and whole, both decoded; the figures
// of every seam against the limit the tests hold.
void printSeams(const QString &folder)
{
    // There are three signals, each with its own rate and channel count. The click case is turned
    // into MP3 before converting.
    struct Signal {
        const char *name;
        TestSignal signal;
        int rate, channels;
    } kinds[] = {{"pink noise bursts (WAV)", TestSignal::PinkBursts, 44100, 2},
                   {"sine sweep (FLAC)", TestSignal::Sweep, 48000, 1},
                   {"silence, a click on the second seam (MP3)", TestSignal::Click, 44100, 2}};
    // 100 s gives 4,410,000 samples at 44100 and 4,800,000 at 48000.
    const double seconds = 100;
    for (const Signal &signal : kinds) {
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        const qint64 samples = qint64(seconds * signal.rate);
        // The third part's first sample is the second seam. That is where MakeSignal is asked to
        // place the click.
        const QList<Segment> planned = SegmentsOf(samples, signal.rate, 3);
        const bool mp3 = signal.signal == TestSignal::Click;
        // The sweep is written as FLAC; the other two are written as WAV.
        const QString made = folder + (signal.signal == TestSignal::Sweep ? QStringLiteral("/in.flac") : QStringLiteral("/in.wav"));
        if (!MakeSignal(made, signal.signal, samples, signal.rate, signal.channels, planned.value(2).first))
            qFatal("sox failed");
        QString input = made;
        if (mp3) {
            input = folder + QStringLiteral("/in.mp3");
            QProcess::execute(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), made, input});
        }
        // The copy keeps the input's extension (".wav", ".flac" or ".mp3") but is named "whole",
        // so its output does not overwrite the parted one.
        const QString copy = folder + QStringLiteral("/whole") + input.mid(input.lastIndexOf(QLatin1Char('.')));
        QFile::copy(input, copy);
        QList<ConversionJob> jobs;
        // The input is converted with three encoders, split into parts, and the copy with one.
        // Only the first call hands back its plan.
        batchSeconds({input}, 3, &jobs);
        batchSeconds({copy}, 1);
        // The seams where the engine put them, from the length it planned with.
        const ConversionJob &job = jobs.value(0);
        QList<qint64> seams;
        // The seams are rebuilt from the length the engine planned with, not from the generated
        // sample count. A job of 100.0 s at 44100 gives 4,410,000 samples. Every part but the
        // first contributes its first sample as a seam.
        for (const Segment &part : SegmentsOf(qint64(job.seconds * job.sampleRate), job.sampleRate, 3))
            if (!part.isFirst())
                seams << part.first;
        const QString joinedPath = job.output;
        // The whole file's output sits beside the copy, with its extension swapped for .m4a.
        const QString wholePath = copy.left(copy.lastIndexOf(QLatin1Char('.'))) + QStringLiteral(".m4a");
        // The joined output, the whole output and the source are all decoded with the same channel
        // count and compared around each seam.
        const JoinFigures figures = MeasureJoin(Decode(joinedPath, signal.channels), Decode(wholePath, signal.channels),
                                                Decode(input, signal.channels), seams);
        std::printf("seams of %s, %.0f s in 3 parts: before the first seam the difference is %.6f\n", signal.name, seconds,
                    figures.differenceBefore);
        // The ratio is printed as 0 when the one-encoder error is 0, so the division is never by
        // zero.
        for (qsizetype i = 0; i < figures.seams.size(); ++i) {
            const SeamFigures &seam = figures.seams[i];
            std::printf("  seam %lld at sample %lld: difference near it %.5f, elsewhere %.5f; error near it %.5f, one "
                        "encoder's %.5f (%.2fx); %s\n",
                        qlonglong(i + 1), qlonglong(seams[i]), seam.difference, figures.differenceElsewhere, seam.joinedError,
                        seam.wholeError, seam.wholeError > 0 ? seam.joinedError / seam.wholeError : 0.0,
                        StandsOut(seam) ? "STANDS OUT" : "within the limit");
        }
        // Flushing after each signal shows progress at once even when stdout is a pipe.
        std::fflush(stdout);
    }
}

// Names are padded to four digits (tone0007.wav), so name order equals creation order up to 9,999
// files. Every file is 44100 Hz and 16-bit.
void makeWavs(const QString &folder, int count, double seconds, int channels)
{
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i)
        WriteWav(folder + QStringLiteral("/tone%1.wav").arg(i, 4, 10, QLatin1Char('0')),
                 {44100, channels, 16, false, false, seconds});
}

// Reads the peak resident size from Linux's /proc/self/status. "VmHWM:   123456 kB" loses its
// six-character label, is trimmed and split on spaces, and yields 123456. Without that line the
// result is -1.
qint64 peakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// In a process of its own, so that only the run counts: 1,000 rows.
int thousandRows()
{
    // qputenv changes TEMP for this process and every process it starts, pointing it into the
    // temporary folder.
    QTemporaryDir dir;
    qputenv("TEMP", dir.path().toLocal8Bit());
    // There are 1,000 mono files of half a second each, so the row count dominates rather than the
    // audio.
    makeWavs(dir.filePath(QStringLiteral("in")), 1000, 0.5, 1);
    programSeconds(dir.filePath(QStringLiteral("in")), dir.filePath(QStringLiteral("out")));
    // The peak in KiB is the only line this mode prints to stdout, and the parent parses it.
    std::printf("%lld\n", peakKiB());
    return 0;
}
}

// plain and measured collect one time per round for the same files, without and with loudness.
struct LoudnessCost {
    const char *name;
    int files;
    double seconds;
    QList<double> plain, measured;
};

// Each batch converted with two encoders, plain and with --loudness, in turns.
void measureLoudnessCost(const QString &dir, QList<LoudnessCost> &batches, int rounds)
{
    // For each batch the inputs are made, then converted plain and with loudness in every round,
    // and then deleted.
    for (LoudnessCost &batch : batches) {
        const QString in = dir + QLatin1Char('/') + QString::fromLatin1(batch.name);
        makeWavs(in, batch.files, batch.seconds, 2);
        QStringList paths;
        for (const QString &name : QDir(in).entryList({QStringLiteral("*.wav")}, QDir::Files, QDir::Name))
            paths << in + QLatin1Char('/') + name;
        for (int round = 0; round < rounds; ++round) {
            // Both conversions use two encoders and overwrite the outputs beside the inputs. So
            // each round writes the same files, and only the loudness choice differs.
            batch.plain << batchSeconds(paths, 2);
            batch.measured << batchSeconds(paths, 2, nullptr, ResultFit{.loudness = true});
            std::printf("loudness %s round %d: plain %.3f s, loudness %.3f s\n", batch.name, round + 1,
                        batch.plain.last(), batch.measured.last());
            std::fflush(stdout);
        }
        // The inputs are deleted so the next batch starts in a folder of its own files.
        QDir(in).removeRecursively();
    }
}

void printLoudnessCost(const QList<LoudnessCost> &batches)
{
    for (const LoudnessCost &batch : batches) {
        // The cost per file is the difference of the medians spread over the files. Plain 10.0 s
        // and loudness 12.0 s over 200 files give 10.0 ms.
        const double plain = median(batch.plain), measured = median(batch.measured);
        std::printf("loudness %s: %d files of %.0f s, 2 encoders; plain_seconds %.3f; loudness_seconds %.3f; "
                    "cost_per_file_ms %.1f\n",
                    batch.name, batch.files, batch.seconds, plain, measured, (measured - plain) / batch.files * 1000);
        std::printf("ratio_loudness_%s %.4f\n", batch.name, measured / plain);
    }
}

// The command line on the short files, interleaved: this build plain, with
// names from tags and with names for any disk, and another build (an
// older one) plain when given: the per-file cost of each.
int optionsCost(const QString &dir, int rounds, const QString &otherProgram)
{
    // There are 200 stereo files of 2 s each. The per-file figures below divide by this 200.
    const QString in = dir + QStringLiteral("/options");
    makeWavs(in, 200, 2.0, 2);
    const QString out = dir + QStringLiteral("/options-out");
    struct Contender {
        const char *name;
        QString program;
        QStringList options;
        QList<double> seconds;
    };
    // The program under test is looked for in the bench's own folder.
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/tunemill");
    QList<Contender> contenders{{"plain", program, {}, {}},
                                {"name", program, {"--name", "{artist}/{album}/{track:02} {title}"}, {}},
                                {"portable", program, {"--portable-names"}, {}},
                                // On WAV inputs nothing is copied: what the option costs every file.
                                {"copy_formats", program, {"--copy-formats", "mp3,flac"}, {}}};
    // A second build is timed only when its path is given on the command line.
    if (!otherProgram.isEmpty())
        contenders.append({"other_build_plain", otherProgram, {}, {}});
    // Each round runs every contender once, in the same order, so slow drift of the machine
    // spreads across all of them.
    for (int round = 0; round < rounds; ++round) {
        for (Contender &contender : contenders) {
            QDir(out).removeRecursively();
            QDir().mkpath(out);
            QProcess run;
            // The child's stdout passes through to the bench, and its stderr is discarded.
            run.setProcessChannelMode(QProcess::ForwardedOutputChannel);
            run.setStandardErrorFile(QProcess::nullDevice());
            QElapsedTimer timer;
            timer.start();
            run.start(contender.program, QStringList{"--convert", "--quiet", "--rate", "128", "--jobs", "2", "--out", out}
                                              + contender.options + QStringList{in});
            // Any run that does not finish or exits nonzero stops the bench.
            if (!run.waitForFinished(-1) || run.exitCode() != 0)
                qFatal("%s failed", contender.name);
            contender.seconds << timer.nsecsElapsed() / 1e9;
            std::printf("options round %d: %s %.3f s\n", round + 1, contender.name, contender.seconds.last());
            std::fflush(stdout);
        }
    }
    std::printf("rounds %d, interleaved; medians of 200 files of 2 s, 2 encoders, the command line\n", rounds);
    // Plain is the first contender, and every ratio and cost is taken against it. Plain 8.0 s and
    // name 8.4 s give a ratio of 1.0500 and 2.00 ms per file.
    const double plain = median(contenders.first().seconds);
    for (const Contender &contender : std::as_const(contenders))
        std::printf("%s_seconds %.3f; ratio_to_plain %.4f; cost_per_file_ms %.2f\n", contender.name,
                    median(contender.seconds), median(contender.seconds) / plain,
                    (median(contender.seconds) - plain) / 200 * 1000);

    // MP3 inputs encoded again against copied as they are.
    const QString mp3s = dir + QStringLiteral("/mp3");
    // The MP3s are made from the same 200 WAVs with the system's ffmpeg and libmp3lame. -y
    // replaces any left from an earlier call.
    QDir().mkpath(mp3s);
    for (const QFileInfo &wav : QDir(in).entryInfoList({QStringLiteral("*.wav")}, QDir::Files))
        if (QProcess::execute(QStringLiteral("/usr/bin/ffmpeg"),
                              {"-loglevel", "error", "-i", wav.filePath(), "-c:a", "libmp3lame", "-y",
                               mp3s + QLatin1Char('/') + wav.completeBaseName() + QStringLiteral(".mp3")})
            != 0)
            qFatal("an MP3 could not be made");
    // Neither MP3 contender passes --rate. Only the copying option separates them.
    QList<Contender> mp3Contenders{{"mp3_encoded", program, {}, {}},
                                   {"mp3_copied", program, {"--copy-formats", "mp3"}, {}}};
    for (int round = 0; round < rounds; ++round) {
        for (Contender &contender : mp3Contenders) {
            QDir(out).removeRecursively();
            QDir().mkpath(out);
            QElapsedTimer timer;
            timer.start();
            // QProcess::execute blocks until the program ends and returns its exit code, or a
            // negative value if it could not start or crashed. Anything but 0 stops the bench.
            if (QProcess::execute(contender.program, QStringList{"--convert", "--quiet", "--jobs", "2", "--out", out}
                                                         + contender.options + QStringList{mp3s})
                != 0)
                qFatal("%s failed", contender.name);
            contender.seconds << timer.nsecsElapsed() / 1e9;
            std::printf("options round %d: %s %.3f s\n", round + 1, contender.name, contender.seconds.last());
            std::fflush(stdout);
        }
    }
    // Both MP3 contenders are set against the one that re-encodes.
    const double encoded = median(mp3Contenders.first().seconds);
    for (const Contender &contender : std::as_const(mp3Contenders))
        std::printf("%s_seconds %.3f; per_file_ms %.2f; ratio_to_encoded %.4f\n", contender.name,
                    median(contender.seconds), median(contender.seconds) / 200 * 1000,
                    median(contender.seconds) / encoded);
    return 0;
}

// One album image of 45 minutes with a cue sheet of 12 tracks: the program
// splitting it, each track on whichever of two encoders is free, against
// one encoder on the whole image; interleaved.
int albumCost(const QString &dir, int rounds, const QString &encoder)
{
    const QString folder = dir + QStringLiteral("/album");
    QDir().mkpath(folder);
    // The image is 2,700 s long, which at 44100 Hz is 119,070,000 frames per channel.
    constexpr qint64 rate = 44100, seconds = 45 * 60, tracks = 12;
    if (!MakeSignal(folder + QStringLiteral("/image.wav"), TestSignal::PinkBursts, seconds * rate, int(rate), 2))
        qFatal("sox failed");
    QByteArray sheet = "FILE \"image.wav\" WAVE\n";
    for (qint64 track = 0; track < tracks; ++track) {
        // Cue times count 75 frames per second. Track 1 starts at 202,500 / 12 + 7 = 16,882
        // frames, which is 225 s and 7 frames, written 03:45:07. Track 0 starts at 00:00:00.
        const qint64 frames = track * seconds * 75 / tracks + track * 7; // tracks of slightly different lengths
        // Each field is zero-padded to two digits in minutes:seconds:frames order.
        sheet += QStringLiteral("  TRACK %1 AUDIO\n    TITLE \"Track %1\"\n    INDEX 01 %2:%3:%4\n")
                     .arg(track + 1, 2, 10, QLatin1Char('0'))
                     .arg(frames / 75 / 60, 2, 10, QLatin1Char('0'))
                     .arg(frames / 75 % 60, 2, 10, QLatin1Char('0'))
                     .arg(frames % 75, 2, 10, QLatin1Char('0'))
                     .toUtf8();
    }
    WriteTestFile(folder + QStringLiteral("/image.cue"), sheet);
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/tunemill");
    const QString out = dir + QStringLiteral("/album-out");
    QList<double> split, whole;
    for (int round = 0; round < rounds; ++round) {
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        QElapsedTimer timer;
        timer.start();
        // The split counts only if the program exits 0 and leaves exactly 12 .m4a files.
        if (QProcess::execute(program, {"--convert", "--quiet", "--rate", "128", "--jobs", "2", "--out", out, folder}) != 0
            || QDir(out).entryList({QStringLiteral("*.m4a")}).size() != tracks)
            qFatal("the split failed");
        split << timer.nsecsElapsed() / 1e9;
        // The shell loop matches only *.wav, so here it is one encoder over the single image into
        // the same output folder.
        whole << shellLoopSeconds(encoder, folder, out);
        std::printf("album round %d: split into %lld tracks, 2 encoders %.3f s; one encoder on the image %.3f s\n",
                    round + 1, tracks, split.last(), whole.last());
        std::fflush(stdout);
    }
    std::printf("rounds %d, interleaved; medians of one image of 45 minutes, 12 tracks\n", rounds);
    std::printf("album_split_seconds %.3f; album_one_encoder_seconds %.3f; ratio_album_split %.4f\n", median(split),
                median(whole), median(split) / median(whole));
    return 0;
}

int main(int argc, char *argv[])
{
    // A QApplication is created, not a core one, because programSeconds builds the full window.
    QApplication app(argc, argv);
    // The child mode that measures peak memory. The main run starts it in a process of its own.
    if (argc > 1 && QByteArray(argv[1]) == "--thousand-rows")
        return thousandRows();
    // argv[1] sets the rounds, with a minimum of 1: text that is not a number gives 0 and so 1.
    // Without arguments there are 3 rounds.
    const int rounds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 3;
    QTemporaryDir dir;
    qputenv("TEMP", dir.path().toLocal8Bit());
    QList<LoudnessCost> loudness{{"short", 200, 2.0, {}, {}}, {"long", 8, 180.0, {}, {}}};
    // Each mode name goes in argv[2], so a round count must come before it.
    if (argc > 2 && QByteArray(argv[2]) == "options")
        return optionsCost(dir.path(), rounds, argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString());
    if (argc > 2 && QByteArray(argv[2]) == "album") {
        const QString encoder = dir.filePath(QStringLiteral("ffmpeg"));
        // The encoder image is written as a file only its owner may read and run, so the shell can
        // start it by path.
        WriteTestFile(encoder, EncoderImageForThisSystem(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        return albumCost(dir.path(), rounds, encoder);
    }
    if (argc > 2 && QByteArray(argv[2]) == "loudness") {
        measureLoudnessCost(dir.path(), loudness, rounds);
        std::printf("rounds %d, interleaved; medians follow\n", rounds);
        printLoudnessCost(loudness);
        return 0;
    }
    // The shell loops run the same bundled encoder, from a file: a program in
    // the bench's memory is closed to the shell.
    const QString encoder = dir.filePath(QStringLiteral("ffmpeg"));
    WriteTestFile(encoder, EncoderImageForThisSystem(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // findExecutable returns an empty string when no ffmpeg is on PATH, and then every system-loop
    // step is skipped.
    const QString system = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));

    struct Batch {
        const char *name;
        int files;
        double seconds;
        QList<double> program, loop, systemLoop;
    };
    // The short batch has 200 files of 2 s; the long one has 8 files of 180 s.
    Batch batches[] = {{"short", 200, 2.0, {}, {}, {}}, {"long", 8, 180.0, {}, {}, {}}};
    qint64 longestPauseMs = 0;
    // Each round runs the program, then the bundled loop, then the system loop, on the same inputs
    // and the same output folder.
    for (Batch &batch : batches) {
        const QString in = dir.filePath(QString::fromLatin1(batch.name));
        makeWavs(in, batch.files, batch.seconds, 2);
        const QString out = dir.filePath(QStringLiteral("out"));
        for (int round = 0; round < rounds; ++round) {
            const ProgramRun run = programSeconds(in, out);
            batch.program << run.seconds;
            longestPauseMs = std::max(longestPauseMs, run.longestPauseMs);
            batch.loop << shellLoopSeconds(encoder, in, out);
            if (!system.isEmpty())
                batch.systemLoop << shellLoopSeconds(system, in, out);
            std::printf("%s round %d: program %.3f s, loop %.3f s%s\n", batch.name, round + 1, batch.program.last(),
                        batch.loop.last(),
                        system.isEmpty() ? "" : qPrintable(QStringLiteral(", system ffmpeg loop %1 s").arg(batch.systemLoop.last(), 0, 'f', 3)));
            std::fflush(stdout);
        }
        // The inputs are deleted after their rounds, before the next batch is made.
        QDir(in).removeRecursively();
    }

    // One long recording: parts on two encoders against one encoder.
    const QString longFolder = dir.filePath(QStringLiteral("one-long"));
    QDir().mkpath(longFolder);
    const QString longInput = longFolder + QStringLiteral("/recording.wav");
    // This is 1,200 s at 44100 Hz, which is 52,920,000 samples per channel.
    if (!MakeSignal(longInput, TestSignal::PinkBursts, qint64(1200) * 44100, 44100, 2))
        qFatal("sox failed");
    QList<double> oneLongProgram, oneLongEncoder;
    for (int round = 0; round < rounds; ++round) {
        // batchSeconds writes recording.m4a beside the input, which is removed before the loop
        // encodes the same WAV into its own folder.
        oneLongProgram << batchSeconds({longInput}, 2);
        QFile::remove(longFolder + QStringLiteral("/recording.m4a"));
        oneLongEncoder << shellLoopSeconds(encoder, longFolder, dir.filePath(QStringLiteral("out")));
        std::printf("one long round %d: program with 2 encoders %.3f s, one encoder %.3f s\n", round + 1,
                    oneLongProgram.last(), oneLongEncoder.last());
        std::fflush(stdout);
    }
    QDir(longFolder).removeRecursively();
    printSeams(dir.filePath(QStringLiteral("seams")));
    measureLoudnessCost(dir.path(), loudness, rounds);

    // Running in a separate process keeps this run's allocations out of the peak figure. If the
    // child prints nothing, toLongLong yields 0.
    QProcess thousand;
    thousand.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--thousand-rows")});
    thousand.waitForFinished(-1);
    const qint64 peak = thousand.readAllStandardOutput().trimmed().toLongLong();

    const Batch &shortBatch = batches[0];
    const Batch &longBatch = batches[1];
    std::printf("rounds %d, interleaved; medians follow\n", rounds);
    std::printf("short: %d files of %.0f s; program_seconds %.3f; shell_loop_seconds %.3f\n", shortBatch.files,
                shortBatch.seconds, median(shortBatch.program), median(shortBatch.loop));
    std::printf("long: %d files of %.0f s; program_seconds %.3f; shell_loop_seconds %.3f\n", longBatch.files,
                longBatch.seconds, median(longBatch.program), median(longBatch.loop));
    // A ratio above 1 means the program took longer than the plain loop on the long files.
    std::printf("ratio_long %.4f\n", median(longBatch.program) / median(longBatch.loop));
    if (!system.isEmpty()) {
        std::printf("system_ffmpeg_loop_seconds %.3f (short)\n", median(shortBatch.systemLoop));
        std::printf("ratio_vs_system_ffmpeg %.4f\n", median(shortBatch.program) / median(shortBatch.systemLoop));
    } else {
        std::printf("ratio_vs_system_ffmpeg n/a (Debian's ffmpeg is not installed)\n");
    }
    std::printf("one long: 1 file of 1200 s; program_seconds (2 encoders) %.3f; one_encoder_seconds %.3f\n",
                median(oneLongProgram), median(oneLongEncoder));
    std::printf("ratio_one_long %.4f\n", median(oneLongProgram) / median(oneLongEncoder));
    std::printf("longest_event_loop_pause_ms %lld\n", longestPauseMs);
    // KiB are divided by 1024, so 153,600 prints as 150.0 MiB.
    std::printf("peak_memory_1000_rows_mib %.1f\n", peak / 1024.0);
    printLoudnessCost(loudness);
    // The short batch's program median over the bundled-loop median is printed last, on a line of
    // its own.
    std::printf("ratio %.4f\n", median(shortBatch.program) / median(shortBatch.loop));
    return 0;
}
