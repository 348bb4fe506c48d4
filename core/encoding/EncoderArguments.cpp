// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/encoding/EncoderArguments.h"

#include <QFile>

#include <algorithm>
#include <iterator>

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

// The list's chapters (ChapterList) in place of the input's, titled.
QStringList chapterArguments(const ConversionJob &job, const QString &chapterList, int inputIndex)
{
    if (chapterList.isEmpty())
        return {};
    QStringList arguments{QStringLiteral("-map_chapters"), QString::number(inputIndex)};
    // A player lists chapters by their titles: an untitled track gets its number.
    for (qsizetype i = 0; i < job.chapters.size(); ++i) {
        QString title = job.chapters[i].tags.value(QStringLiteral("TITLE"));
        if (title.isEmpty())
            title = QStringLiteral("Track %1").arg(job.chapters[i].number, 2, 10, QLatin1Char('0'));
        arguments << QStringLiteral("-metadata:c:%1").arg(i) << QStringLiteral("title=") + title;
    }
    return arguments;
}

QStringList chapterInput(const QString &chapterList)
{
    if (chapterList.isEmpty())
        return {};
    return {QStringLiteral("-f"), QStringLiteral("concat"), QStringLiteral("-safe"), QStringLiteral("0"),
            QStringLiteral("-i"), QStringLiteral("file:") + chapterList};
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

bool SeeksToTheSample(const QString &input)
{
    // Tried sample by sample against decoding from the start: FLAC, WAV and
    // WavPack at 44.1 and 48 kHz; AIFF is PCM as WAV is.
    static const QStringList exact{QStringLiteral("flac"), QStringLiteral("wav"), QStringLiteral("wv"),
                                   QStringLiteral("aif"), QStringLiteral("aiff")};
    const qsizetype dot = input.lastIndexOf(QLatin1Char('.'));
    return dot > input.lastIndexOf(QLatin1Char('/')) && exact.contains(input.mid(dot + 1).toLower());
}

QByteArray ChapterList(const ConversionJob &job, const QString &input)
{
    // The demuxer opens the file it lists, though only the chapters are
    // taken: the input itself, by the program's own /proc/self/fd name.
    QByteArray list("ffconcat version 1.0\nfile 'file:" + QFile::encodeName(input) + "'\n");
    const int rate = job.sampleRate > 0 ? job.sampleRate : 44100;
    const auto seconds = [rate](qint64 sample) { return QByteArray::number(double(sample) / rate, 'f', 6); };
    const qint64 last = job.seconds > 0 ? qint64(job.seconds * rate) : 0;
    for (qsizetype i = 0; i < job.chapters.size(); ++i) {
        const TrackCut &track = job.chapters[i];
        const qint64 first = track.firstSample(rate);
        const qint64 end = track.end < 0 ? std::max(last, first + 1) : track.endSample(rate);
        list += "chapter " + QByteArray::number(i) + ' ' + seconds(first) + ' ' + seconds(end) + '\n';
    }
    return list;
}

QStringList EncoderArguments(const ConversionJob &job, const QString &input, const QString &output,
                             const QString &chapterList)
{
    // -y writes over the empty temporary file made for it, and -f names the
    // M4A kind the ".m4a" ending would choose, as the open file the encoder
    // is given has no ending. Only the first audio goes in: cover pictures
    // would need a video encoder. Its tags count only where TagLib reads
    // none (AIFF's own text chunks, CAF): otherwise CarryTags replaces them
    // all.
    // No -xerror: a damaged part of the input is skipped, not the whole
    // file; a write error fails the encoder all the same.
    // A track holds its own samples alone; the album's chapters are not its
    // own. Where the input's timestamps count its samples, the encoder seeks
    // to the track (its accurate seek then drops samples up to the very
    // one); otherwise it decodes from the start and counts.
    QString trim;
    QStringList seek;
    if (job.track) {
        const qint64 first = job.track->firstSample(job.sampleRate);
        const qint64 end = job.track->endSample(job.sampleRate);
        if (first > 0 && job.sampleRate > 0 && SeeksToTheSample(job.input)) {
            seek = {QStringLiteral("-ss"), QStringLiteral("%1us").arg(qRound64(double(first) * 1e6 / job.sampleRate))};
            if (end >= 0)
                trim = QStringLiteral("atrim=end_sample=%1").arg(end - first);
        } else {
            trim = QStringLiteral("atrim=start_sample=%1").arg(first);
            if (end >= 0)
                trim += QStringLiteral(":end_sample=%1").arg(end);
        }
    }
    QStringList arguments = progressArguments() + seek + inputArguments(job, input) + chapterInput(chapterList);
    arguments << QStringLiteral("-map") << QStringLiteral("0:a:0") << tagArguments(0)
              << chapterArguments(job, chapterList, 1) << QStringLiteral("-f") << QStringLiteral("ipod");
    if (job.track)
        arguments << QStringLiteral("-map_chapters") << QStringLiteral("-1");
    // AAC audio is copied: encoding it again would only lose more. The
    // muxer turns ADTS frames into MPEG-4 ones (aac_adtstoasc) and keeps an
    // M4A input's edit list.
    // Encoded frames are counted, not timed: an input whose rate changes
    // midway (a chained Ogg, an MP3 of two rates) gives timestamps that jump,
    // and an edit list from them names samples that are not there. Frame N
    // starts at (N-1)*1024, the priming one at -1024; the last keeps the
    // length the encoder gave it.
    if (job.copyAudio)
        arguments << QStringLiteral("-acodec") << QStringLiteral("copy");
    else
        arguments << encodingArguments(job, trim) << QStringLiteral("-bsf:a")
                  << QStringLiteral("setts=ts=N*%1-%1:duration=if(eq(NEXT_PTS\\,NOPTS)\\,DURATION\\,%1)").arg(FrameSamples);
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
                          const QString &chapterList, qint64 inputSamples)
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
              << QStringLiteral("-i") << QStringLiteral("file:") + list << inputArguments(job, input)
              << chapterInput(chapterList);
    arguments << QStringLiteral("-map") << QStringLiteral("0:a:0")
              << tagArguments(1) << chapterArguments(job, chapterList, 2) << QStringLiteral("-c:a") << QStringLiteral("copy") << QStringLiteral("-bsf:a")
              << times << QStringLiteral("-f") << QStringLiteral("ipod")
              << timescaleArguments(job.sampleRate) << QStringLiteral("-y") << QStringLiteral("file:") + output;
    return arguments;
}

QStringList LoudnessArguments(const ConversionJob &job, const QString &input, int pipe)
{
    // No tags: the stream's header then stays the 24 bytes it is read by.
    QStringList arguments{QStringLiteral("-nostdin"), QStringLiteral("-nostats"), QStringLiteral("-loglevel"),
                          QStringLiteral("error")};
    arguments << inputArguments(job, input) << QStringLiteral("-map") << QStringLiteral("0:a:0")
              << QStringLiteral("-map_metadata") << QStringLiteral("-1") << QStringLiteral("-map_chapters")
              << QStringLiteral("-1") << QStringLiteral("-c:a") << QStringLiteral("pcm_f32be") << QStringLiteral("-f")
              << QStringLiteral("au") << QStringLiteral("pipe:%1").arg(pipe);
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
