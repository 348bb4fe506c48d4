#include "core/ConversionJob.h"

#include "core/Failure.h"
#include "core/MediaInfo.h"
#include "core/PathHelpers.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {
// Failures that name their cause: the description is what the user reads.
[[noreturn]] void throwError(int error)
{
    throw Failure(error == ENOSPC ? ErrorNumber::DiskFull
                      : error == EACCES || error == EPERM || error == EROFS ? ErrorNumber::PermissionDenied
                                                                              : ErrorNumber::PathFileAccess,
                  ReasonForError(error));
}
}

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

TemporaryOutput::TemporaryOutput(const QString &finalPath)
    : finalPath_(finalPath)
{
    const QString folder = FolderOfPath(finalPath, QLatin1Char('/'));
    // A short stem keeps the hidden name within the system's name limit
    // whenever the final name is.
    const QString stem = StripExtension(FileNameOfPath(finalPath, QLatin1Char('/'))).left(40);
    for (int attempt = 0;; ++attempt) {
        const QString candidate = folder + QLatin1Char('.') + stem + QStringLiteral(".part-%1.m4a")
                                      .arg(QRandomGenerator::global()->generate() & 0xffffff, 6, 16, QLatin1Char('0'));
        // O_EXCL: never a file that is already there, and the mode follows the umask
        // as any file the user makes.
        const int fd = ::open(QFile::encodeName(candidate).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            path_ = candidate;
            return;
        }
        if (errno != EEXIST || attempt > 100)
            throwError(errno);
    }
}

TemporaryOutput::~TemporaryOutput()
{
    if (!committed_)
        ::unlink(QFile::encodeName(path_).constData());
}

void TemporaryOutput::commit()
{
    if (::rename(QFile::encodeName(path_).constData(), QFile::encodeName(finalPath_).constData()) != 0)
        throwError(errno);
    committed_ = true;
}

QStringList EncoderArguments(const QString &input, const QString &rate, const QString &output)
{
    // "file:" keeps any file name from being read as an option or a protocol;
    // -y writes over the empty temporary file made for it. Only the first
    // audio goes in: cover pictures would need a video encoder. Tags come
    // from the file and, where a format keeps them with the stream (Ogg),
    // from its audio.
    return {QStringLiteral("-nostats"),        QStringLiteral("-progress"), QStringLiteral("pipe:1"),
            QStringLiteral("-xerror"),         QStringLiteral("-i"),        QStringLiteral("file:") + input,
            QStringLiteral("-map"),            QStringLiteral("0:a:0"),
            QStringLiteral("-map_metadata:g"), QStringLiteral("0:g"),
            QStringLiteral("-map_metadata:g"), QStringLiteral("0:s:a:0"),
            QStringLiteral("-ab"),             rate,                        QStringLiteral("-acodec"),
            QStringLiteral("aac"),             QStringLiteral("-y"),        QStringLiteral("file:") + output};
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

bool isChatter(const QString &line)
{
    return line.startsWith(QLatin1String("size=")) || line == QLatin1String("Conversion failed!")
        || line.startsWith(QLatin1String("Exiting normally"));
}
}

QString ReadableReason(const RunReport &report, int exitCode, const QStringList &paths)
{
    if (!report.started)
        return QStringLiteral("the encoder could not be started");
    if (report.crashed)
        return QStringLiteral("the encoder stopped unexpectedly");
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
                     const MediaInfoLibrary *mediaInfo, const QString &input)
{
    if (!report.started || report.crashed || exitCode != 0)
        return {false, ReadableReason(report, exitCode, {input, output.path()})};
    if (!mediaInfo)
        return {false, QStringLiteral("the result could not be checked without libmediainfo")};
    if (const QString problem = OutputProblem(*mediaInfo, output.path()); !problem.isEmpty())
        return {false, problem};
    try {
        output.commit();
    } catch (const Failure &failure) {
        return {false, failure.description()};
    }
    return {true, {}};
}
