// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/encoding/ConversionJob.h"

#include "core/Failure.h"
#include "core/SystemErrors.h"
#include "core/media/MediaInfo.h"
#include "core/files/PathHelpers.h"
#include "core/media/Tags.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>


#include <algorithm>
#include <cerrno>
#include <iterator>
#include <cstdio>
#include <cstring>


bool KeptByAac(int sampleRate)
{
    static constexpr int aacRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                       22050, 16000, 12000, 11025, 8000,  7350};
    return std::find(std::begin(aacRates), std::end(aacRates), sampleRate) != std::end(aacRates);
}

namespace {
// Progress goes to the error stream, so that each decoding error follows
// the position reached: every 5 ms of the encoder's time, a fraction of a
// second of audio even at a few hundred times real time.
QStringList progressArguments()
{
    return {QStringLiteral("-nostats"), QStringLiteral("-progress"), QStringLiteral("pipe:2"), QStringLiteral("-stats_period"),
            QStringLiteral("0.005")};
}

// "file:" keeps any file name from being read as an option or a protocol.
QStringList inputArguments(const ConversionJob &job, const QString &input)
{
    QStringList arguments;
    if (!job.named.demuxer.isEmpty())
        arguments << QStringLiteral("-f") << job.named.demuxer;
    arguments << QStringLiteral("-i") << QStringLiteral("file:") + input;
    return arguments;
}

// filter: what the audio goes through before the encoder, if anything.
QStringList encodingArguments(const ConversionJob &job, QString filter)
{
    QStringList arguments{QStringLiteral("-ab"), job.rate, QStringLiteral("-acodec"), QStringLiteral("aac")};
    if (!job.named.channelLayouts.isEmpty())
        filter += (filter.isEmpty() ? QString() : QStringLiteral(",")) + QStringLiteral("aformat=channel_layouts=")
            + job.named.channelLayouts;
    if (!filter.isEmpty())
        arguments << QStringLiteral("-af") << filter;
    return arguments;
}

// The input's tags, from the file and, where a format keeps them with the
// stream (Ogg), from its audio; chapters and their titles too.
QStringList tagArguments(int inputIndex)
{
    const QString file = QString::number(inputIndex);
    return {QStringLiteral("-map_metadata:g"), file + QStringLiteral(":g"), QStringLiteral("-map_metadata:g"),
            file + QStringLiteral(":s:a:0"), QStringLiteral("-map_chapters"), file};
}

// The rates the AAC encoder keeps: the result's track counts in them, and
// a movie timescale of the same rate makes the edit list (the encoder's
// priming skipped, the end at the input's last sample) exact, where the
// default 1/1000 s rounds it.
QStringList timescaleArguments(int sampleRate)
{
    if (!KeptByAac(sampleRate))
        return {};
    return {QStringLiteral("-movie_timescale"), QString::number(sampleRate)};
}
}

QStringList EncoderArguments(const ConversionJob &job, const QString &input, const QString &output)
{
    // -y writes over the empty temporary file made for it, and -f names the
    // M4A kind the ".m4a" ending would choose, as the open file the encoder
    // is given has no ending. Only the first audio goes in: cover pictures
    // would need a video encoder. Its tags count only where TagLib reads
    // none (AIFF's own text chunks, CAF): otherwise CarryTags replaces them
    // all.
    // No -xerror: a damaged part of the input is skipped, not the whole
    // file; a write error fails the encoder all the same.
    QStringList arguments = progressArguments() + inputArguments(job, input);
    arguments << QStringLiteral("-map") << QStringLiteral("0:a:0") << tagArguments(0) << QStringLiteral("-f")
              << QStringLiteral("ipod");
    // AAC audio is copied: encoding it again would only lose more. The
    // muxer turns ADTS frames into MPEG-4 ones (aac_adtstoasc) and keeps an
    // M4A input's edit list.
    if (job.copyAudio)
        arguments << QStringLiteral("-acodec") << QStringLiteral("copy");
    else
        arguments << encodingArguments(job, {});
    arguments << timescaleArguments(job.sampleRate) << QStringLiteral("-y") << QStringLiteral("file:") + output;
    return arguments;
}

QStringList SegmentArguments(const ConversionJob &job, const QString &input, const QString &output, const Segment &segment)
{
    // atrim counts the samples decoded from the start, so a part begins on
    // the very sample planned whatever the format; seeking would trust the
    // format's timestamps. Its closing count is told at the verbose level.
    QString trim = QStringLiteral("atrim=start_sample=%1").arg(segment.readFrom());
    if (!segment.isLast())
        trim += QStringLiteral(":end_sample=%1").arg(segment.readTo());
    // The frames' numbers as the encoder writes them, the priming one 0.
    const qint64 firstKept = segment.droppedFirst();
    QString drop = QStringLiteral("lt(n\\,%1)").arg(firstKept);
    if (!segment.isLast())
        drop += QStringLiteral("+gte(n\\,%1)").arg(firstKept + segment.keptFrames());
    QStringList arguments = QStringList{QStringLiteral("-loglevel"), QStringLiteral("verbose")} + progressArguments()
        + inputArguments(job, input);
    arguments << QStringLiteral("-map") << QStringLiteral("0:a:0") << QStringLiteral("-map_metadata") << QStringLiteral("-1")
              << encodingArguments(job, trim) << QStringLiteral("-bsf:a") << QStringLiteral("noise=drop=") + drop
              << QStringLiteral("-f") << QStringLiteral("nut") << QStringLiteral("-y") << QStringLiteral("file:") + output;
    return arguments;
}

QByteArray JoinList(const QStringList &parts)
{
    // The program's own /proc/self/fd names: no quote to escape.
    QByteArray list("ffconcat version 1.0\n");
    for (const QString &part : parts)
        list += "file 'file:" + QFile::encodeName(part) + "'\n";
    return list;
}

QStringList JoinArguments(const ConversionJob &job, const QString &list, const QString &input, const QString &output,
                          qint64 inputSamples)
{
    // Nothing is decoded: the frames go in as the parts' encoders wrote them.
    // Frame N starts at (N-1)*1024, the priming frame at -1024; the last
    // ends at the input's last sample, as one encoder's would.
    const QString rate = QString::number(job.sampleRate);
    const QString times = QStringLiteral("setts=time_base=1/%1:ts=N*%2-%2:duration=if(eq(NEXT_PTS\\,NOPTS)\\,%3-(N-1)*%2\\,%2)")
                              .arg(rate)
                              .arg(FrameSamples)
                              .arg(inputSamples);
    // -safe 0: the list names files by their full paths.
    QStringList arguments = progressArguments();
    arguments << QStringLiteral("-f") << QStringLiteral("concat") << QStringLiteral("-safe") << QStringLiteral("0")
              << QStringLiteral("-i") << QStringLiteral("file:") + list << inputArguments(job, input);
    arguments << QStringLiteral("-map") << QStringLiteral("0:a:0")
              << tagArguments(1) << QStringLiteral("-c:a") << QStringLiteral("copy") << QStringLiteral("-bsf:a")
              << times << QStringLiteral("-f") << QStringLiteral("ipod")
              << timescaleArguments(job.sampleRate) << QStringLiteral("-y") << QStringLiteral("file:") + output;
    return arguments;
}

QStringList ChapterClipArguments(const QString &encoded, const QString &end, const QString &output, int sampleRate)
{
    // A copy, not a second encoding: the edit list stays as it was, and the
    // chapters, counted in the result's samples, are cut at its last one.
    // Nothing is decoded, so any error is the copy's own and fails it.
    QStringList arguments{QStringLiteral("-nostats"), QStringLiteral("-xerror"),  QStringLiteral("-i"), QStringLiteral("file:") + encoded,
                          QStringLiteral("-map"),     QStringLiteral("0:a:0"),     QStringLiteral("-c"),
                          QStringLiteral("copy"),     QStringLiteral("-t"),        end,
                          QStringLiteral("-f"),       QStringLiteral("ipod")};
    if (sampleRate > 0)
        arguments << QStringLiteral("-movie_timescale") << QString::number(sampleRate);
    arguments << QStringLiteral("-y") << QStringLiteral("file:") + output;
    return arguments;
}

void EncoderLog::read(const QByteArray &line)
{
    static const QByteArray positionKey("out_time_us=");
    if (line.startsWith(positionKey)) {
        bool ok = false;
        const qint64 us = line.mid(positionKey.size()).trimmed().toLongLong(&ok);
        if (ok && us >= 0)
            position = us / 1e6;
    } else if (line.startsWith("progress=end")) {
        ended = true;
    } else if (line.contains("frames encoded (")) {
        // "  Output stream #0:0 (audio): 431 frames encoded (441000 samples); 429 packets muxed (103 bytes); "
        static const QRegularExpression count(QStringLiteral("\\((\\d+) samples\\); (\\d+) packets muxed"));
        if (const QRegularExpressionMatch match = count.match(QString::fromLatin1(line)); match.hasMatch()) {
            samplesEncoded = match.captured(1).toLongLong();
            framesWritten = match.captured(2).toLongLong();
        }
    } else if (line.startsWith("Error while decoding stream")) {
        skipped.append(position);
    } else if (writeError.isEmpty()
               && (line.startsWith("av_interleaved_write_frame()") || line.startsWith("Error writing trailer")
                   || line.startsWith("Error closing file"))) {
        writeError = QString::fromLocal8Bit(line).trimmed();
    }
}

namespace {
// "0:42", "1:02:03": whole seconds, rounded.
QString clockText(double seconds)
{
    const qint64 whole = qRound64(std::max(0.0, seconds));
    const qint64 hours = whole / 3600;
    const QString minutesAndSeconds = QStringLiteral("%1:%2")
                                          .arg(hours ? QStringLiteral("%1").arg(whole / 60 % 60, 2, 10, QLatin1Char('0'))
                                                     : QString::number(whole / 60))
                                          .arg(whole % 60, 2, 10, QLatin1Char('0'));
    return hours ? QString::number(hours) + QLatin1Char(':') + minutesAndSeconds : minutesAndSeconds;
}
}

QString DamageNote(const QList<double> &skipped, double resultSeconds, double declaredSeconds)
{
    if (skipped.isEmpty())
        return {};
    // A cut-short input fails to decode only at its cut: its last frame is
    // incomplete. Half a second spares the rounding of a declared length.
    const bool endsEarly = declaredSeconds > 0 && resultSeconds < declaredSeconds - 0.5;
    QList<double> damaged;
    for (double at : skipped)
        if (!endsEarly || at < resultSeconds - 1.5)
            damaged << at;
    QString note;
    if (!damaged.isEmpty())
        note = QStringLiteral("the input is damaged near %1, %2 skipped")
                   .arg(clockText(damaged.first()),
                        damaged.size() == 1 ? QStringLiteral("1 part") : QStringLiteral("%1 parts").arg(damaged.size()));
    if (endsEarly)
        note += (note.isEmpty() ? QStringLiteral("the input ends early at %1") : QStringLiteral(", and ends early at %1"))
                    .arg(clockText(resultSeconds));
    return note;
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
bool recorded(const QString &path, const SourceRecord &source)
{
    const std::optional<SourceRecord> read = ReadSourceRecord(path);
    return read && SameContent(*read, source) && read->place == source.place && read->rate == source.rate;
}

// The tags may not fit where the record alone does (a large cover on a
// nearly full disk).
bool holdsRecord(const QString &path, const SourceRecord &source)
{
    return source.isValid() && (recorded(path, source) || (WriteSourceRecord(path, source) && recorded(path, source)));
}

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
    {"Invalid data found when processing input", "not an audio file the encoder can read"},
    {"matches no streams", "the file holds no audio"},
    {"any streams", "the file holds no audio"},
    {"does not contain any stream", "the file holds no audio"},
    {"Invalid argument", "the file holds no audio"},
    {"Error marking filters as finished", "the file is damaged and holds no readable audio"},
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
    return line.startsWith(QLatin1String("size=")) || line == QLatin1String("Conversion failed!")
        || line.startsWith(QLatin1String("Exiting normally")) || line.contains(QLatin1String("Press [q]"))
        || line.contains(QLatin1String("frames left in the queue"));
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
            return QStringLiteral("%1 audio is not supported").arg(formatName(match.captured(1)));
        for (const KnownCause &cause : knownCauses)
            if (line.contains(QLatin1String(cause.words)))
                return QLatin1String(cause.reason);
    }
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
    return {};
}

JobOutcome FinishJob(const ConversionJob &job, TemporaryOutput &output, const RunReport &report, int exitCode,
                     const MediaInfoLibrary *mediaInfo, const QString &encoderInput,
                     const EncoderLog &log, const SourceRecord &source, const FileIdentity &madeThisRun)
{
    if (const QString failed = EncoderFailure(report, exitCode, log, encoderInput, output.encoderPath()); !failed.isEmpty())
        return {false, failed};
    CarryTags(job.input, encoderInput, output.encoderPath(), source);
    if (!mediaInfo)
        return {false, QStringLiteral("the result could not be checked without libmediainfo")};
    const QStringList facts = mediaInfo->get(output.encoderPath(), {{MediaInfoStream::General, QStringLiteral("Format")},
                                                                    {MediaInfoStream::Audio, QStringLiteral("Format")},
                                                                    {MediaInfoStream::General, QStringLiteral("Duration")},
                                                                    {MediaInfoStream::Audio, QStringLiteral("SamplingRate")}});
    const QString incomplete = QStringLiteral("the encoder wrote no complete M4A file");
    if (facts.value(0) != QLatin1String("MPEG-4") || facts.value(1) != QLatin1String("AAC") || !log.ended)
        return {false, incomplete};
    // The encoder writes whole frames of 1024 samples and the edit list
    // names the input's own samples: the result ends within the last frame
    // the encoder reported. MediaInfo gives no length under a millisecond
    // (a few samples): such a result, one frame, could hold anything.
    const double sampleRate = facts.value(3).toDouble();
    const double frame = sampleRate > 0 ? 1024 / sampleRate : 0;
    const double resultSeconds = facts.value(2).toDouble() / 1000; // in whole milliseconds
    if (!(resultSeconds > 0))
        return {false, frame > 0 && log.position < 1.5 * frame ? QStringLiteral("the file is too short to encode") : incomplete};
    // Two frames of slack: HE-AAC copied as it is has frames of 2048.
    if (resultSeconds > log.position + 0.002 || resultSeconds < log.position - 2 * frame - 0.002)
        return {false, QStringLiteral("the result does not hold all the audio the encoder read")};
    // Without its record the next run would take the result for another
    // program's file: never replaced, never skipped.
    if (!holdsRecord(output.encoderPath(), source))
        return {false, QStringLiteral("the result could not record its input")};
    try {
        output.commit(madeThisRun);
    } catch (const Failure &failure) {
        return {false, failure.description()};
    }
    JobOutcome converted{true, {}};
    converted.note = DamageNote(log.skipped, resultSeconds, job.seconds);
    return converted;
}
