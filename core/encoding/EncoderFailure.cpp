// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/encoding/EncoderFailure.h"

#include "core/SystemErrors.h"
#include "core/system/Contained.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>

namespace {
const char noReadableAudio[] = "the file has no audio the encoder can read";
const char notAudio[] = "not an audio file the encoder can read";
const char holdsNoAudio[] = "the file holds no audio";
struct KnownCause {
    const char *words;
    const char *reason;
};
const KnownCause knownCauses[] = {
    {"No space left on device", "the disk is full"},
    {"Disk quota exceeded", "the disk quota is used up"},
    {"Read-only file system", "the disk is read-only"},
    {"Permission denied", "permission denied"},
    {"File name too long", "the file name is too long"},
    {"Invalid data found when processing input", notAudio},
    {"matches no streams", holdsNoAudio},
    {"any streams", holdsNoAudio},
    {"does not contain any stream", holdsNoAudio},
    {"Invalid argument", holdsNoAudio},
    {"Error marking filters as finished", "the file is damaged and holds no readable audio"},
    // A demuxer that meets the file's end where its header promised more.
    {"End of file", "the file ends before its audio does"},
    {"Is a directory", "a folder has the name of the result"},
    {"Unsupported channel layout", "its channels are in no arrangement AAC can keep"},
};

// The names people know audio formats by, for FFmpeg's decoder names.
struct FormatName {
    const char *decoder;
    const char *name;
};
const FormatName formatNames[] = {
    {"mp1", "MP1"}, {"mp2", "MP2"}, {"mp3", "MP3"}, {"ape", "Monkey's Audio"}, {"musepack7", "Musepack"},
    {"musepack8", "Musepack"}, {"tta", "TTA"}, {"wmav1", "WMA"}, {"wmav2", "WMA"}, {"wmapro", "WMA Pro"},
    {"wmalossless", "WMA Lossless"}, {"ac3", "AC-3"}, {"eac3", "E-AC-3"}, {"dts", "DTS"}, {"truehd", "TrueHD"},
    {"shorten", "Shorten"}, {"mp4als", "MPEG-4 ALS"}, {"gsm", "GSM"}, {"gsm_ms", "GSM"}, {"tak", "TAK"},
    {"speex", "Speex"}, {"amrnb", "AMR"}, {"amrwb", "AMR-WB"}, {"g723_1", "G.723.1"}, {"g729", "G.729"},
    {"dsd_lsbf", "DSD"}, {"dsd_msbf", "DSD"}, {"dsd_lsbf_planar", "DSD"}, {"dsd_msbf_planar", "DSD"},
    {"cook", "RealAudio"}, {"atrac3", "ATRAC3"}, {"qdm2", "QDesign"}, {"nellymoser", "Nellymoser"},
};

QString formatName(const QString &decoder)
{
    for (const FormatName &known : formatNames)
        if (decoder == QLatin1String(known.decoder))
            return QLatin1String(known.name);
    return decoder.toUpper();
}

// Lines that say nothing about the failure: progress, the encoder's prompt,
// its closing words and its notes on its own queues.
bool isChatter(const QString &line)
{
    return line.startsWith(QLatin1String("size=")) || line.startsWith(QLatin1String("video:"))
        || line == QLatin1String("Conversion failed!")
        || line.startsWith(QLatin1String("Exiting normally")) || line.contains(QLatin1String("Press [q]"))
        || line.contains(QLatin1String("frames left in the queue"));
}

// The encoder's closing summary when it wrote nothing at all: an overhead
// over no bytes is unknown.
bool wroteNothing(const QStringList &lines)
{
    return std::any_of(lines.begin(), lines.end(),
                       [](const QString &line) { return line.contains(QLatin1String("muxing overhead: unknown")); });
}

// Every byte of the file can be read: an input/output error was then the
// encoder's word for a file that ends where its header says more follows.
bool readsThrough(const QString &path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return false;
    while (!file.atEnd())
        if (file.read(1 << 20).isEmpty())
            return false;
    return file.error() == QFileDevice::NoError;
}

// A line without its "file:<path>: " prefix.
QString withoutPathPrefix(QString line, const QStringList &paths)
{
    for (const QString &path : paths)
        if (line.startsWith(QStringLiteral("file:") + path + QStringLiteral(": ")))
            line = line.mid(path.size() + 7);
    return line;
}
}

QString ReadableReason(const RunReport &report, int exitCode, const QStringList &paths)
{
    if (!report.started)
        return report.startError ? QStringLiteral("the encoder could not be started: %1").arg(ReasonForError(report.startError))
                                 : QStringLiteral("the encoder could not be started");
    if (report.crashed)
        return QStringLiteral("the encoder stopped unexpectedly");
    static const QRegularExpression missingDecoder(QStringLiteral("Decoder \\(codec ([^)]+)\\) not found"));
    for (qsizetype i = report.lastErrorLines.size() - 1; i >= 0; --i) {
        const QString &line = report.lastErrorLines[i];
        if (const QRegularExpressionMatch match = missingDecoder.match(line); match.hasMatch())
            // "none": the format names no codec the encoder knows.
            return match.captured(1) == QLatin1String("none")
                ? QLatin1String(noReadableAudio)
                : QStringLiteral("%1 audio is not supported").arg(formatName(match.captured(1)));
        // Past the encoder's memory limit: the file asked for it, as when a
        // parser's does.
        if (line.contains(QLatin1String("Cannot allocate memory")))
            return ContainedFailureReason(ContainedEnd::OutOfMemory);
        if (line.contains(QLatin1String("Input/output error")))
            return readsThrough(paths.value(0)) ? QStringLiteral("the file is damaged: its header runs past its end")
                                                : ReasonForError(EIO);
        for (const KnownCause &cause : knownCauses)
            if (line.contains(QLatin1String(cause.words)))
                return QLatin1String(cause.reason);
    }
    if (wroteNothing(report.lastErrorLines))
        return QLatin1String(noReadableAudio);
    // The encoder's own words, but never the notes of its parts
    // ("[mp3float @ 0x55d0] overread, ...") or anything holding an address:
    // only a programmer reads those.
    static const QRegularExpression address(QStringLiteral("0x[0-9a-fA-F]{4,}|\\[[^\\]]+ @ "));
    for (qsizetype i = report.lastErrorLines.size() - 1; i >= 0; --i) {
        if (isChatter(report.lastErrorLines[i]))
            continue;
        const QString line = withoutPathPrefix(report.lastErrorLines[i], paths);
        if (line.isEmpty() || line.contains(address))
            continue;
        return line;
    }
    if (exitCode != 0)
        return QStringLiteral("the encoder ended with code %1").arg(exitCode);
    return QStringLiteral("the encoder wrote no output");
}

QString EncoderFailure(const RunReport &report, int exitCode, const EncoderLog &log, const QString &encoderInput,
                       const QString &output)
{
    if (!log.writeError.isEmpty() && report.started && !report.crashed) {
        RunReport written = report;
        written.lastErrorLines = {log.writeError};
        return ReadableReason(written, 1, {encoderInput, output});
    }
    if (!report.started || report.crashed || exitCode != 0) {
        // An empty file is no damaged audio file: there is nothing in it.
        if (report.started && !report.crashed && QFileInfo(encoderInput).size() == 0)
            return QStringLiteral("the file holds no audio");
        return ReadableReason(report, exitCode, {encoderInput, output});
    }
    // Ended well, and wrote nothing: its input's audio could not be read
    // (a header that runs past the file's end).
    if (wroteNothing(report.lastErrorLines))
        return QLatin1String(noReadableAudio);
    return {};
}

bool ReadsAsNoAudio(const QString &reason)
{
    return reason == QLatin1String(noReadableAudio) || reason == QLatin1String(notAudio)
        || reason == QLatin1String(holdsNoAudio);
}
