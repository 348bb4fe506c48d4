/*
 * Turns one encoder run into a verdict and into words a person reads. EncoderArguments builds the
 * command line, and after the run FinishJob checks the run report and exit code. It then asks
 * OutputProblem whether MediaInfo reads the temporary result as complete MPEG-4 with AAC audio,
 * and only then commits it. When a run fails, ReadableReason picks a known cause from the
 * encoder's last error lines, or quotes one of them, and ReasonForError words system error
 * numbers.
 */
#include "core/ConversionJob.h"

#include "core/Failure.h"
#include "core/MediaInfo.h"
#include "core/PathHelpers.h"


#include <cerrno>
#include <cstdio>
#include <cstring>


// Related error numbers share one wording, so ENOSPC and EDQUOT both read "the disk is full"; any
// other number falls back to the C library's own message, decoded as local 8-bit text.
QString ReasonForError(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT: return QStringLiteral("the disk is full");
    case EACCES:
    case EPERM: return QStringLiteral("permission denied");
    case EROFS: return QStringLiteral("the disk is read-only");
    case ENAMETOOLONG: return QStringLiteral("the file name is too long");
    case ENOENT:
    case ENOTDIR: return QStringLiteral("the folder does not exist");
    case EISDIR: return QStringLiteral("a folder has the name of the result");
    }
    return QString::fromLocal8Bit(std::strerror(error));
}

QStringList EncoderArguments(const QString &input, const QString &rate, const QString &output)
{
    // "file:" keeps any file name from being read as an option or a protocol;
    // -y writes over the empty temporary file made for it, and -f names the
    // M4A kind the ".m4a" ending would choose, as the open file the encoder
    // is given has no ending. Only the first
    // audio goes in: cover pictures would need a video encoder. Tags come
    // from the file and, where a format keeps them with the stream (Ogg),
    // from its audio.
    return {QStringLiteral("-nostats"),        QStringLiteral("-progress"), QStringLiteral("pipe:1"),
            QStringLiteral("-xerror"),         QStringLiteral("-i"),        QStringLiteral("file:") + input,
            QStringLiteral("-map"),            QStringLiteral("0:a:0"),
            QStringLiteral("-map_metadata:g"), QStringLiteral("0:g"),
            QStringLiteral("-map_metadata:g"), QStringLiteral("0:s:a:0"),
            QStringLiteral("-ab"),             rate,                        QStringLiteral("-acodec"),
            QStringLiteral("aac"),             QStringLiteral("-f"),        QStringLiteral("ipod"),
            QStringLiteral("-y"),        QStringLiteral("file:") + output};
}

QString OutputProblem(const MediaInfoLibrary &mediaInfo, const QString &path)
{
    const QStringList facts = mediaInfo.get(path, {{MediaInfoStream::General, QStringLiteral("Format")},
                                                   {MediaInfoStream::Audio, QStringLiteral("Format")},
                                                   {MediaInfoStream::General, QStringLiteral("Duration")}});
    const bool complete = facts.value(0) == QLatin1String("MPEG-4") && facts.value(1) == QLatin1String("AAC")
        && facts.value(2).toDouble() > 0;
    return complete ? QString() : QStringLiteral("the encoder wrote no complete M4A file");
}

namespace {
struct KnownCause {
    const char *words;
    const char *reason;
};
// Phrases searched for as substrings of the encoder's error lines, each with its plain reason;
// when one line holds several phrases, the one listed first wins.
const KnownCause knownCauses[] = {
    {"No space left on device", "the disk is full"},
    {"Disk quota exceeded", "the disk is full"},
    {"Read-only file system", "the disk is read-only"},
    {"Permission denied", "permission denied"},
    {"File name too long", "the file name is too long"},
    {"Invalid data found when processing input", "not an audio file the encoder can read"},
    {"matches no streams", "the file holds no audio"},
    {"any streams", "the file holds no audio"},
    {"Is a directory", "a folder has the name of the result"},
};

// Lines that name no cause of their own, so the fallback below passes over them to an earlier
// line.
bool isChatter(const QString &line)
{
    return line.startsWith(QLatin1String("size=")) || line == QLatin1String("Conversion failed!")
        || line.startsWith(QLatin1String("Exiting normally"));
}
}

QString ReadableReason(const RunReport &report, int exitCode, const QStringList &paths)
{
    if (!report.started)
        return report.startError ? QStringLiteral("the encoder could not be started: %1").arg(ReasonForError(report.startError))
                                 : QStringLiteral("the encoder could not be started");
    if (report.crashed)
        return QStringLiteral("the encoder stopped unexpectedly");
    // Lines are scanned from the last one back, and each line against the whole table, so the
    // latest line naming a known cause decides even when an earlier line names another.
    for (qsizetype i = report.lastErrorLines.size() - 1; i >= 0; --i)
        for (const KnownCause &cause : knownCauses)
            if (report.lastErrorLines[i].contains(QLatin1String(cause.words)))
                return QLatin1String(cause.reason);
    for (qsizetype i = report.lastErrorLines.size() - 1; i >= 0; --i) {
        QString line = report.lastErrorLines[i];
        if (isChatter(line))
            continue;
        for (const QString &path : paths)
            if (line.startsWith(QStringLiteral("file:") + path + QStringLiteral(": ")))
                line = line.mid(path.size() + 7);
        return line;
    }
    if (exitCode != 0)
        return QStringLiteral("the encoder ended with code %1").arg(exitCode);
    return QStringLiteral("the encoder wrote no output");
}

JobOutcome FinishJob(TemporaryOutput &output, const RunReport &report, int exitCode,
                     const MediaInfoLibrary *mediaInfo, const QString &encoderInput,
                     const FileIdentity &madeThisRun)
{
    // Run failures are judged first, with the input and the temporary result both given for prefix
    // stripping; the MediaInfo check comes before commit, so a result that fails it never takes
    // the final name.
    if (!report.started || report.crashed || exitCode != 0)
        return {false, ReadableReason(report, exitCode, {encoderInput, output.encoderPath()})};
    if (!mediaInfo)
        return {false, QStringLiteral("the result could not be checked without libmediainfo")};
    if (const QString problem = OutputProblem(*mediaInfo, output.encoderPath()); !problem.isEmpty())
        return {false, problem};
    try {
        output.commit(madeThisRun);
    } catch (const Failure &failure) {
        return {false, failure.description()};
    }
    return {true, {}};
}
