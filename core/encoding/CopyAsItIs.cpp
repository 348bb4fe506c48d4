// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/encoding/CopyAsItIs.h"

#include "core/Failure.h"
#include "core/SystemErrors.h"
#include "core/system/Contained.h"
#include "core/files/FileWrites.h"
#include "core/files/JobFiles.h"
#include "core/media/ResultCache.h"
#include "core/media/TagRegions.h"
#include "core/encoding/JobVerdict.h"

#include <cerrno>

#include <sys/stat.h>

namespace {
// Size, modification and change time: any write to the input changes one.
bool sameStatus(const SourceRecord &before, const SourceRecord &after)
{
    return before.size == after.size && before.modifiedNs == after.modifiedNs && before.changedNs == after.changedNs;
}
}

// Each failing check returns a false outcome with its reason. Nothing is committed before every
// check passes, so the output name changes only on success.
JobOutcome CopyAsItIs(const ConversionJob &job, LeftoverLedger *ledger, ResultCache *results,
                      const FileIdentity &madeThisRun)
{
    if (!job.copied)
        return {false, QStringLiteral("the file is not of a format copied as it is")};
    try {
        OpenedInput input(job.input);
        SourceRecord source = RecordOfOpenInput(job.input, input.descriptor(), job.rateAsked);
        source.within = job.within;
        TemporaryOutput output(job.output, job.replaces, ledger);
        const QString changed = QStringLiteral("the file changed while it was copied");
        // Cleared so that a short copy with errno still zero reads as an input that shrank, not as
        // a failed system call.
        errno = 0;
        if (!source.isValid() || !CopyFileBytes(input.descriptor(), output.descriptor(), source.size))
            return {false, errno == 0 ? changed // it ended before its size
                                      : QStringLiteral("the file could not be copied: %1").arg(ReasonForError(errno))};
        // Read from the same open descriptor after the copy. An empty content digest means the
        // read failed, and errno then names why.
        const Digests digests = ContentDigest(input.descriptor());
        if (digests.content.isEmpty())
            return {false, QStringLiteral("the file could not be read: %1").arg(ReasonForError(errno))};
        if (!sameStatus(source, RecordOfOpenInput(job.input, input.descriptor(), job.rateAsked)))
            return {false, changed};
        source.content = digests.content;
        source.audio = digests.audio;

        const CopiedFormat format = *job.copied;
        // The record is written through RunContained, and its answer comes back as the bytes "1"
        // or "0". An interrupted run gives the stopped outcome rather than a failure.
        const ContainedResult written = RunContained([&] {
            return QByteArray(WriteCopyRecord(output.encoderPath(), format, source) ? "1" : "0");
        });
        if (written.end == ContainedEnd::Interrupted)
            return StoppedOutcome();
        // Reading the record back from the copy and comparing it with source catches a write that
        // succeeded but stored something else.
        if (written.answer != "1" || RecordOfCopy(output.encoderPath(), format) != source)
            return {false, QStringLiteral("the copy could not record its input")};
        // Its tag grew in the copy; its audio must not have changed at all.
        if (!SameUntaggedBytes(input.descriptor(), output.descriptor()))
            return {false, QStringLiteral("the copy does not hold the input's audio as it is")};
        // The cache learns of the copy only when commit returns true and a cache was given.
        if (output.commit(madeThisRun,
                          [&](const FileIdentity &standing) { return SameResultAt(job.output, standing, source); })
            && results)
            results->remember(job.output, source);
        return {.converted = true};
    } catch (const JobFileError &error) {
        return {false, error.reason()};
    } catch (const Failure &failure) {
        return {false, failure.description()};
    }
}
