// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/encoding/MaskedInput.h"

#include "core/files/FileIdentity.h"
#include "core/files/FileWrites.h"
#include "core/media/TagRegions.h"
#include "core/media/Tags.h"
#include "core/system/Contained.h"

#include <QByteArray>

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// Writes the mask's own bytes at its offset, then zeros over the rest of its length in 64 KiB
// steps. For example, 10 bytes over a length of 100000 writes those 10, then 65536 zeros from 10,
// then 34454 from 65546.
bool applyMask(int fd, const ByteMask &mask)
{
    // Bytes longer than the mask's length are cut to that length.
    if (!WriteAllAt(fd, mask.bytes.constData(), std::min(mask.length, qint64(mask.bytes.size())), mask.offset))
        return false;
    const QByteArray zeros(1 << 16, '\0');
    for (qint64 at = mask.bytes.size(); at < mask.length; at += zeros.size())
        if (!WriteAllAt(fd, zeros.constData(), std::min<qint64>(zeros.size(), mask.length - at), mask.offset + at))
            return false;
    return true;
}
}

std::unique_ptr<TemporaryOutput> MaskedInputForEncoder(int inputDescriptor, const QString &output,
                                                       LeftoverLedger *ledger)
{
    const QList<ByteMask> masks = TagMasks(inputDescriptor, {.keepChapters = true, .countFields = true});
    const bool oggComments = OggCommentFields(inputDescriptor) > EncoderReadsFields;
    // A copy is made only when the masked fields, or an Ogg file's comment fields, pass the limit.
    if (MaskedFields(masks) <= EncoderReadsFields && !oggComments)
        return nullptr;
    struct stat info{};
    if (::fstat(inputDescriptor, &info) != 0)
        return nullptr;
    try {
        auto copy = std::make_unique<TemporaryOutput>(output, FileIdentity{}, ledger);
        // The whole input is copied first, so every mask overwrites a region in place and the copy
        // keeps the input's size.
        if (!CopyFileBytes(inputDescriptor, copy->descriptor(), qint64(info.st_size)))
            return nullptr;
        for (const ByteMask &mask : masks)
            if (!applyMask(copy->descriptor(), mask))
                return nullptr;
        // Ogg pages carry checksums: TagLib writes the copy's comments anew,
        // in a child, as it reads any input.
        if (oggComments) {
            const ContainedResult kept =
                RunContained([&] { return QByteArray(KeepOnlyOggChapters(copy->encoderPath()) ? "1" : "0"); });
            // A child that crashed, was stopped or answered "0" leaves the copy unusable.
            if (!kept.answered() || kept.answer != "1")
                return nullptr;
        }
        return copy;
    } catch (const JobFileError &) {
        // A JobFileError from making or writing the copy gives nullptr, so the encoder reads the
        // input itself.
        return nullptr;
    }
}
