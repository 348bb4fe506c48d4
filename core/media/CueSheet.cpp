// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/media/CueSheet.h"

#include "core/ClockText.h"
#include "core/SystemErrors.h"
#include "core/media/Nesting.h"
#include "core/system/Contained.h"
#include "core/system/Descriptor.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <FLAC/metadata.h>
#include <libcue.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/tfilestream.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <cerrno>
#include <limits>
#include <memory>
#include <tuple>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Half a year: no real sheet comes near, and a position this far times any
// rate stays within 64 bits.
constexpr qint64 MostSeconds = qint64(1) << 24;

CueReading tooLarge()
{
    // The same reading for every size check: on the file's stat size, on the bytes read so far,
    // and on text passed in or found in a tag.
    return {std::nullopt, QStringLiteral("the cue sheet is larger than 1 MB")};
}

QString trackWords(int number, const char *what)
{
    // For example: "track 3 of the cue sheet has no INDEX 01".
    return QStringLiteral("track %1 of the cue sheet %2").arg(number).arg(QLatin1String(what));
}

// The positions every sheet must keep, wherever it came from.
CueReading finished(CueSheet sheet)
{
    if (sheet.tracks.isEmpty())
        return {std::nullopt, QStringLiteral("the cue sheet holds no tracks")};
    // The bound in the sheet's own units. At 44100 units a second it is 2^24 × 44100, near 7.4e11,
    // so later scaling by a sample rate stays far from overflow.
    const qint64 furthest = MostSeconds * sheet.unitsPerSecond;
    for (qsizetype i = 0; i < sheet.tracks.size(); ++i) {
        CueTrack &track = sheet.tracks[i];
        // -1 marks a missing INDEX 01; sheetOfBlock leaves it so for a track without index 1.
        if (track.start == -1)
            return {std::nullopt, trackWords(track.number, "has no INDEX 01")};
        if (track.start < 0 || track.start > furthest)
            return {std::nullopt, trackWords(track.number, "starts at an impossible position")};
        // Starts must rise strictly, so a track that would be empty is refused: track 3 at 1000
        // after track 2 at 1000 fails.
        if (i > 0 && track.start <= sheet.tracks[i - 1].start)
            return {std::nullopt, QStringLiteral("the cue sheet's tracks are out of order: track %1 starts at or before track %2")
                                      .arg(track.number)
                                      .arg(sheet.tracks[i - 1].number)};
        // A bad pregap is not an error: it is set to -1, the same mark a missing start uses.
        if (track.pregap < 0 || track.pregap > furthest)
            track.pregap = -1;
    }
    return {std::move(sheet), {}};
}

// Windows-1252's letters where Latin-1 has control codes; its five unused
// bytes stay the control codes, as Windows reads them. A table of its own:
// Qt knows the encoding by name only when built with ICU.
constexpr char16_t windows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// UTF-16 or UTF-32 by their BOM; valid UTF-8 (its BOM dropped); else
// Windows-1252, which reads Latin-1 text the same but for control codes.
QString decodedText(const QByteArray &bytes)
{
    // encodingForData goes by the BOM. A UTF-8 BOM falls through to the decoder below, which drops
    // it.
    if (const auto bom = QStringConverter::encodingForData(bytes); bom && *bom != QStringConverter::Utf8) {
        QStringDecoder decoder(*bom);
        return decoder(bytes);
    }
    QStringDecoder utf8(QStringConverter::Utf8);
    QString text = utf8(bytes);
    // Any invalid UTF-8 sends the whole text to the byte-wise reading below, so one sheet never
    // mixes two encodings.
    if (!utf8.hasError())
        return text;
    text.clear();
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        const uchar code = uchar(byte);
        // Each byte becomes one character. Bytes 0x80 to 0x9F go through the table; every other
        // byte keeps its own code point, as in Latin-1, so 0xE9 is U+00E9.
        text += code >= 0x80 && code < 0xA0 ? QChar(windows1252High[code - 0x80]) : QChar(code);
    }
    return text;
}

// What libcue leaves out (REM DISCID and REM COMMENT), read from the
// sheet's own REM lines before its first track; and whether it has a
// TRACK line at all, to say why libcue found no sheet.
struct Remarks {
    QString discId, comment;
    bool anyTrack = false;
};

Remarks remarksOf(const QString &text)
{
    // The match is case-sensitive, so "rem discid" is not taken. The value's surrounding blanks
    // are left out of the capture.
    const QRegularExpression remark(QStringLiteral(R"(^\s*REM\s+(DISCID|COMMENT)\s+(.*?)\s*$)"));
    const QRegularExpression trackLine(QStringLiteral(R"(^\s*TRACK\s)"));
    Remarks remarks;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        // Only remarks before the first TRACK line describe the disc. The scan stops there, and
        // anyTrack lets readText tell a syntax error from a sheet with no tracks.
        if (trackLine.match(line).hasMatch()) {
            remarks.anyTrack = true;
            break;
        }
        const QRegularExpressionMatch found = remark.match(line);
        if (!found.hasMatch())
            continue;
        QString value = found.captured(2);
        // REM DISCID "ABC" gives ABC; a lone quote mark is kept as it is.
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        QString &field = found.captured(1) == QLatin1String("DISCID") ? remarks.discId : remarks.comment;
        // The first line of each kind wins, and later ones are ignored.
        if (field.isEmpty())
            field = value;
    }
    return remarks;
}

struct CdDeleter {
    // Lets CdPointer free libcue's Cd with cd_delete when the Parsed holding it goes.
    void operator()(Cd *cd) const { cd_delete(cd); }
};
using CdPointer = std::unique_ptr<Cd, CdDeleter>;

struct Parsed {
    CdPointer cd;
    QByteArray said; // what libcue wrote on standard error
};

QByteArray contentOf(int descriptor)
{
    // pread reads from offset 0. The descriptor's position, left at the end by libcue's writes,
    // therefore does not matter.
    struct stat info{};
    if (::fstat(descriptor, &info) != 0)
        return {};
    // Sized by fstat, and empty if fstat fails. A short or failing read stops early, and the array
    // is cut to what arrived.
    QByteArray content(info.st_size, Qt::Uninitialized);
    qint64 done = 0;
    while (done < content.size()) {
        const ssize_t got = ::pread(descriptor, content.data() + done, size_t(content.size() - done), done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += got;
    }
    content.truncate(done);
    return content;
}

// libcue's parser lives in global variables (bison and flex, not made
// reentrant), writes past its 1 kB string buffer on a longer word, and
// leaks what it built on a syntax error: it runs in the contained child
// alone, one sheet per child. What it drops (tracks past 99, a FILE line no
// track took) it tells only on standard error, caught here in a memory file.
Parsed parseWithLibcue(const QByteArray &utf8)
{
    // said is an anonymous memory file that becomes standard error during the parse, and kept
    // holds the real one so it can be put back.
    const Descriptor said{::memfd_create("libcue", MFD_CLOEXEC)};
    const Descriptor kept{::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0)};
    // If either descriptor or the redirection cannot be had, ContainedShortage is thrown with
    // errno.
    if (said.fd < 0 || kept.fd < 0 || ::dup2(said.fd, STDERR_FILENO) < 0)
        throw ContainedShortage{errno};
    // Standard error is restored right after the parse and before the captured text is read. The
    // Cd, null when the text cannot be parsed, is owned by CdPointer from here on.
    Parsed parsed{CdPointer(cue_parse_string(utf8.constData())), {}};
    ::dup2(kept.fd, STDERR_FILENO);
    parsed.said = contentOf(said.fd);
    return parsed;
}

QString fromLibcue(const char *text)
{
    return QString::fromUtf8(text);
}

CueReading sheetOfCd(const Cd *cd, const QByteArray &said, const Remarks &remarks)
{
    // The captured messages are checked first: without them, a sheet libcue cut short would look
    // like a valid, shorter one.
    if (said.contains("too many tracks"))
        return {std::nullopt, QStringLiteral("the cue sheet holds more than 99 tracks")};
    if (said.contains("too many files"))
        return {std::nullopt, QStringLiteral("the cue sheet names more than one file")};
    CueSheet sheet;
    const Cdtext *disc = cd_get_cdtext(cd);
    Rem *discRem = cd_get_rem(cd);
    sheet.title = fromLibcue(cdtext_get(PTI_TITLE, disc));
    sheet.performer = fromLibcue(cdtext_get(PTI_PERFORMER, disc));
    sheet.songwriter = fromLibcue(cdtext_get(PTI_SONGWRITER, disc));
    sheet.composer = fromLibcue(cdtext_get(PTI_COMPOSER, disc));
    sheet.genre = fromLibcue(cdtext_get(PTI_GENRE, disc));
    sheet.date = fromLibcue(rem_get(REM_DATE, discRem));
    sheet.albumGain = fromLibcue(rem_get(REM_REPLAYGAIN_ALBUM_GAIN, discRem));
    sheet.albumPeak = fromLibcue(rem_get(REM_REPLAYGAIN_ALBUM_PEAK, discRem));
    sheet.discId = remarks.discId;
    sheet.comment = remarks.comment;
    // libcue numbers tracks from 1, and a missing track ends the loop, keeping those before it.
    for (int number = 1; number <= cd_get_ntrack(cd); ++number) {
        const Track *track = cd_get_track(cd, number);
        if (!track)
            break;
        // A single non-audio track refuses the whole sheet.
        if (track_get_mode(track) != MODE_AUDIO)
            return {std::nullopt, trackWords(number, "is a data track")};
        const QString file = fromLibcue(track_get_filename(track));
        // Track 1's file becomes the sheet's file, and every later track must name the same one.
        if (number == 1)
            sheet.file = file;
        else if (file != sheet.file)
            return {std::nullopt, QStringLiteral("the cue sheet names more than one file")};
        const Cdtext *text = track_get_cdtext(track);
        Rem *rem = track_get_rem(track);
        // INDEX 01 gives the start and INDEX 00 the pregap, in the units libcue reports; finished
        // then checks both.
        sheet.tracks << CueTrack{
            .number = number,
            .start = track_get_index(track, 1),
            .pregap = track_get_index(track, 0),
            .title = fromLibcue(cdtext_get(PTI_TITLE, text)),
            .performer = fromLibcue(cdtext_get(PTI_PERFORMER, text)),
            .songwriter = fromLibcue(cdtext_get(PTI_SONGWRITER, text)),
            .composer = fromLibcue(cdtext_get(PTI_COMPOSER, text)),
            .isrc = fromLibcue(track_get_isrc(track)),
            .trackGain = fromLibcue(rem_get(REM_REPLAYGAIN_TRACK_GAIN, rem)),
            .trackPeak = fromLibcue(rem_get(REM_REPLAYGAIN_TRACK_PEAK, rem)),
        };
    }
    return finished(std::move(sheet));
}

// Runs in the contained child.
CueReading readText(const QByteArray &bytes)
{
    // Text found in an embedded tag comes straight here, so the size is checked again.
    if (bytes.size() > LargestCueSheet)
        return tooLarge();
    QString text = decodedText(bytes);
    // A NUL after decoding means binary data or a wide encoding without a BOM. It is refused,
    // since libcue gets the text as a C string and would stop there.
    if (text.contains(QChar(0)))
        return {std::nullopt, QStringLiteral("the cue sheet cannot be read: it is not text")};
    if (text.trimmed().isEmpty())
        return {std::nullopt, QStringLiteral("the cue sheet is empty")};
    // libcue ends lines at LF alone, and wants the last one ended too.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (!text.endsWith(QLatin1Char('\n')))
        text += QLatin1Char('\n');
    // Remarks are read from the same normalized text that libcue parses.
    const Remarks remarks = remarksOf(text);
    const Parsed parsed = parseWithLibcue(text.toUtf8());
    // Without a Cd, a sheet that had a TRACK line broke libcue's syntax, and one without any had
    // nothing to parse.
    if (!parsed.cd)
        return {std::nullopt, remarks.anyTrack
                                  ? QStringLiteral("the cue sheet cannot be read: it does not follow the cue sheet syntax")
                                  : QStringLiteral("the cue sheet holds no tracks")};
    return sheetOfCd(parsed.cd.get(), parsed.said, remarks);
}

qint64 position(FLAC__uint64 trackOffset, FLAC__uint64 indexOffset)
{
    constexpr FLAC__uint64 most = std::numeric_limits<qint64>::max();
    // Both offsets are unsigned 64-bit, and a sum past qint64's largest value is held at that
    // value, which finished refuses as an impossible position.
    return trackOffset > most || indexOffset > most - trackOffset ? qint64(most) : qint64(trackOffset + indexOffset);
}

// Positions in samples, as the block keeps them. Its last track is the
// lead-out, the audio's end.
CueReading sheetOfBlock(const FLAC__StreamMetadata_CueSheet &block, unsigned sampleRate)
{
    const char *violation = nullptr;
    // libFLAC's own check, with CD rules only when the block says it is a CD; violation then names
    // the broken rule.
    if (!FLAC__format_cuesheet_is_legal(&block, block.is_cd, &violation))
        return {std::nullopt, QStringLiteral("the FLAC file's cue sheet block is not valid: %1").arg(QString::fromUtf8(violation))};
    // The rate becomes unitsPerSecond, so it must be positive and fit an int.
    if (sampleRate == 0 || sampleRate > unsigned(std::numeric_limits<int>::max()))
        return {std::nullopt, QStringLiteral("the FLAC file's cue sheet block is not valid: the audio has no sample rate")};
    CueSheet sheet;
    sheet.unitsPerSecond = int(sampleRate);
    // i + 1 < num_tracks leaves out the lead-out. With no tracks the loop does not run, and
    // finished reports that none were found.
    for (uint32_t i = 0; i + 1 < block.num_tracks; ++i) {
        const FLAC__StreamMetadata_CueSheet_Track &track = block.tracks[i];
        // In a FLAC cue sheet, type 0 is audio.
        if (track.type != 0)
            return {std::nullopt, trackWords(track.number, "is a data track")};
        // start stays -1 unless index 1 is found, which finished reports as "has no INDEX 01".
        CueTrack read{.number = track.number, .start = -1};
        for (unsigned j = 0; j < track.num_indices; ++j) {
            const FLAC__StreamMetadata_CueSheet_Index &index = track.indices[j];
            if (index.number == 1)
                read.start = position(track.offset, index.offset);
            else if (index.number == 0)
                read.pregap = position(track.offset, index.offset);
        }
        // qstrnlen bounds the read by the array's size, whether or not it ends in a NUL.
        read.isrc = QString::fromLatin1(track.isrc, qstrnlen(track.isrc, sizeof track.isrc));
        sheet.tracks << read;
    }
    return finished(std::move(sheet));
}

struct MetadataDeleter {
    void operator()(FLAC__StreamMetadata *block) const { FLAC__metadata_object_delete(block); }
};

std::optional<CueReading> flacBlock(const QByteArray &file)
{
    FLAC__StreamMetadata info{};
    FLAC__StreamMetadata *found = nullptr;
    // Both the stream info, for the sample rate, and a cue sheet block are needed; otherwise there
    // is none.
    if (!FLAC__metadata_get_streaminfo(file.constData(), &info) || !FLAC__metadata_get_cuesheet(file.constData(), &found))
        return std::nullopt;
    // The block found by libFLAC is freed when this function returns.
    const std::unique_ptr<FLAC__StreamMetadata, MetadataDeleter> block(found);
    return sheetOfBlock(block->data.cue_sheet, info.data.stream_info.sample_rate);
}

QByteArray utf8Of(const TagLib::String &text)
{
    const TagLib::ByteVector bytes = text.data(TagLib::String::UTF8);
    return QByteArray(bytes.data(), bytes.size());
}

CueReading apeItemSheet(TagLib::APE::Tag *tag)
{
    // An empty reading, with no sheet and no error, means no embedded sheet.
    if (!tag)
        return {};
    const TagLib::APE::ItemListMap &items = tag->itemListMap(); // keys in capitals
    const auto found = items.find("CUESHEET");
    // Only a text item with at least one value counts, and its first value is the sheet.
    if (found == items.end() || found->second.type() != TagLib::APE::Item::Text || found->second.values().isEmpty())
        return {};
    return readText(utf8Of(found->second.values().front()));
}

// The comment has the titles; a block only positions and ISRCs.
CueReading flacSheet(const QByteArray &file, TagLib::IOStream &stream, int descriptor)
{
    // Stays empty when the tag is skipped, cannot be read or holds no CUESHEET field.
    std::optional<CueReading> fromComment;
    // TagLib follows ID3v2 chapter frames without a bound.
    if (!Id3NestedTooDeep(descriptor)) {
        TagLib::FLAC::File audio(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
        TagLib::Ogg::XiphComment *comment = audio.isValid() ? audio.xiphComment(false) : nullptr;
        if (comment) {
            const TagLib::Ogg::FieldListMap fields = comment->fieldListMap();
            const auto found = fields.find("CUESHEET");
            if (found != fields.end() && !found->second.isEmpty())
                fromComment = readText(utf8Of(found->second.front()));
        }
    }
    // A comment that yields a sheet wins. Otherwise the block is used, with positions but no
    // titles. Failing that, the comment's error is returned, or an empty reading when there was
    // neither.
    if (fromComment && fromComment->sheet)
        return *fromComment;
    if (std::optional<CueReading> block = flacBlock(file))
        return *block;
    return fromComment.value_or(CueReading{});
}

// Runs in the contained child.
CueReading embeddedSheet(const QString &audioPath)
{
    // Only these three endings are looked into; any other file gives an empty reading without
    // being opened.
    const QString ending = QFileInfo(audioPath).suffix().toLower();
    if (ending != QLatin1String("flac") && ending != QLatin1String("wv") && ending != QLatin1String("ape"))
        return {};
    // O_NONBLOCK keeps the open from waiting on a FIFO, and the type is then checked on the
    // descriptor itself.
    const Descriptor file{::open(QFile::encodeName(audioPath).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    // An error IsShortage accepts is thrown as ContainedShortage. Other failures, such as a
    // missing file, give an empty reading.
    if (file.fd < 0 && IsShortage(errno))
        throw ContainedShortage{errno};
    struct stat info{};
    if (file.fd < 0 || ::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    // The very file checked, whatever takes its name meanwhile.
    const QByteArray own = "/proc/self/fd/" + QByteArray::number(file.fd);
    // true opens the stream read-only.
    TagLib::FileStream stream(own.constData(), true);
    if (!stream.isOpen())
        return {};
    if (ending == QLatin1String("flac"))
        return flacSheet(own, stream, file.fd);
    if (ending == QLatin1String("wv")) {
        TagLib::WavPack::File audio(&stream, false);
        return apeItemSheet(audio.isValid() ? audio.APETag(false) : nullptr);
    }
    // The only ending left here is "ape".
    TagLib::APE::File audio(&stream, false);
    return apeItemSheet(audio.isValid() ? audio.APETag(false) : nullptr);
}

// One list of fields for both ways across the child's pipe.
auto fieldsOf(CueSheet &s)
{
    // std::tie gives references, so this one list both writes a sheet in answerOf and fills one in
    // readingOf. A field added to a struct must be added here too, or it never crosses the pipe.
    return std::tie(s.file, s.title, s.performer, s.songwriter, s.composer, s.genre, s.date, s.discId, s.comment,
                    s.albumGain, s.albumPeak, s.unitsPerSecond);
}
auto fieldsOf(CueTrack &t)
{
    return std::tie(t.number, t.start, t.pregap, t.title, t.performer, t.songwriter, t.composer, t.isrc, t.trackGain,
                    t.trackPeak);
}

QByteArray answerOf(CueReading reading)
{
    QByteArray answer;
    QDataStream out(&answer, QIODevice::WriteOnly);
    const auto write = [&out](auto &&...field) { (out << ... << field); };
    // The answer's order: the error, whether a sheet follows, the sheet's fields, the track count,
    // then each track's fields.
    out << reading.error << reading.sheet.has_value();
    if (reading.sheet) {
        std::apply(write, fieldsOf(*reading.sheet));
        // A fixed 32-bit count, read back as qint32 by readingOf.
        out << qint32(reading.sheet->tracks.size());
        for (CueTrack &track : reading.sheet->tracks)
            std::apply(write, fieldsOf(track));
    }
    return answer;
}

QString failureWords(ContainedEnd end)
{
    // Answered, Interrupted and Shortage take the general wording; Crashed breaks out to the last
    // return, which readingOf also uses for an answer that does not decode.
    switch (end) {
    case ContainedEnd::TooSlow: return QStringLiteral("the cue sheet cannot be read: reading it took too long");
    case ContainedEnd::OutOfMemory: return QStringLiteral("the cue sheet cannot be read: reading it took too much memory");
    case ContainedEnd::Answered:
    case ContainedEnd::Interrupted:
    case ContainedEnd::Shortage: return ContainedFailureReason(end);
    case ContainedEnd::Crashed: break;
    }
    return QStringLiteral("the cue sheet cannot be read: its reader crashed on it");
}

CueReading readingOf(const QByteArray &answer)
{
    QDataStream in(answer);
    const auto read = [&in](auto &...field) { (in >> ... >> field); };
    CueReading reading;
    bool hasSheet = false;
    in >> reading.error >> hasSheet;
    if (hasSheet) {
        CueSheet sheet;
        std::apply(read, fieldsOf(sheet));
        qint32 count = 0;
        in >> count;
        // The loop stops at the first stream error, so a damaged count cannot keep it reading past
        // the data.
        for (qint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
            CueTrack track;
            std::apply(read, fieldsOf(track));
            sheet.tracks << track;
        }
        reading.sheet = std::move(sheet);
    }
    // A short or damaged answer is reported as a crash rather than returning a partly read sheet.
    if (in.status() != QDataStream::Ok)
        return {std::nullopt, failureWords(ContainedEnd::Crashed)};
    return reading;
}

CueReading contained(const std::function<CueReading()> &work)
{
    // work runs in the child, and only its serialized reading crosses back. With no answer, the
    // way the child ended becomes the error words.
    const ContainedResult result = RunContained([&work] { return answerOf(work()); });
    return result.answered() ? readingOf(result.answer) : CueReading{std::nullopt, failureWords(result.end)};
}

// Nearest, halves to even; exact where the units divide evenly.
qint64 samplesAt(qint64 position, int unitsPerSecond, int sampleRate)
{
    // Equal rates need no scaling.
    if (unitsPerSecond == sampleRate)
        return position;
    // Whole seconds scale exactly, and only the remainder, below unitsPerSecond, is multiplied. At
    // 75 units a second and 44100 Hz, position 151 is 2 × 44100 = 88200 plus 1 × 44100 / 75 = 588,
    // which gives 88788.
    const qint64 whole = position / unitsPerSecond * sampleRate;
    const qint64 scaled = position % unitsPerSecond * sampleRate;
    qint64 fraction = scaled / unitsPerSecond;
    const qint64 rest = scaled % unitsPerSecond * 2;
    // rest is twice the remainder, so comparing it with unitsPerSecond tells below, above or
    // exactly half. Halves go to the even neighbour: with 4 units and rate 2, position 1 (0.5)
    // gives 0 and position 3 (1.5) gives 2.
    if (rest > unitsPerSecond || (rest == unitsPerSecond && fraction % 2 != 0))
        ++fraction;
    return whole + fraction;
}
}

CueReading ReadCueSheetText(const QByteArray &bytes)
{
    // Checked before a child is started for the text.
    if (bytes.size() > LargestCueSheet)
        return tooLarge();
    return contained([&bytes] { return readText(bytes); });
}

CueReading ReadCueSheetFile(const QString &path)
{
    const auto cannot = [](const char *what, int error) {
        return CueReading{std::nullopt, QStringLiteral("the cue sheet cannot be %1: %2")
                                            .arg(QLatin1String(what), ReasonForError(error))};
    };
    const QByteArray name = QFile::encodeName(path);
    const CueReading notAFile = {std::nullopt, QStringLiteral("the cue sheet is not a plain file")};
    struct stat info{};
    // Looked at before opening: opening a device may act on it.
    if (::stat(name.constData(), &info) != 0) {
        // A missing file or a path through a non-directory is reported as not existing; any other
        // stat error in the system's words.
        if (errno == ENOENT || errno == ENOTDIR)
            return {std::nullopt, QStringLiteral("the cue sheet does not exist")};
        return cannot("opened", errno);
    }
    if (!S_ISREG(info.st_mode))
        return notAFile;
    if (info.st_size > LargestCueSheet)
        return tooLarge();
    // Opened only after the stat, and the type is checked again on the descriptor, since the path
    // may now name another file.
    const Descriptor file{::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (file.fd < 0)
        return cannot("opened", errno);
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode))
        return notAFile;
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(file.fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return cannot("read", errno);
        if (got == 0)
            break;
        bytes.append(buffer, got);
        // The size is checked after each 64 kB piece, so a file that grew since its stat still
        // stops soon after the limit.
        if (bytes.size() > LargestCueSheet)
            return tooLarge();
    }
    return ReadCueSheetText(bytes);
}

CueReading EmbeddedCueSheet(const QString &audioPath)
{
    // The whole of embeddedSheet, including its TagLib and libFLAC parsing, runs in the child.
    return contained([&audioPath] { return embeddedSheet(audioPath); });
}

QList<CueRange> CueTrackRanges(const CueSheet &sheet, int sampleRate)
{
    QList<CueRange> ranges;
    // Neither rate may be zero or negative; otherwise there are no ranges.
    if (sampleRate <= 0 || sheet.unitsPerSecond <= 0)
        return ranges;
    for (qsizetype i = 0; i < sheet.tracks.size(); ++i) {
        // Track 1 starts at sample 0 whatever its INDEX 01 says, so any audio before that belongs
        // to it. Each track ends where the next starts, and the last gets -1.
        const qint64 first = i == 0 ? 0 : samplesAt(sheet.tracks[i].start, sheet.unitsPerSecond, sampleRate);
        const qint64 end =
            i + 1 < sheet.tracks.size() ? samplesAt(sheet.tracks[i + 1].start, sheet.unitsPerSecond, sampleRate) : -1;
        ranges << CueRange{first, end};
    }
    return ranges;
}

QString CheckAgainstLength(const CueSheet &sheet, qint64 samples, int sampleRate)
{
    // With the length or either rate unknown there is nothing to check, and so no message.
    if (samples <= 0 || sampleRate <= 0 || sheet.unitsPerSecond <= 0)
        return {};
    // Track 1's INDEX 01 too, though its audio starts at sample 0.
    for (const CueTrack &track : sheet.tracks)
        if (const qint64 first = samplesAt(track.start, sheet.unitsPerSecond, sampleRate); first >= samples)
            return QStringLiteral("track %1 of the cue sheet starts at %2, past the end of the audio (%3)")
                .arg(track.number)
                .arg(ClockText(first / sampleRate), ClockText(samples / sampleRate));
    // Empty means every track starts inside the audio.
    return {};
}
