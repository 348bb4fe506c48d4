// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/encoding/JobVerdict.h"

#include "core/ClockText.h"
#include "core/Failure.h"
#include "core/system/Contained.h"
#include "core/files/JobFiles.h"
#include "core/media/MediaInfo.h"
#include "core/media/Tags.h"
#include "core/encoding/EncoderFailure.h"

#include <QStringList>

#include <algorithm>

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
                   .arg(ClockText(qRound64(damaged.first())),
                        damaged.size() == 1 ? QStringLiteral("1 part") : QStringLiteral("%1 parts").arg(damaged.size()));
    if (endsEarly)
        note += (note.isEmpty() ? QStringLiteral("the input ends early at %1") : QStringLiteral(", and ends early at %1"))
                    .arg(ClockText(qRound64(resultSeconds)));
    return note;
}

QString CoverLeftOutNote(qint64 bytes, const ResultFit &fit)
{
    // Rounded up: a cover just over the limit is never "16 MB".
    const auto megabytes = [](qint64 size) { return (size + 1024 * 1024 - 1) / (1024 * 1024); };
    return QStringLiteral("the cover (%1 MB) is larger than %2 MB and was left out")
        .arg(megabytes(bytes))
        .arg(megabytes(LargestCoverFor(fit)));
}

bool RecordsSource(const QString &path, const SourceRecord &source)
{
    const std::optional<SourceRecord> read = ReadSourceRecord(path);
    return read && SameContent(*read, source) && read->place == source.place && read->rate == source.rate;
}

bool SameResultAt(const QString &path, const FileIdentity &identity, const SourceRecord &source)
{
    return source.isValid() && RecordsSource(path, source) && IdentityAt(path) == identity;
}

namespace {
// The tags may not fit where the record alone does (a large cover on a
// nearly full disk).
bool holdsRecord(const QString &path, const SourceRecord &source)
{
    return source.isValid()
        && (RecordsSource(path, source) || (WriteSourceRecord(path, source) && RecordsSource(path, source)));
}
}

JobOutcome FinishJob(const ConversionJob &job, TemporaryOutput &output, const RunReport &report, int exitCode,
                     const MediaInfoLibrary *mediaInfo, const QString &encoderInput,
                     const EncoderLog &log, const SourceRecord &source, const FileIdentity &madeThisRun,
                     std::shared_ptr<const LoudnessMeter> loudness)
{
    if (const QString failed = EncoderFailure(report, exitCode, log, encoderInput, output.encoderPath()); !failed.isEmpty())
        return {false, failed};
    // TagLib reads the input in a contained child: an input it crashes on
    // costs its tags, never the program. The check that follows judges
    // whatever a child that ended half-way left of the result.
    ResultLoudness figures;
    if (loudness)
        figures.track = TrackFigures(*loudness);
    const ContainedResult carried = RunContained([&] {
        return QByteArray::number(CarryTags(job.input, encoderInput, output.encoderPath(), source, job.fit, figures,
                                            job.track ? job.track->tags : QHash<QString, QString>()));
    });
    if (carried.end == ContainedEnd::Interrupted)
        return StoppedOutcome();
    if (!mediaInfo)
        return {false, QStringLiteral("the result could not be checked without libmediainfo")};
    const MediaInfoLibrary::Read read = mediaInfo->read(output.encoderPath(), {{MediaInfoStream::General, QStringLiteral("Format")},
                                                                               {MediaInfoStream::Audio, QStringLiteral("Format")},
                                                                               {MediaInfoStream::General, QStringLiteral("Duration")},
                                                                               {MediaInfoStream::Audio, QStringLiteral("SamplingRate")}});
    if (read.end == ContainedEnd::Interrupted)
        return StoppedOutcome();
    if (read.end != ContainedEnd::Answered)
        return {false, ContainedFailureReason(read.end)};
    const QStringList &facts = read.values;
    const QString incomplete = QStringLiteral("the encoder wrote no complete M4A file");
    if (facts.value(0) != QLatin1String("MPEG-4") || facts.value(1) != QLatin1String("AAC") || !log.ended)
        return {false, incomplete};
    // The encoder writes whole frames of 1024 samples and the edit list
    // names the input's own samples: the result ends within the last frame
    // the encoder reported. Its length is the edit list's, counted in
    // samples; only where that does not count them, MediaInfo's, which
    // gives no length under a millisecond (a few samples): such a result,
    // one frame, could hold anything.
    const double sampleRate = facts.value(3).toDouble();
    const double frame = sampleRate > 0 ? 1024 / sampleRate : 0;
    const double resultSeconds
        = KeptSeconds(output.encoderPath()).value_or(facts.value(2).toDouble() / 1000); // else in whole milliseconds
    if (!(resultSeconds > 0))
        return {false, frame > 0 && log.position < 1.5 * frame ? QStringLiteral("the file is too short to encode") : incomplete};
    // Two frames of slack: HE-AAC copied as it is has frames of 2048.
    if (resultSeconds > log.position + 0.002 || resultSeconds < log.position - 2 * frame - 0.002)
        return {false, QStringLiteral("the result does not hold all the audio the encoder read")};
    // Without its record the next run would take the result for another
    // program's file: never replaced, never skipped.
    if (!holdsRecord(output.encoderPath(), source))
        return {false, QStringLiteral("the result could not record its input")};
    // Another run of the same input at the same rate (two at once) put
    // the same result at the name meanwhile: this one is not needed, and
    // theirs is no stranger's file.
    try {
        output.commit(madeThisRun, [&](const FileIdentity &standing) { return SameResultAt(job.output, standing, source); });
    } catch (const Failure &failure) {
        return {false, failure.description()};
    }
    JobOutcome converted{true, {}};
    converted.loudness = std::move(loudness);
    converted.note = DamageNote(log.skipped, resultSeconds, job.seconds);
    if (const qint64 coverLeftOut = carried.answer.toLongLong(); coverLeftOut > 0)
        converted.leftOut = CoverLeftOutNote(coverLeftOut, job.fit);
    // The audio stands without its figures, and the row says why it has none.
    if (job.fit.loudness && !converted.loudness)
        converted.leftOut += (converted.leftOut.isEmpty() ? QString() : QStringLiteral("; "))
            + QStringLiteral("its loudness could not be measured");
    return converted;
}
