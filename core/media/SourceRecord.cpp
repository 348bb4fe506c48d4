// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/media/SourceRecord.h"

#include "core/files/PathHelpers.h"
#include "core/media/CopiedFormats.h"
#include "core/media/Mp4Boxes.h"
#include "core/media/Nesting.h"
#include "core/media/TagRegions.h"

#include <QCryptographicHash>
#include <QFile>

#include <taglib/mp4atom.h>
#include <taglib/mp4tag.h>
#include <taglib/tfilestream.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Derives the place from the input's real-path key, so two names that resolve to one file give one
// place.
QString placeOf(const QString &input)
{
    return PlaceOfRealPath(RealPathKey(input));
}
}

// Fills only name, place, size, both times and rate from the given stat; content, audio, samples,
// part and the rest stay at their defaults. A non-empty `place` is used as given, which spares
// working out the real path again.
SourceRecord RecordOfStatus(const QString &input, const struct stat &info, const QString &rate, const QString &place)
{
    SourceRecord record;
    record.name = FileNameOfPath(input, QLatin1Char('/'));
    record.place = place.isEmpty() ? placeOf(input) : place;
    record.size = qint64(info.st_size);
    // Seconds and nanoseconds become one count of nanoseconds: tv_sec 2 and tv_nsec 5 give
    // 2000000005.
    record.modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    record.changedNs = qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    record.rate = rate;
    return record;
}

namespace {
using namespace TagLib;

// A whole table; none when it is larger than any sample table of a song
// would be.
Mp4Box table(File &file, MP4::Atom *box)
{
    // 64 MiB. A longer box, or a missing one, yields an empty Mp4Box, which the size checks in
    // samplesInside then refuse.
    constexpr long largest = 64L * 1024 * 1024;
    return box && box->length <= largest ? ReadMp4Box(file, box, largest) : Mp4Box{};
}

// Whether every sample of the track lies inside a file of `fileLength`
// bytes, from its sample sizes, its chunks and where each chunk starts.
bool samplesInside(File &file, MP4::Atom *sampleTable, quint64 fileLength)
{
    // The offsets used below follow the MP4 box layout: an 8-byte header and 4 bytes of version
    // and flags, then the table's own fields from byte 12.
    const Mp4Box stsz = table(file, sampleTable->find("stsz"));
    const Mp4Box stsc = table(file, sampleTable->find("stsc"));
    MP4::Atom *wideOffsets = sampleTable->find("co64");
    const Mp4Box offsets = table(file, wideOffsets ? wideOffsets : sampleTable->find("stco"));
    // 20 bytes reach the sample count of stsz, and 16 bytes reach the entry count of stsc and of
    // stco/co64. A shorter table, including an empty one, fails the check.
    if (stsz.data.size() < 20 || stsc.data.size() < 16 || offsets.data.size() < 16)
        return false;
    const quint64 fixedSize = stsz.at(12);
    const quint64 samples = stsz.at(16);
    // A fixed size of 0 means each sample has its own 4-byte size from byte 20. For example, 1000
    // samples need 20 + 4000 = 4020 bytes.
    if (samples == 0 || (fixedSize == 0 && 20 + samples * 4 > stsz.data.size()))
        return false;
    const quint64 runs = stsc.at(12);
    const quint64 chunks = offsets.at(12);
    const uint offsetSize = wideOffsets ? 8 : 4;
    // Each stsc run takes 12 bytes and each chunk offset takes 4 or 8 bytes. Both lists must fit
    // inside their tables, and at least one run must exist.
    if (16 + runs * 12 > stsc.data.size() || 16 + chunks * offsetSize > offsets.data.size() || runs == 0)
        return false;
    quint64 sample = 0;
    // Chunks are numbered from 1, as stsc's first-chunk fields count them. With runs (1, 10) and
    // (3, 5), chunks 1 and 2 take 10 samples each and chunk 3 onward take 5.
    for (quint64 chunk = 1, run = 0; chunk <= chunks; ++chunk) {
        while (run + 1 < runs && stsc.at(uint(16 + (run + 1) * 12)) <= chunk)
            ++run;
        const quint64 perChunk = stsc.at(uint(16 + run * 12 + 4));
        // A chunk's samples lie back to back from its offset, so `end` grows to the byte after its
        // last sample.
        quint64 end = offsets.at(uint(16 + (chunk - 1) * offsetSize), wideOffsets);
        // Refuses a chunk that would take more samples than stsz counts.
        if (sample + perChunk > samples)
            return false;
        for (quint64 i = 0; i < perChunk; ++i, ++sample)
            end += fixedSize ? fixedSize : stsz.at(uint(20 + sample * 4));
        if (end > fileLength)
            return false;
    }
    // If the chunks hold fewer samples than stsz names, the track is not whole.
    return sample == samples;
}

// Every audio track's samples lie inside the file: a file cut short,
// its header first, holds less audio than the header names.
bool audioComplete(File &result, MP4::Atoms &atoms, quint64 fileLength)
{
    // Without a movie box there is no track to check, so the audio counts as incomplete.
    MP4::Atom *movie = atoms.find("moov");
    if (!movie)
        return false;
    bool audio = false;
    for (MP4::Atom *track : movie->findall("trak")) {
        // Only tracks with a sound media header are audio; other tracks are skipped and never make
        // the result fail.
        if (!track->find("mdia", "minf", "smhd"))
            continue;
        MP4::Atom *table = track->find("mdia", "minf", "stbl");
        if (!table || !samplesInside(result, table, fileLength))
            return false;
        audio = true;
    }
    // Returns false for a movie with no audio track at all.
    return audio;
}

// Recursively refuses any box, at any depth, whose length reads as 0.
bool wellFormed(const MP4::AtomList &boxes)
{
    for (const MP4::Atom *box : boxes)
        if (box->length == 0 || !wellFormed(box->children))
            return false;
    return true;
}

// An M4A file as MP4::File reads it without its audio properties, its
// boxes read once for both its tags and its audio: read twice, they cost a
// moved result a third of its time.
class Mp4Reading : public File {
public:
    // If the stream is not open, no boxes are read. If the boxes are malformed or hold no movie
    // box, tag() stays null.
    explicit Mp4Reading(IOStream *stream)
        : File(stream)
    {
        if (!isOpen())
            return;
        atoms_ = std::make_unique<MP4::Atoms>(this);
        // As MP4::File::read judges a file.
        if (wellFormed(atoms_->atoms) && atoms_->find("moov"))
            tag_ = std::make_unique<MP4::Tag>(this, atoms_.get());
    }
    MP4::Tag *tag() const override { return tag_.get(); }
    // No audio properties are parsed, which is where the second read of the boxes is saved.
    AudioProperties *audioProperties() const override { return nullptr; }
    // Opened only for reading, so saving is refused.
    bool save() override { return false; }
    MP4::Atoms &atoms() { return *atoms_; }

private:
    std::unique_ptr<MP4::Atoms> atoms_;
    std::unique_ptr<MP4::Tag> tag_;
};

// Returns nothing when there is no tag or no SourceRecordKey item. Otherwise each string of the
// item goes through a wide string into a field and is parsed.
std::optional<SourceRecord> recordIn(const MP4::Tag *tag)
{
    if (!tag || !tag->contains(SourceRecordKey))
        return std::nullopt;
    QStringList fields;
    for (const String &value : tag->item(SourceRecordKey).toStringList())
        fields << QString::fromStdWString(value.toWString());
    return SourceRecordFromFields(fields);
}

// An empty Examined, with no record and not complete, is what every failure path returns.
struct Examined {
    std::optional<SourceRecord> record;
    bool complete = false;
};

// Reads the record and, for a result of this program, whether its audio is
// whole. The descriptor is the stream's from here on.
// Read in this process, not in a contained child: a walk or a re-run reads
// one record per file, and a fork each made skipping finished files ten
// times slower. What TagLib's MP4 reader cannot survive is deep nesting,
// refused first; the fuzzing test holds the rest to that.
Examined examine(int descriptor, bool checkAudio)
{
    // Until a FileStream takes it, the descriptor is closed by hand on each early return.
    if (Mp4NestedTooDeep(descriptor)) {
        ::close(descriptor);
        return {};
    }
    // A read-only stream that owns the descriptor from here on.
    FileStream stream(descriptor, true);
    if (!stream.isOpen()) {
        ::close(descriptor);
        return {};
    }
    try {
        Mp4Reading result(&stream);
        Examined examined{recordIn(result.tag())};
        // The audio is checked only when a record was found and checking was asked for. A negative
        // stream length counts as 0, which every sample then lies beyond.
        if (examined.record && checkAudio)
            examined.complete = audioComplete(result, result.atoms(), quint64(std::max(0L, stream.length())));
        return examined;
    } catch (const std::exception &) {
        return {};
    }
}

// A copy's record (see CopiedFormats). The descriptor is closed.
Examined examineCopy(int descriptor, CopiedFormat format)
{
    // Reading through the descriptor's /proc entry reads the file already opened, even if its name
    // has since been replaced.
    Examined examined{RecordOfCopy(QStringLiteral("/proc/self/fd/%1").arg(descriptor), format)};
    ::close(descriptor);
    // Only a copy proved to hold the input's audio took its name.
    examined.complete = examined.record.has_value();
    // The copy is complete exactly when a record was found.
    return examined;
}

// A result of either kind: an M4A file, or a copy by its name's ending.
Examined examineResult(int descriptor, const QString &path, bool checkAudio)
{
    // The name's ending picks the reader. Any name that is not a copy's is read as M4A.
    if (const std::optional<CopiedFormat> copied = CopiedFormatOfName(path))
        return examineCopy(descriptor, *copied);
    return examine(descriptor, checkAudio);
}

// O_NONBLOCK keeps opening a FIFO from waiting on a writer. O_NOFOLLOW makes the open fail on a
// symbolic link when links are not followed. Any file that is not regular is closed, and -1 is
// returned.
int openRegular(const QString &path, bool followLink)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(),
                                  O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    struct stat info{};
    if (descriptor >= 0 && (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode))) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}
}

// The first 32 hex digits, 128 bits, of the SHA-256 of the key's UTF-8 bytes, so a record holds a
// digest of the path rather than the path itself.
QString PlaceOfRealPath(const QString &realPathKey)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(realPathKey.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

// Either "same", or the constant rate as a number, e.g. 256 gives "256".
QString RecordedRate(bool inputsOwnRate, qint16 constantKbps)
{
    return inputsOwnRate ? QStringLiteral("same") : QString::number(constantKbps);
}

// stat follows links. If the stat fails, a default record is returned. An empty key leaves
// RecordOfStatus to derive the place from the input's own real path.
SourceRecord RecordOfInput(const QString &input, const QString &rate, const QString &realPathKey)
{
    struct stat info{};
    if (::stat(QFile::encodeName(input).constData(), &info) != 0)
        return {};
    return RecordOfStatus(input, info, rate, realPathKey.isEmpty() ? QString() : PlaceOfRealPath(realPathKey));
}

// Describes the file behind the open descriptor rather than whatever the name points to now.
SourceRecord RecordOfOpenInput(const QString &input, int descriptor, const QString &rate)
{
    struct stat info{};
    if (::fstat(descriptor, &info) != 0)
        return {};
    return RecordOfStatus(input, info, rate);
}

// Both digests come from one pass. The content digest covers every byte, and the audio digest
// covers only the untagged span, unless the span carries a FLAC MD5, which then stands for the
// audio. A set stop flag, or a read error, returns empty digests.
Digests ContentDigest(int descriptor, const std::atomic<bool> *stop)
{
    const UntaggedSpan span = UntaggedSpanOf(descriptor);
    // BLAKE2b: the fastest of Qt's digests that no one can make collide.
    QCryptographicHash content(QCryptographicHash::Blake2b_256);
    QCryptographicHash audio(QCryptographicHash::Blake2b_256);
    // No larger than the file: a megabyte for each of many small files made
    // the allocator grow and give back its heap, page by page, each time.
    struct stat info{};
    // One byte over the file size lets a small file be read in one call; the next call returns 0.
    // For example, a 10000-byte file gets a 10001-byte block. If fstat fails, 1 MiB is used.
    const qint64 blockSize
        = ::fstat(descriptor, &info) == 0 ? std::clamp<qint64>(info.st_size + 1, 4096, 1 << 20) : 1 << 20;
    QByteArray block(blockSize, Qt::Uninitialized);
    for (off_t at = 0;;) {
        if (stop && stop->load(std::memory_order_relaxed))
            return {};
        const ssize_t got = ::pread(descriptor, block.data(), size_t(block.size()), at);
        // A read interrupted by a signal is retried at the same offset.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return {};
        if (got == 0)
            break;
        content.addData(QByteArrayView(block.constData(), got));
        // Intersects the block [at, at+got) with the span. For a span of 100 to 900 and a first
        // block of 4096 bytes, bytes 100 through 899 go to the audio digest.
        const qint64 from = std::max<qint64>(at, span.start), to = std::min<qint64>(at + got, span.end);
        if (span.flacMd5.isEmpty() && from < to)
            audio.addData(QByteArrayView(block.constData() + (from - at), to - from));
        at += got;
    }
    // The audio digest carries a prefix, "b2:" or "md5:", so the two kinds never compare equal.
    return {QString::fromLatin1(content.result().toHex()),
            span.flacMd5.isEmpty() ? QStringLiteral("b2:") + QString::fromLatin1(audio.result().toHex())
                                   : QStringLiteral("md5:") + QString::fromLatin1(span.flacMd5.toHex())};
}

// Gives the same audio digest ContentDigest would, reading only the span. It returns empty if the
// file cannot be opened as a regular file or a read fails.
QString AudioDigestOf(const QString &path)
{
    const int descriptor = openRegular(path, true);
    if (descriptor < 0)
        return {};
    const UntaggedSpan span = UntaggedSpanOf(descriptor);
    QString audio;
    if (!span.flacMd5.isEmpty()) {
        audio = QStringLiteral("md5:") + QString::fromLatin1(span.flacMd5.toHex());
    } else {
        // The bytes of the span, as ContentDigest reads them.
        QCryptographicHash hash(QCryptographicHash::Blake2b_256);
        // The block is sized to the span, clamped between 4 KiB and 1 MiB.
        QByteArray block(std::clamp<qint64>(span.end - span.start, 4096, 1 << 20), Qt::Uninitialized);
        bool failed = false;
        for (off_t at = span.start; at < span.end;) {
            const qint64 wanted = std::min<qint64>(block.size(), span.end - at);
            const ssize_t got = ::pread(descriptor, block.data(), size_t(wanted), at);
            if (got < 0 && errno == EINTR)
                continue;
            // A file shorter than the span ends the loop without failing, and its digest covers
            // the bytes that were read. Only a read error leaves the result empty.
            if (got <= 0) {
                failed = got < 0;
                break;
            }
            hash.addData(QByteArrayView(block.constData(), got));
            at += got;
        }
        if (!failed)
            audio = QStringLiteral("b2:") + QString::fromLatin1(hash.result().toHex());
    }
    ::close(descriptor);
    return audio;
}

// Known digests hold only while the file's identity, size, and modification and change times all
// equal those they were taken at.
bool KnownDigests::holdFor(const struct stat &info) const
{
    return file.exists && IdentityOf(info) == file && qint64(info.st_size) == size
        && qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec == modifiedNs
        && qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec == changedNs;
}

// Both digests must be known. The modification time comes from the record and the change time from
// the found source.
std::optional<KnownDigests> DigestsOfFoundSource(const SourceRecord &record, const FoundSource &source)
{
    if (!source.file.exists || !record.isValid() || record.content.isEmpty() || record.audio.isEmpty())
        return std::nullopt;
    return KnownDigests{{record.content, record.audio}, source.file, record.size, record.modifiedNs, source.changedNs};
}

// Takes no stop flag, so it always reads to the end or to an error.
Digests ContentDigestOf(const QString &path)
{
    const int descriptor = openRegular(path, true);
    if (descriptor < 0)
        return {};
    const Digests digests = ContentDigest(descriptor);
    ::close(descriptor);
    return digests;
}

namespace {
// An invalid recorded record never matches. The part must match as well as the name, size and
// modification time.
bool sameNameSizeAndTime(const SourceRecord &recorded, const SourceRecord &input)
{
    return recorded.isValid() && recorded.name == input.name && recorded.size == input.size
        && recorded.modifiedNs == input.modifiedNs && recorded.part == input.part;
}

// No write, rename or new file at the place leaves the change time as it was.
bool untouchedSince(const SourceRecord &recorded, const SourceRecord &input)
{
    return recorded.changedNs != 0 && recorded.changedNs == input.changedNs && !recorded.place.isEmpty()
        && recorded.place == input.place;
}
}

// If name, size or time differ, the content differs. If no content digest was recorded, those are
// taken as enough. If both have digests, the digests decide. Otherwise it falls back to an
// unchanged change time at the same place.
bool SameContent(const SourceRecord &recorded, const SourceRecord &input)
{
    if (!sameNameSizeAndTime(recorded, input))
        return false;
    if (recorded.content.isEmpty())
        return true;
    if (!input.content.isEmpty())
        return recorded.content == input.content;
    return untouchedSince(recorded, input);
}

// True exactly when SameContent would fall back to untouchedSince and that fails, so digesting the
// input is what could still prove it the same.
bool NeedsContent(const SourceRecord &recorded, const SourceRecord &input)
{
    return sameNameSizeAndTime(recorded, input) && !recorded.content.isEmpty() && input.content.isEmpty()
        && !untouchedSince(recorded, input);
}

// The same place and part also count as the same input, so an input edited where it lies still
// matches its earlier result.
bool SameInput(const SourceRecord &recorded, const SourceRecord &input)
{
    return recorded.isValid() && input.isValid()
        && (SameContent(recorded, input)
            || (!recorded.place.isEmpty() && recorded.place == input.place && recorded.part == input.part));
}

// Name, place, size, modification time and rate are always written. Every other field is written
// only when set, each as key=value.
QStringList SourceRecordFields(const SourceRecord &record)
{
    QStringList fields{QStringLiteral("name=") + record.name, QStringLiteral("place=") + record.place,
                       QStringLiteral("size=%1").arg(record.size),
                       QStringLiteral("modified=%1").arg(record.modifiedNs), QStringLiteral("rate=") + record.rate};
    if (record.samples > 0)
        fields << QStringLiteral("samples=%1").arg(record.samples);
    if (!record.content.isEmpty())
        fields << QStringLiteral("content=") + record.content;
    if (record.changedNs != 0)
        fields << QStringLiteral("changed=%1").arg(record.changedNs);
    if (!record.audio.isEmpty())
        fields << QStringLiteral("audio=") + record.audio;
    if (record.within)
        fields << QStringLiteral("within=") + *record.within;
    if (!record.part.isEmpty())
        fields << QStringLiteral("part=") + record.part;
    if (!record.sheetTags.isEmpty())
        fields << QStringLiteral("sheet=") + record.sheetTags;
    return fields;
}

// Each field is split at its first '=', so a value may hold '='. Fields without '=' and unknown
// keys are skipped, and for a repeated key the last one wins. Size and modification time must both
// parse, or there is no record.
std::optional<SourceRecord> SourceRecordFromFields(const QStringList &fields)
{
    SourceRecord record;
    bool sized = false, dated = false;
    for (const QString &field : fields) {
        const qsizetype equals = field.indexOf(QLatin1Char('='));
        const QStringView key = QStringView(field).left(equals);
        const QString value = field.mid(equals + 1);
        if (equals < 0)
            continue;
        if (key == u"name")
            record.name = value;
        else if (key == u"place")
            record.place = value;
        else if (key == u"size")
            record.size = value.toLongLong(&sized);
        else if (key == u"modified")
            record.modifiedNs = value.toLongLong(&dated);
        else if (key == u"samples")
            record.samples = value.toULongLong();
        else if (key == u"rate")
            record.rate = value;
        else if (key == u"content")
            record.content = value;
        else if (key == u"changed")
            record.changedNs = value.toLongLong();
        else if (key == u"audio")
            record.audio = value;
        else if (key == u"within")
            record.within = value;
        else if (key == u"part")
            record.part = value;
        else if (key == u"sheet")
            record.sheetTags = value;
    }
    if (!sized || !dated || !record.isValid())
        return std::nullopt;
    return record;
}

// lstat describes a link itself, not its target. Only a regular file named .m4a or with a copy's
// ending is opened, and without following links, so its record and completeness are read.
StandingFile ExamineStandingFile(const QString &path)
{
    StandingFile standing;
    struct stat info{};
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return standing;
    standing.exists = true;
    standing.regular = S_ISREG(info.st_mode);
    standing.folder = S_ISDIR(info.st_mode);
    standing.identity = IdentityOf(info);
    // Only a result can be one of this program's, and a link never is.
    if (!standing.regular || (!path.endsWith(QLatin1String(".m4a"), Qt::CaseInsensitive) && !CopiedFormatOfName(path)))
        return standing;
    const int descriptor = openRegular(path, false);
    if (descriptor < 0)
        return standing;
    const Examined examined = examineResult(descriptor, path, true);
    standing.record = examined.record;
    standing.complete = examined.complete;
    return standing;
}

// Follows links and reads any regular file. Identity and folder are left unset.
StandingFile ExamineResult(const QString &path)
{
    StandingFile standing;
    const int descriptor = openRegular(path, true);
    if (descriptor < 0)
        return standing;
    standing.exists = standing.regular = true;
    const Examined examined = examineResult(descriptor, path, true);
    standing.record = examined.record;
    standing.complete = examined.complete;
    return standing;
}

// Skips the audio check and returns only the record.
std::optional<SourceRecord> ReadSourceRecord(const QString &path)
{
    const int descriptor = openRegular(path, true);
    if (descriptor < 0)
        return std::nullopt;
    return examineResult(descriptor, path, false).record;
}
