// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/media/Tags.h"

#include "core/media/CoverFit.h"
#include "core/media/Mp4Boxes.h"
#include "core/media/Nesting.h"
#include "core/system/Contained.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4atom.h>
#include <taglib/mp4file.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/speexfile.h>
#include <taglib/tfilestream.h>
#include <taglib/tpropertymap.h>
#include <taglib/trueaudiofile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
using namespace TagLib;

const String freeFormPrefix("----:com.apple.iTunes:");

QString qs(const String &s)
{
    return QString::fromStdWString(s.toWString());
}

String ts(const QString &s)
{
    return String(s.toStdWString());
}

// The file's type from the ending the user sees; when that says nothing
// (or lies), from what the file holds.
FileRef openInput(const QString &inputName, IOStream *stream)
{
    const QString ending = QFileInfo(inputName).suffix().toLower();
    ID3v2::FrameFactory *frames = ID3v2::FrameFactory::instance();
    File *file = nullptr;
    if (ending == QLatin1String("mp3") || ending == QLatin1String("mp2"))
        file = new MPEG::File(stream, frames, false);
    else if (ending == QLatin1String("flac"))
        file = new FLAC::File(stream, frames, false);
    else if (ending == QLatin1String("opus"))
        file = new Ogg::Opus::File(stream, false);
    else if (ending == QLatin1String("m4a") || ending == QLatin1String("mp4") || ending == QLatin1String("m4b"))
        file = new MP4::File(stream, false);
    else if (ending == QLatin1String("wv"))
        file = new WavPack::File(stream, false);
    else if (ending == QLatin1String("wav"))
        file = new RIFF::WAV::File(stream, false);
    else if (ending == QLatin1String("aif") || ending == QLatin1String("aiff") || ending == QLatin1String("aifc"))
        file = new RIFF::AIFF::File(stream, false);
    else if (ending == QLatin1String("ape"))
        file = new APE::File(stream, false);
    else if (ending == QLatin1String("wma") || ending == QLatin1String("asf"))
        file = new ASF::File(stream, false);
    else if (ending == QLatin1String("mpc"))
        file = new MPC::File(stream, false);
    else if (ending == QLatin1String("tta"))
        file = new TrueAudio::File(stream, false);
    else if (ending == QLatin1String("spx"))
        file = new Ogg::Speex::File(stream, false);
    if (file && file->isValid())
        return FileRef(file);
    delete file;
    stream->clear();
    stream->seek(0);
    return FileRef(stream, false);
}

// Free-form names as the common taggers write them.
String freeFormName(const String &key)
{
    static const std::pair<const char *, const char *> names[] = {
        {"ITUNNORM", "iTunNORM"},
        {"ACOUSTID_ID", "Acoustid Id"},
        {"ACOUSTID_FINGERPRINT", "Acoustid Fingerprint"},
        {"MUSICBRAINZ_DISCID", "MusicBrainz Disc Id"},
        {"MUSICBRAINZ_TRMID", "MusicBrainz TRM Id"},
        {"MUSICIP_PUID", "MusicIP PUID"},
    };
    for (const auto &[from, to] : names)
        if (key == from)
            return to;
    if (key.startsWith("REPLAYGAIN_"))
        return ts(qs(key).toLower());
    // The atom's name is split at colons.
    return ts(qs(key).replace(QLatin1Char(':'), QLatin1Char(' ')));
}

// The input's fields under the names MP4 knows them by: totals joined to
// their numbers, the fields each format spells its own way under one name.
PropertyMap resultProperties(PropertyMap in)
{
    PropertyMap out;
    const auto take = [&in](const char *key) {
        StringList values = in[key];
        in.erase(key);
        return values;
    };
    const auto first = [&out, &in, &take](const char *key, std::initializer_list<const char *> aliases) {
        StringList values = take(key);
        for (const char *alias : aliases) {
            StringList more = take(alias);
            if (values.isEmpty())
                values = more;
        }
        if (!values.isEmpty())
            out.insert(key, values);
    };
    first("LYRICS", {"UNSYNCEDLYRICS", "UNSYNCED LYRICS"});
    first("LABEL", {"ORGANIZATION", "PUBLISHER"});
    first("ALBUMARTIST", {"ALBUM ARTIST"});
    first("DATE", {"YEAR"});
    first("COMMENT", {"DESCRIPTION"});
    first("GROUPING", {"CONTENTGROUP"});
    for (const auto &[number, totals] : {std::pair{"TRACKNUMBER", std::pair{"TRACKTOTAL", "TOTALTRACKS"}},
                                         std::pair{"DISCNUMBER", std::pair{"DISCTOTAL", "TOTALDISCS"}}}) {
        StringList numbers = take(number);
        StringList total = take(totals.first);
        if (StringList other = take(totals.second); total.isEmpty())
            total = other;
        if (numbers.isEmpty() && total.isEmpty())
            continue;
        String value = numbers.isEmpty() ? String("0") : numbers.front();
        if (!total.isEmpty() && value.find("/") < 0)
            value += "/" + total.front();
        out.insert(number, value);
    }
    for (const auto &[key, values] : in) {
        // The result's own gapless note and chapters replace the input's;
        // pictures go as covers.
        static const QRegularExpression left(
            QStringLiteral("^(ITUNSMPB|COMMENT:ITUNSMPB|CHAPTER\\d+(NAME|URL)?|COVERART|COVERARTMIME|METADATA_BLOCK_PICTURE)$"));
        const QString name = qs(key);
        if (values.isEmpty() || left.match(name).hasMatch())
            continue;
        if (name.startsWith(QLatin1String("LYRICS:"))) {
            if (!out.contains("LYRICS"))
                out.insert("LYRICS", values);
            continue;
        }
        // An ID3 comment with a description is a field of its own.
        out.insert(name.startsWith(QLatin1String("COMMENT:")) ? ts(name.mid(8)) : key, values);
    }
    return out;
}

// The input's fields replace all the encoder copied, but for the encoder's
// own name; where TagLib reads none (AIFF's text chunks, CAF), the encoder's
// copy stands.
void carryFields(File &input, MP4::Tag &result)
{
    const auto clear = [&result] {
        const MP4::ItemMap copied = result.itemMap();
        for (const auto &[key, item] : copied)
            if (key != "\251too")
                result.removeItem(key);
    };
    if (auto *mp4 = dynamic_cast<MP4::File *>(&input); mp4 && mp4->tag()) {
        if (mp4->tag()->isEmpty() && mp4->tag()->itemMap().isEmpty())
            return;
        clear();
        for (const auto &[key, item] : mp4->tag()->itemMap())
            if (key != "covr" && key != freeFormPrefix + "iTunSMPB" && key != SourceRecordKey)
                result.setItem(key, item);
        return;
    }
    PropertyMap wanted = resultProperties(input.properties());
    if (wanted.isEmpty())
        return;
    clear();
    for (const auto &[key, values] : result.properties())
        if (!wanted.contains(key))
            wanted.insert(key, values);
    const PropertyMap ignored = result.setProperties(wanted);
    for (const auto &[key, values] : ignored)
        result.setItem(freeFormPrefix + freeFormName(key), values);
}

// The picture's kind by its first bytes, whatever its tag claims.
MP4::CoverArt::Format pictureFormat(const QByteArray &data)
{
    if (data.startsWith("\xFF\xD8\xFF"))
        return MP4::CoverArt::JPEG;
    if (data.startsWith("\x89PNG\r\n\x1A\n"))
        return MP4::CoverArt::PNG;
    return MP4::CoverArt::Unknown;
}

struct Picture {
    bool front;
    QByteArray data;
};

// The input's pictures a result can carry, and the largest one too large to.
struct Pictures {
    qint64 largest = LargestCover;
    QList<Picture> kept;
    qint64 largestLeftOut = 0;

    // A picture too large is not even copied.
    void add(bool front, const ByteVector &data)
    {
        const QByteArray head = QByteArray::fromRawData(data.data(), int(std::min(data.size(), 8U)));
        if (pictureFormat(head) == MP4::CoverArt::Unknown)
            return;
        if (qint64(data.size()) > largest)
            largestLeftOut = std::max(largestLeftOut, qint64(data.size()));
        else
            kept.append({front, QByteArray(data.data(), int(data.size()))});
    }
};

void addId3Pictures(ID3v2::Tag *tag, Pictures &pictures)
{
    if (!tag)
        return;
    for (ID3v2::Frame *frame : tag->frameListMap()["APIC"])
        if (auto *picture = dynamic_cast<ID3v2::AttachedPictureFrame *>(frame))
            pictures.add(picture->type() == ID3v2::AttachedPictureFrame::FrontCover, picture->picture());
}

void addFlacPictures(const List<FLAC::Picture *> &list, Pictures &pictures)
{
    for (FLAC::Picture *picture : list)
        pictures.add(picture->type() == FLAC::Picture::FrontCover, picture->data());
}

void addApePictures(APE::Tag *tag, Pictures &pictures)
{
    if (!tag)
        return;
    // "Cover Art (Front)" and its kin: a file name, a zero byte, the picture.
    for (const auto &[key, item] : tag->itemListMap()) {
        if (!key.startsWith("COVER ART") || item.type() != APE::Item::Binary)
            continue;
        const ByteVector data = item.binaryData();
        const int end = data.find(ByteVector(1, '\0'));
        if (end >= 0)
            pictures.add(key == "COVER ART (FRONT)", data.mid(end + 1));
    }
}

// A tagger that adds a tag in front of an MP3's old one leaves the old one's
// cover in the second; TagLib reads the first tag's frames only, and counts
// the tags that follow it as its padding. Those tags are read too, each where
// the one before it ends, a few at most.
void addFollowingId3Pictures(MPEG::File &file, Pictures &pictures)
{
    if (!file.ID3v2Tag())
        return;
    long offset = 0;
    for (int tag = 0; tag < 5; ++tag) {
        file.seek(offset);
        const ByteVector head = file.readBlock(ID3v2::Header::size());
        if (head.size() < ID3v2::Header::size() || !head.startsWith(ID3v2::Header::fileIdentifier()))
            return;
        const ID3v2::Header header(head);
        if (tag > 0) {
            ID3v2::Tag following(&file, offset);
            addId3Pictures(&following, pictures);
        }
        if (header.completeTagSize() <= ID3v2::Header::size())
            return;
        offset += long(header.completeTagSize());
    }
}

Pictures picturesOf(File *file, qint64 largest)
{
    Pictures pictures{largest};
    if (auto *mpeg = dynamic_cast<MPEG::File *>(file)) {
        addId3Pictures(mpeg->ID3v2Tag(), pictures);
        addFollowingId3Pictures(*mpeg, pictures);
        addApePictures(mpeg->APETag(), pictures);
    } else if (auto *flac = dynamic_cast<FLAC::File *>(file)) {
        addFlacPictures(flac->pictureList(), pictures);
        if (flac->xiphComment())
            addFlacPictures(flac->xiphComment()->pictureList(), pictures);
        addId3Pictures(flac->ID3v2Tag(), pictures);
    } else if (auto *ogg = dynamic_cast<Ogg::File *>(file)) {
        if (auto *comment = dynamic_cast<Ogg::XiphComment *>(ogg->tag()))
            addFlacPictures(comment->pictureList(), pictures);
    } else if (auto *mp4 = dynamic_cast<MP4::File *>(file)) {
        if (mp4->tag())
            for (const MP4::CoverArt &cover : mp4->tag()->item("covr").toCoverArtList())
                pictures.add(true, cover.data());
    } else if (auto *wav = dynamic_cast<RIFF::WAV::File *>(file)) {
        addId3Pictures(wav->ID3v2Tag(), pictures);
    } else if (auto *aiff = dynamic_cast<RIFF::AIFF::File *>(file)) {
        addId3Pictures(aiff->tag(), pictures);
    } else if (auto *wavPack = dynamic_cast<WavPack::File *>(file)) {
        addApePictures(wavPack->APETag(), pictures);
    } else if (auto *ape = dynamic_cast<APE::File *>(file)) {
        addApePictures(ape->APETag(), pictures);
    } else if (auto *mpc = dynamic_cast<MPC::File *>(file)) {
        addApePictures(mpc->APETag(), pictures);
    } else if (auto *tta = dynamic_cast<TrueAudio::File *>(file)) {
        addId3Pictures(tta->ID3v2Tag(), pictures);
    } else if (auto *asf = dynamic_cast<ASF::File *>(file)) {
        if (asf->tag())
            for (const ASF::Attribute &attribute : asf->tag()->attribute("WM/Picture")) {
                const ASF::Picture picture = attribute.toPicture();
                if (picture.isValid())
                    pictures.add(picture.type() == ASF::Picture::FrontCover, picture.picture());
            }
    }
    return pictures;
}

// The folder's own picture of the album, for inputs without one. One
// larger than largest is not read.
QByteArray folderPicture(const QString &inputName, qint64 largest, qint64 &largestLeftOut)
{
    const QDir folder = QFileInfo(inputName).absoluteDir();
    const QFileInfoList candidates = folder.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const char *stem : {"cover", "folder", "front"})
        for (const QFileInfo &candidate : candidates) {
            const QString suffix = candidate.suffix().toLower();
            if (candidate.completeBaseName().compare(QLatin1String(stem), Qt::CaseInsensitive) != 0
                || (suffix != QLatin1String("jpg") && suffix != QLatin1String("jpeg") && suffix != QLatin1String("png"))
                || !candidate.isFile())
                continue;
            QFile file(candidate.filePath());
            if (!file.open(QIODevice::ReadOnly) || pictureFormat(file.peek(8)) == MP4::CoverArt::Unknown)
                continue;
            if (file.size() > largest) {
                largestLeftOut = std::max(largestLeftOut, file.size());
                continue;
            }
            if (const QByteArray data = file.read(largest); pictureFormat(data) != MP4::CoverArt::Unknown)
                return data;
        }
    return {};
}

// The input's pictures that a result can carry (JPEG or PNG, as stored),
// the front cover first; else the first readable one of the folder's
// cover, folder or front picture. With a cover size, the first alone,
// fitted to it (FitCover); none when that cannot be read: a device would
// show it as nothing, and the original may be the very picture too large
// for it. largestLeftOut: the largest one too large to carry, 0 when none.
QList<QByteArray> coversOf(File *input, const QString &inputName, const ResultFit &fit, qint64 &largestLeftOut)
{
    const qint64 largest = LargestCoverFor(fit);
    Pictures pictures = input ? picturesOf(input, largest) : Pictures{largest};
    std::stable_sort(pictures.kept.begin(), pictures.kept.end(),
                     [](const Picture &a, const Picture &b) { return a.front && !b.front; });
    largestLeftOut = pictures.largestLeftOut;
    QList<QByteArray> covers;
    for (const Picture &picture : std::as_const(pictures.kept))
        if (!covers.contains(picture.data))
            covers.append(picture.data);
    if (covers.isEmpty())
        if (QByteArray picture = folderPicture(inputName, largest, largestLeftOut); !picture.isEmpty())
            covers.append(picture);
    if (fit.coverSize <= 0 || covers.isEmpty())
        return covers;
    if (const std::optional<QByteArray> fitted = FitCover(covers.first(), fit.coverSize))
        return {*fitted};
    return {};
}

// The fields read lie in a box's first bytes.
Mp4Box read(File &file, MP4::Atom *box)
{
    return ReadMp4Box(file, box, 4096);
}

// What the result's audio track and its edit list say. The edit list counts
// in the movie's timescale, which equals the track's when the encoder was
// given the input's rate: then it says which samples are the input's.
struct AudioTiming {
    bool known = false;
    quint64 scale = 0;       // samples a second
    quint64 movieLength = 0; // the whole movie, chapters included
    quint64 edited = 0;      // the audio track's edits, empty ones included
    quint64 samples = 0;     // the input's samples
    quint64 priming = 0;
    quint64 trackLength = 0; // every frame's samples
};

AudioTiming audioTiming(MP4::File &result)
{
    MP4::Atoms atoms(&result);
    MP4::Atom *movie = atoms.find("moov");
    if (!movie)
        return {};
    const Mp4Box mvhd = read(result, movie->find("mvhd"));
    for (MP4::Atom *track : movie->findall("trak")) {
        if (!track->find("mdia", "minf", "smhd"))
            continue;
        const Mp4Box mdhd = read(result, track->find("mdia", "mdhd"));
        const Mp4Box edts = read(result, track->find("edts"));
        const Mp4Box stsz = read(result, track->find("mdia", "minf", "stbl", "stsz"));
        if (!mvhd.ok() || !mdhd.ok() || !stsz.ok() || edts.data.size() < 24 || edts.data.mid(12, 4) != "elst")
            return {};
        AudioTiming timing;
        const bool wideMovie = mvhd.version() == 1, wideTrack = mdhd.version() == 1;
        timing.scale = mvhd.at(wideMovie ? 28 : 20, false);
        timing.movieLength = mvhd.at(wideMovie ? 32 : 24, wideMovie);
        const quint64 trackScale = mdhd.at(wideTrack ? 28 : 20, false);
        // Every AAC frame holds 1024 samples; the last is filled up.
        timing.trackLength = stsz.at(16, false) * 1024;
        if (timing.scale == 0 || timing.scale != trackScale)
            return {};
        // The elst box inside: its header, then version, flags and count.
        Mp4Box elst{edts.data.mid(8)};
        const bool wide = elst.version() == 1;
        const quint64 entries = elst.at(12, false);
        const uint entrySize = wide ? 20 : 12;
        qint64 priming = -1;
        for (quint64 i = 0; i < entries && i < 16; ++i) {
            const uint at = 16 + uint(i) * entrySize;
            if (at + entrySize > elst.data.size())
                return {};
            const qint64 mediaTime = wide ? qint64(elst.at(at + 8, true)) : qint32(elst.at(at + 4, false));
            const quint64 length = elst.at(at, wide);
            timing.edited += length;
            if (mediaTime < 0)
                continue; // an empty edit: silence before the audio
            if (priming < 0)
                priming = mediaTime;
            timing.samples += length;
        }
        if (priming < 0 || timing.samples == 0 || quint64(priming) + timing.samples > timing.trackLength)
            return {};
        timing.priming = quint64(priming);
        timing.known = true;
        return timing;
    }
    return {};
}

// What `read` finds in a finished result, opened without changing it; T()
// when it is no MP4 file that can be read.
template <typename T>
T readResult(const QString &resultPath, const std::function<T(MP4::File &)> &read)
{
    try {
        const QByteArray file = QFile::encodeName(resultPath);
        FileStream stream(file.constData(), true);
        if (!stream.isOpen())
            return {};
        MP4::File result(&stream, false);
        return result.isValid() ? read(result) : T();
    } catch (const std::exception &) {
        return {};
    }
}

// A finished result's timing, read without changing it.
AudioTiming timingOf(const QString &resultPath)
{
    return readResult<AudioTiming>(resultPath, [](MP4::File &result) { return audioTiming(result); });
}

String gaplessNote(const AudioTiming &timing)
{
    if (!timing.known)
        return {};
    return ts(GaplessNote(quint32(timing.priming), quint32(timing.trackLength - timing.priming - timing.samples),
                          timing.samples));
}

// An input TagLib would follow into the depths is read for no tags.
bool nestedTooDeep(const QByteArray &file)
{
    const int descriptor = ::open(file.constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false; // then TagLib cannot open it either
    const bool deep = Id3NestedTooDeep(descriptor) || Mp4NestedTooDeep(descriptor);
    ::close(descriptor);
    return deep;
}

void setRecord(MP4::Tag &tag, const SourceRecord &record)
{
    StringList values;
    for (const QString &field : SourceRecordFields(record))
        values.append(ts(field));
    tag.setItem(SourceRecordKey, values);
}
}

namespace {
// Changes a result's tags in place and saves them; false when it is no MP4
// file that can be written, or when `edit` says so.
bool editResultTags(const QString &resultPath, const std::function<bool(MP4::Tag &)> &edit)
{
    try {
        const QByteArray file = QFile::encodeName(resultPath);
        FileStream stream(file.constData(), false);
        if (!stream.isOpen() || stream.readOnly())
            return false;
        MP4::File result(&stream, false);
        return result.isValid() && result.tag() && edit(*result.tag()) && result.save();
    } catch (const std::exception &) {
        return false;
    }
}
}

bool WriteSourceRecord(const QString &resultPath, const SourceRecord &record)
{
    return editResultTags(resultPath, [&record](MP4::Tag &tag) {
        setRecord(tag, record);
        return true;
    });
}

QString AudioEndIfOutlasted(const QString &resultPath)
{
    const AudioTiming timing = timingOf(resultPath);
    if (!timing.known || timing.movieLength <= timing.edited)
        return {};
    // In whole microseconds, rounded up: not one sample is cut, and
    // chapters counted in the same samples end on the last.
    const quint64 us = (timing.edited * 1000000 + timing.scale - 1) / timing.scale;
    return QStringLiteral("%1.%2").arg(us / 1000000).arg(us % 1000000, 6, 10, QLatin1Char('0'));
}

std::optional<quint64> KeptSamples(const QString &resultPath)
{
    const AudioTiming timing = timingOf(resultPath);
    if (!timing.known)
        return {};
    return timing.samples;
}

int UncountedTrackRate(const QString &resultPath)
{
    try {
        const QByteArray file = QFile::encodeName(resultPath);
        FileStream stream(file.constData(), true);
        if (!stream.isOpen())
            return 0;
        MP4::File result(&stream, false);
        MP4::Atoms atoms(&result);
        MP4::Atom *movie = atoms.find("moov");
        if (!result.isValid() || !movie)
            return 0;
        const Mp4Box mvhd = read(result, movie->find("mvhd"));
        for (MP4::Atom *track : movie->findall("trak")) {
            if (!track->find("mdia", "minf", "smhd"))
                continue;
            const Mp4Box mdhd = read(result, track->find("mdia", "mdhd"));
            if (!mvhd.ok() || !mdhd.ok())
                return 0;
            const quint64 movieScale = mvhd.at(mvhd.version() == 1 ? 28 : 20);
            const quint64 trackScale = mdhd.at(mdhd.version() == 1 ? 28 : 20);
            return trackScale != movieScale && trackScale <= 384000 ? int(trackScale) : 0;
        }
        return 0;
    } catch (const std::exception &) {
        return 0;
    }
}

std::optional<double> KeptSeconds(const QString &resultPath)
{
    const AudioTiming timing = timingOf(resultPath);
    if (!timing.known)
        return {};
    return double(timing.samples) / double(timing.scale);
}

QString GaplessNote(quint32 priming, quint32 padding, quint64 samples)
{
    QString note = QStringLiteral(" 00000000 %1 %2 %3")
                       .arg(priming, 8, 16, QLatin1Char('0'))
                       .arg(padding, 8, 16, QLatin1Char('0'))
                       .arg(samples, 16, 16, QLatin1Char('0'))
                       .toUpper();
    for (int i = 0; i < 8; ++i)
        note += QStringLiteral(" 00000000");
    return note;
}

namespace {
// Whether an item is a loudness tag, in any spelling a tagger chose.
bool isLoudnessItem(const String &key)
{
    if (!key.startsWith(freeFormPrefix))
        return false;
    const QString name = qs(key.substr(freeFormPrefix.size())).toUpper();
    return name.startsWith(QLatin1String("REPLAYGAIN_")) || name == QString::fromLatin1(SoundCheckName).toUpper();
}

MP4::ItemMap loudnessItems(const MP4::Tag &tag)
{
    MP4::ItemMap items;
    for (const auto &[key, item] : tag.itemMap())
        if (isLoudnessItem(key))
            items.insert(key, item);
    return items;
}

void setFreeForm(MP4::Tag &tag, const char *name, const QString &value)
{
    tag.setItem(freeFormPrefix + name, StringList(ts(value)));
}

// The fit's loudness tags in place of any the result holds; `kept` where
// nothing was measured.
void setLoudness(MP4::Tag &tag, const ResultLoudness &loudness, const MP4::ItemMap &kept)
{
    for (const auto &[key, item] : loudnessItems(tag))
        tag.removeItem(key);
    if (!loudness.track && !loudness.album)
        for (const auto &[key, item] : kept)
            tag.setItem(key, item);
    if (loudness.track && loudness.track->usable()) {
        setFreeForm(tag, TrackGainName, ReplayGainText(loudness.track->gain));
        setFreeForm(tag, TrackPeakName, PeakText(loudness.track->peak));
        setFreeForm(tag, SoundCheckName, SoundCheckNote(*loudness.track));
    }
    if (loudness.album && loudness.album->usable()) {
        setFreeForm(tag, AlbumGainName, ReplayGainText(loudness.album->gain));
        setFreeForm(tag, AlbumPeakName, PeakText(loudness.album->peak));
    }
}

// A track's tags from its cue sheet over those the image gave it, which
// name the album as a whole: its cue sheet and its chapters' lengths.
void setTrackTags(MP4::Tag &result, const QHash<QString, QString> &trackTags)
{
    PropertyMap properties = result.properties();
    for (const char *albumOnly : {"CUESHEET", "CUE_SHEET", "TRACKTOTAL", "TOTALTRACKS"})
        properties.erase(albumOnly);
    for (auto tag = trackTags.constBegin(); tag != trackTags.constEnd(); ++tag) {
        if (tag.value().isEmpty())
            properties.erase(ts(tag.key()));
        else
            properties.replace(ts(tag.key()), StringList(ts(tag.value())));
    }
    const PropertyMap ignored = result.setProperties(properties);
    for (const auto &[key, values] : ignored)
        result.setItem(freeFormPrefix + freeFormName(key), values);
}

qint64 carryTags(const QString &inputName, const QString &inputPath, const QString &resultPath, SourceRecord record,
                 bool replaceAll, const ResultFit &fit, const ResultLoudness &loudness,
                 const QHash<QString, QString> &trackTags)
{
    qint64 largestLeftOut = 0;
    try {
        const QByteArray inputFile = QFile::encodeName(inputPath);
        const QByteArray resultFile = QFile::encodeName(resultPath);
        FileStream resultStream(resultFile.constData(), false);
        if (!resultStream.isOpen() || resultStream.readOnly())
            return 0;
        MP4::File result(&resultStream, false);
        if (!result.isValid() || !result.tag())
            return 0;
        const AudioTiming timing = audioTiming(result);
        const String gapless = gaplessNote(timing);
        const MP4::ItemMap measuredBefore = replaceAll ? loudnessItems(*result.tag()) : MP4::ItemMap{};
        if (replaceAll) {
            const MP4::ItemMap items = result.tag()->itemMap();
            for (const auto &[key, item] : items)
                if (key != "\251too")
                    result.tag()->removeItem(key);
        }

        FileStream inputStream(inputFile.constData(), true);
        FileRef input;
        if (inputStream.isOpen() && !nestedTooDeep(inputFile))
            input = openInput(inputName, &inputStream);
        if (input.file() && input.file()->isValid())
            carryFields(*input.file(), *result.tag());
        if (!trackTags.isEmpty())
            setTrackTags(*result.tag(), trackTags);
        MP4::CoverArtList covers;
        for (const QByteArray &cover : coversOf(input.file(), inputName, fit, largestLeftOut))
            covers.append(MP4::CoverArt(pictureFormat(cover), ByteVector(cover.constData(), uint(cover.size()))));
        if (covers.isEmpty())
            result.tag()->removeItem("covr");
        else
            result.tag()->setItem("covr", covers);
        if (!gapless.isEmpty())
            result.tag()->setItem(freeFormPrefix + "iTunSMPB", StringList(gapless));
        if (fit.loudness)
            setLoudness(*result.tag(), loudness, measuredBefore);
        if (record.isValid()) {
            record.samples = timing.known ? timing.samples : 0;
            setRecord(*result.tag(), record);
        }
        result.save();
    } catch (const std::exception &) {
        // Tags are worth less than the audio: a result without them still
        // stands, and the check that follows judges the file.
    }
    return largestLeftOut;
}
}

qint64 CarryTags(const QString &inputName, const QString &inputPath, const QString &resultPath, SourceRecord record,
                 const ResultFit &fit, const ResultLoudness &loudness, const QHash<QString, QString> &trackTags)
{
    return carryTags(inputName, inputPath, resultPath, std::move(record), false, fit, loudness, trackTags);
}

qint64 RetagResult(const QString &inputName, const QString &inputPath, const QString &resultPath, SourceRecord record,
                   const ResultFit &fit, const ResultLoudness &loudness, const QHash<QString, QString> &trackTags)
{
    return carryTags(inputName, inputPath, resultPath, std::move(record), true, fit, loudness, trackTags);
}

bool WriteAlbumLoudness(const QString &resultPath, const LoudnessFigures &album)
{
    return album.usable() && editResultTags(resultPath, [&album](MP4::Tag &tag) {
        for (const auto &[key, item] : loudnessItems(tag))
            if (qs(key).toUpper().contains(QLatin1String("REPLAYGAIN_ALBUM_")))
                tag.removeItem(key);
        setFreeForm(tag, AlbumGainName, ReplayGainText(album.gain));
        setFreeForm(tag, AlbumPeakName, PeakText(album.peak));
        return true;
    });
}

AlbumName AlbumOfResult(const QString &resultPath)
{
    return readResult<AlbumName>(resultPath, [](MP4::File &result) -> AlbumName {
        if (!result.tag())
            return {};
        const auto text = [&result](const char *key) {
            const StringList values = result.tag()->item(key).toStringList();
            return values.isEmpty() ? QString() : qs(values.front());
        };
        return {text("\251alb"), text("aART")};
    });
}

namespace {
bool keepOnlyChapters(TagLib::Ogg::XiphComment *comments)
{
    if (!comments)
        return false;
    const TagLib::Ogg::FieldListMap fields = comments->fieldListMap();
    for (auto field = fields.begin(); field != fields.end(); ++field)
        if (!field->first.upper().startsWith("CHAPTER"))
            comments->removeFields(field->first);
    return true;
}
}

bool KeepOnlyOggChapters(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    {
        TagLib::Ogg::Vorbis::File vorbis(name.constData(), false);
        if (vorbis.isValid())
            return keepOnlyChapters(vorbis.tag()) && vorbis.save();
    }
    TagLib::Ogg::Opus::File opus(name.constData(), false);
    return opus.isValid() && keepOnlyChapters(opus.tag()) && opus.save();
}

namespace {
NameTags nameTagsOf(const QString &input)
{
    NameTags tags;
    struct stat info{};
    // A FIFO would keep the reader waiting.
    if (::stat(QFile::encodeName(input).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return tags;
    const QByteArray name = QFile::encodeName(input);
    FileStream stream(name.constData(), true);
    if (!stream.isOpen() || nestedTooDeep(name))
        return tags;
    const FileRef file = openInput(input, &stream);
    if (!file.file() || !file.file()->isValid())
        return tags;
    static const char *const wanted[] = {"ARTIST", "ALBUMARTIST", "ALBUM", "TITLE", "TRACKNUMBER",
                                         "DISCNUMBER", "DATE", "GENRE", "COMPOSER"};
    const PropertyMap properties = file.file()->properties();
    for (const char *key : wanted) {
        const auto found = properties.find(key);
        if (found != properties.end() && !found->second.isEmpty())
            tags.insert(QLatin1String(key), qs(found->second.front()));
    }
    return tags;
}

ContainedResult readContained(const QStringList &inputs)
{
    return RunContained([&inputs] {
        QList<NameTags> read;
        for (const QString &input : inputs) {
            try {
                read << nameTagsOf(input);
            } catch (const std::exception &) {
                read << NameTags();
            }
        }
        QByteArray answer;
        QDataStream out(&answer, QIODevice::WriteOnly);
        out << read;
        return answer;
    });
}
}

QList<NameTags> ReadNameTags(const QStringList &inputs, const std::function<bool()> &stopped)
{
    // One child for many files: a child for each would cost more than the reading.
    constexpr qsizetype together = 64;
    QList<NameTags> all;
    all.reserve(inputs.size());
    for (qsizetype first = 0; first < inputs.size(); first += together) {
        const QStringList some = inputs.mid(first, together);
        if (stopped && stopped()) {
            all.resize(inputs.size());
            break;
        }
        ContainedResult result = readContained(some);
        QList<NameTags> read;
        if (result.answered()) {
            QDataStream in(result.answer);
            in >> read;
        } else if (result.end != ContainedEnd::Interrupted) {
            // One of them stopped the child: each alone, so only that one goes without.
            for (const QString &input : some) {
                result = readContained({input});
                NameTags tags;
                if (result.answered()) {
                    QDataStream in(result.answer);
                    QList<NameTags> one;
                    in >> one;
                    tags = one.value(0);
                }
                read << tags;
            }
        }
        read.resize(some.size());
        all << read;
    }
    return all;
}
