// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/encoding/ResultUpdate.h"

#include "core/Failure.h"
#include "core/SystemErrors.h"
#include "core/system/Contained.h"
#include "core/system/Descriptor.h"
#include "core/files/FileWrites.h"
#include "core/files/JobFiles.h"
#include "core/media/MediaInfo.h"
#include "core/media/ResultCache.h"
#include "core/media/Tags.h"
#include "core/encoding/EncoderFailure.h"
#include "core/encoding/JobVerdict.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Whether a result holds the input's record: unchanged, read from the same
// place, at the same rate.
bool holds(const StandingFile &result, const SourceRecord &source)
{
    // An absent record never matches. Otherwise the content, the place and the rate must all
    // match.
    return result.record && SameContent(*result.record, source) && result.record->place == source.place
        && result.record->rate == source.rate;
}

// What the copy must be before it takes the name: the input's record, all
// its audio, and, where tags were carried, the same samples kept as before
// in an M4A file of AAC audio as MediaInfo reads it. The same bytes under
// another name need only their new record.
QString checkCopy(const QString &copy, const SourceRecord &source, const SourceRecord &earlier,
                  const MediaInfoLibrary *mediaInfo, bool tagsCarried)
{
    // An empty StandingFile holds no record, so a copy whose tags were not carried always has its
    // record written below.
    StandingFile result = tagsCarried ? ExamineResult(copy) : StandingFile{};
    // The tags may not fit where the record alone does.
    if (!holds(result, source)) {
        if (!WriteSourceRecord(copy, source))
            return QStringLiteral("the result could not record its input");
        // The copy is examined again after the write, because the write's success alone does not
        // prove the record reads back as this input's.
        result = ExamineResult(copy);
        if (!holds(result, source))
            return QStringLiteral("the result could not record its input");
    }
    const QString damaged = QStringLiteral("the earlier result's audio did not survive its new tags");
    // complete comes from ExamineResult: a copy it judges incomplete fails, carried tags or not.
    if (!result.complete)
        return damaged;
    // Bytes copied unchanged need no audio check beyond the record and completeness.
    if (!tagsCarried)
        return {};
    // The count is compared only when the earlier record knew it (more than 0).
    if (earlier.samples > 0 && KeptSamples(copy) != earlier.samples)
        return damaged;
    if (!mediaInfo)
        return QStringLiteral("the result could not be checked without libmediainfo");
    const MediaInfoLibrary::Read read = mediaInfo->read(
        copy, {{MediaInfoStream::General, QStringLiteral("Format")}, {MediaInfoStream::Audio, QStringLiteral("Format")}});
    // A MediaInfo read that crashed, was stopped or failed gives the reason for that end.
    if (read.end != ContainedEnd::Answered)
        return ContainedFailureReason(read.end);
    if (read.values.value(0) != QLatin1String("MPEG-4") || read.values.value(1) != QLatin1String("AAC"))
        return damaged;
    return {};
}
}

std::optional<JobOutcome> UpdateResult(const ConversionJob &job,
                                       const std::function<const MediaInfoLibrary *()> &mediaInfo,
                                       LeftoverLedger *ledger, ResultCache *results,
                                       const FileIdentity &madeThisRun)
{
    // std::nullopt here and below means no outcome comes from reusing an earlier result.
    if (!job.updates)
        return std::nullopt;
    const SourceRecord &earlier = *job.updates;
    // The earlier result is read where it stands: at the name it moves from, or else at the output
    // name itself.
    const QString from = job.movesFrom.isEmpty() ? job.output : job.movesFrom;
    try {
        OpenedInput input(job.input);
        struct stat opened{};
        if (::fstat(input.descriptor(), &opened) != 0)
            return std::nullopt;
        // The record is built from the status of the opened descriptor, the same file whose
        // content is digested below.
        SourceRecord source = RecordOfStatus(job.input, opened, job.rateAsked,
                                             results ? results->placeOfFile(job.input) : QString());
        source.within = job.within;
        if (job.track) {
            source.part = job.track->part();
            source.sheetTags = job.track->tagsDigest();
        }
        // Known as it was planned, while it is still that file unchanged.
        const Digests digests = job.knownDigests && job.knownDigests->holdFor(opened) ? job.knownDigests->digests
                                                                                   : ContentDigest(input.descriptor());
        source.content = digests.content;
        source.audio = digests.audio;
        // The sample count is taken from the earlier record, which is valid only because the audio
        // digest must match on the next line.
        source.samples = earlier.samples;
        // An empty audio digest, or one that differs from the earlier result's, means the audio
        // itself changed.
        if (source.audio.isEmpty() || source.audio != earlier.audio)
            return std::nullopt;

        // O_NOFOLLOW: a symbolic link at the name fails to open instead of being followed.
        const Descriptor result(::open(QFile::encodeName(from).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        struct stat info{};
        // This path is taken only for a move whose source is gone (ENOENT).
        if (result.fd < 0 && !job.movesFrom.isEmpty() && errno == ENOENT) {
            // Another run at the same time moved it here first.
            const FileIdentity there = IdentityAt(job.output);
            if (there.exists && SameResultAt(job.output, there, source))
                return JobOutcome{.converted = true, .moved = true};
        }
        // Only a regular file that opened and could be stat'ed can be reused.
        if (result.fd < 0 || ::fstat(result.fd, &info) != 0 || !S_ISREG(info.st_mode))
            return std::nullopt;
        // Still the file the plan read, as it was then.
        const StandingFile standing
            = results ? results->examine(from) : ExamineResult(QStringLiteral("/proc/self/fd/%1").arg(result.fd));
        // The record must equal the planned one, and the path's identity must equal the opened
        // descriptor's, so the file read is the one still at the name.
        if (standing.record != earlier || IdentityAt(from) != IdentityOf(info))
            return std::nullopt;

        TemporaryOutput output(job.output, job.replaces, ledger);
        // The whole file is copied by its stat'ed size. On failure, errno gives the reason.
        if (!CopyFileBytes(result.fd, output.descriptor(), qint64(info.st_size)))
            return JobOutcome{false, QStringLiteral("the earlier result could not be copied: %1")
                                         .arg(ReasonForError(errno))};
        // The same bytes under another name hold the same tags already,
        // unless they were made to another fit or their sheet retitled them.
        const bool carryTags
            = source.content != earlier.content || source.rate != earlier.rate || source.sheetTags != earlier.sheetTags;
        // RetagResult runs in a contained child, so an input it crashes on fails this job, not the
        // program.
        if (carryTags) {
            const ContainedResult carried = RunContained([&] {
                return QByteArray::number(RetagResult(job.input, input.encoderPath(), output.encoderPath(), source, job.fit,
                                                      {}, job.track ? job.track->tags : QHash<QString, QString>()));
            });
            // Any end other than Interrupted falls through, and checkCopy judges whatever the
            // child left in the copy.
            if (carried.end == ContainedEnd::Interrupted)
                return StoppedOutcome();
        }
        // mediaInfo() is called only when tags were carried, because checkCopy needs it only then.
        if (const QString wrong
            = checkCopy(output.encoderPath(), source, earlier, carryTags ? mediaInfo() : nullptr, carryTags);
            !wrong.isEmpty())
            return JobOutcome{false, wrong};
        // The cache learns the result only when the commit reports true. The ctime is packed into
        // nanoseconds: 5 s and 7 ns give 5000000007.
        if (output.commit(madeThisRun,
                          [&](const FileIdentity &standing) { return SameResultAt(job.output, standing, source); })
            && results)
            results->remember(job.output, source,
                              {IdentityOf(opened), qint64(opened.st_ctim.tv_sec) * 1000000000 + opened.st_ctim.tv_nsec});
        JobOutcome done{.converted = true};
        done.moved = !job.movesFrom.isEmpty();
        // retagged reports whether the tags were written anew, not whether the bytes moved.
        done.retagged = carryTags;
        return done;
    } catch (const JobFileError &error) {
        // Failures to open or write job files become a failed outcome that carries their reason.
        return JobOutcome{false, error.reason()};
    } catch (const Failure &failure) {
        return JobOutcome{false, failure.description()};
    }
}

// Returns an empty string once the album figures are in the result, and otherwise the reason they
// are not.
QString AddAlbumLoudness(const QString &path, const FileIdentity &made, const LoudnessFigures &album,
                         const MediaInfoLibrary *mediaInfo, LeftoverLedger *ledger)
{
    try {
        const Descriptor result(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        struct stat info{};
        // The file at the path must still be the regular file this run made, compared by identity.
        if (result.fd < 0 || ::fstat(result.fd, &info) != 0 || !S_ISREG(info.st_mode) || IdentityOf(info) != made)
            return QStringLiteral("the result is no longer the one this run made");
        // Reading through the descriptor's /proc path reads the very file that was just checked,
        // not whatever now has its name.
        const std::optional<SourceRecord> record = ReadSourceRecord(QStringLiteral("/proc/self/fd/%1").arg(result.fd));
        if (!record)
            return QStringLiteral("the result no longer records its input");
        // The temporary copy is made to replace the identity this run made.
        TemporaryOutput output(path, made, ledger);
        if (!CopyFileBytes(result.fd, output.descriptor(), qint64(info.st_size)))
            return QStringLiteral("the result could not be copied: %1").arg(ReasonForError(errno));
        const ContainedResult written
            = RunContained([&] { return QByteArray::number(WriteAlbumLoudness(output.encoderPath(), album)); });
        if (written.end == ContainedEnd::Interrupted)
            return StoppedOutcome().reason;
        // Anything other than "1", including a crash of the child, means the figures were not
        // written.
        if (written.answer != "1")
            return QStringLiteral("the album's loudness could not be written");
        // The record serves as both source and earlier, so the copy must keep the same record and,
        // where known, the same sample count.
        if (const QString wrong = checkCopy(output.encoderPath(), *record, *record, mediaInfo, true); !wrong.isEmpty())
            return wrong;
        // The commit's return value is not checked here. Only a thrown Failure or JobFileError
        // becomes a reason.
        output.commit(made);
        return {};
    } catch (const JobFileError &error) {
        return error.reason();
    } catch (const Failure &failure) {
        return failure.description();
    }
}
