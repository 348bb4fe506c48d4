// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/run/Albums.h"

#include "core/system/Descriptor.h"
#include "core/files/FolderWalk.h"
#include "core/files/PathHelpers.h"
#include "core/media/TagPlaces.h"

#include <QFile>
#include <QtEndian>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Names on a sheet and on disk match whatever their case: a FILE line "ALBUM.WAV" names
// "album.wav".
bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The name a sheet's FILE line gives, without its folder (written with
// either slash).
QString namedFile(const CueSheet &sheet)
{
    // A sheet written on Windows names "C:\Rips\Album.wav"; once its backslashes are turned, only
    // "Album.wav" is left to match against the input's name.
    QString file = sheet.file;
    file.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return FileNameOfPath(file, QLatin1Char('/'));
}

// The tags one track of the sheet gives. A field the sheet leaves empty is not set at all, so only
// what the sheet fills goes over the image's own tags.
QHash<QString, QString> tagsOf(const CueSheet &sheet, const CueTrack &track)
{
    QHash<QString, QString> tags;
    // The composer is the first filled of the track's composer, the track's songwriter, the
    // sheet's composer and the sheet's songwriter. A gain "-6.20" is written "-6.20 dB", and peaks
    // stay as they stand.
    const auto set = [&tags](const char *name, const QString &value) {
        if (!value.isEmpty())
            tags.insert(QLatin1String(name), value);
    };
    set("ALBUM", sheet.title);
    set("ALBUMARTIST", sheet.performer);
    set("ARTIST", track.performer.isEmpty() ? sheet.performer : track.performer);
    set("TITLE", track.title);
    // A songwriter writes the song: players show it as its composer.
    set("COMPOSER", !track.composer.isEmpty() ? track.composer : !track.songwriter.isEmpty() ? track.songwriter
                                                            : !sheet.composer.isEmpty()    ? sheet.composer
                                                                                            : sheet.songwriter);
    set("ISRC", track.isrc);
    set("DATE", sheet.date);
    set("GENRE", sheet.genre);
    set("DISCID", sheet.discId);
    set("COMMENT", sheet.comment);
    set("REPLAYGAIN_ALBUM_GAIN", sheet.albumGain.isEmpty() ? QString() : sheet.albumGain + QStringLiteral(" dB"));
    set("REPLAYGAIN_ALBUM_PEAK", sheet.albumPeak);
    set("REPLAYGAIN_TRACK_GAIN", track.trackGain.isEmpty() ? QString() : track.trackGain + QStringLiteral(" dB"));
    set("REPLAYGAIN_TRACK_PEAK", track.trackPeak);
    // Always set, as the track's number over the sheet's count of tracks: the third of twelve is
    // "3/12".
    tags.insert(QStringLiteral("TRACKNUMBER"), QStringLiteral("%1/%2").arg(track.number).arg(sheet.tracks.size()));
    return tags;
}
}

AlbumFinder::AlbumFinder(std::function<AudioLength(const QString &)> lengthOf,
                         std::function<bool(const QString &)> knownWhole)
    : lengthOf_(std::move(lengthOf))
    , knownWhole_(std::move(knownWhole))
{
}

// Each sheet is read once per finder, failed readings too: the error is kept and given again to
// every input that looks at that sheet.
const CueReading &AlbumFinder::readSheet(const QString &path)
{
    auto known = readings_.constFind(path);
    if (known == readings_.constEnd())
        known = readings_.insert(path, ReadCueSheetFile(path));
    return *known;
}

QList<TrackCut> AlbumFinder::tracksOf(const CueSheet &sheet, const QString &input, QString &refusal)
{
    // A sheet of one track would cut nothing. The refusal stays empty, so the input is converted
    // whole without a warning.
    if (sheet.tracks.size() < 2)
        return {};
    const AudioLength length = lengthOf_ ? lengthOf_(input) : AudioLength{};
    // Checked only when both are known: 2400.5 seconds at 44100 Hz are 105862050 samples, and a
    // sheet whose tracks start past them is refused with CheckAgainstLength's reason.
    if (length.sampleRate > 0 && length.seconds > 0) {
        refusal = CheckAgainstLength(sheet, qRound64(length.seconds * length.sampleRate), length.sampleRate);
        if (!refusal.isEmpty())
            return {};
    }
    QList<TrackCut> tracks;
    for (qsizetype i = 0; i < sheet.tracks.size(); ++i) {
        TrackCut track;
        track.number = sheet.tracks[i].number;
        track.count = int(sheet.tracks.size());
        // Whether start and end count CD frames, as the sheet's own units do.
        track.inFrames = sheet.unitsPerSecond == CdFramesPerSecond;
        // The audio before track 1's INDEX 01 is its hidden part; a pregap
        // (INDEX 00) stays with the track before it.
        track.start = i == 0 ? 0 : sheet.tracks[i].start;
        // Each track ends where the next begins, and the last has no end (-1). With starts at 0,
        // 18000 and 36000 the tracks are 0–18000, 18000–36000 and 36000 on, and track 1 starts at
        // 0 whatever its INDEX 01 says.
        track.end = i + 1 < sheet.tracks.size() ? sheet.tracks[i + 1].start : -1;
        track.tags = tagsOf(sheet, sheet.tracks[i]);
        tracks << track;
    }
    return tracks;
}

AlbumLookup AlbumFinder::find(const QString &input)
{
    AlbumLookup found;
    const QString folder = FolderOfPath(input, QLatin1Char('/'));
    const QString name = FileNameOfPath(input, QLatin1Char('/'));
    // Each folder is listed once for all its inputs, and the listing holds full paths.
    auto listed = sheetsInFolder_.constFind(folder);
    if (listed == sheetsInFolder_.constEnd()) {
        QStringList sheets;
        for (const QString &sheet : ListFilesInFolder(folder, QStringLiteral("*.cue")))
            sheets << folder + sheet; // the folder ends with its "/"
        listed = sheetsInFolder_.insert(folder, sheets);
    }
    // The sheet that names it, else one of its own name whose file is not
    // there (or is this one by another ending).
    QString chosen;
    // Every .cue of the folder may be read here; the first in the listing that names the input
    // wins.
    for (const QString &sheet : *listed) {
        const CueReading &reading = readSheet(sheet);
        if (reading.sheet && sameName(namedFile(*reading.sheet), name)) {
            chosen = sheet;
            break;
        }
    }
    // For example, "Album.cue" names "Album.wav" and the input is "Album.flac": the stems match,
    // so the sheet is chosen. A sheet naming "Other.wav" is passed over only while Other.wav is in
    // the folder. An unreadable one with the input's stem is chosen, so that its error is given.
    if (chosen.isEmpty()) {
        const QString stem = StripExtension(name);
        for (const QString &sheet : *listed) {
            if (!sameName(StripExtension(FileNameOfPath(sheet, QLatin1Char('/'))), stem))
                continue;
            const CueReading &reading = readSheet(sheet);
            const QString named = reading.sheet ? namedFile(*reading.sheet) : QString();
            if (!named.isEmpty() && !sameName(StripExtension(named), stem)
                && QFile::exists(folder + named))
                continue; // another file's sheet
            chosen = sheet;
            break;
        }
    }
    if (!chosen.isEmpty()) {
        found.sheet = chosen;
        const CueReading &reading = readSheet(chosen);
        // The sheet was found but cannot be read, so there are no tracks. The input is converted
        // whole, with the reading's error as the refusal.
        if (!reading.sheet) {
            found.refusal = reading.error;
            return found;
        }
        found.tracks = tracksOf(*reading.sheet, input, found.refusal);
        return found;
    }
    // Reached only when no .cue was chosen. An input known to hold no sheet, or whose bytes show
    // none, is never given to the parser.
    if ((knownWhole_ && knownWhole_(input)) || !MayEmbedCueSheet(input))
        return found;
    const CueReading embedded = EmbeddedCueSheet(input);
    // Nothing is embedded and nothing failed, so the lookup stays empty, its sheet included, and
    // no warning follows.
    if (!embedded.sheet && embedded.error.isEmpty())
        return found;
    found.sheet = input;
    if (!embedded.sheet)
        found.refusal = embedded.error;
    else
        found.tracks = tracksOf(*embedded.sheet, input, found.refusal);
    return found;
}

bool MayEmbedCueSheet(const QString &path)
{
    // Only these embed one (EmbeddedCueSheet): no other input is opened.
    const QString ending = path.mid(path.lastIndexOf(QLatin1Char('.')) + 1).toLower();
    // The ending is lower-cased, so "Album.FLAC" counts. A path with no dot has its whole path
    // compared, and fails.
    if (ending != QLatin1String("flac") && ending != QLatin1String("wv") && ending != QLatin1String("ape"))
        return false;
    // O_NONBLOCK: opening a FIFO for reading does not wait for a writer.
    const Descriptor file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    const int descriptor = file.fd;
    struct stat info{};
    // A FIFO or a device named ".flac" holds no sheet to look for.
    if (descriptor < 0 || ::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    // Case does not matter: "CUESHEET=" and "Cuesheet" both count.
    const auto holds = [](QByteArray bytes, const char *key) { return bytes.toLower().contains(key); };
    bool may = false;
    // Anything that does not start with the FLAC marker, a .flac included, is looked at for an APE
    // tag instead.
    const qint64 start = BytesAt(descriptor, 0, 4) == "fLaC" ? 0 : -1;
    if (start == 0) {
        // Its metadata blocks: a CUESHEET one (5), or a comment (4) naming one.
        qint64 at = 4;
        // At most 1024 blocks, so a chain of bad lengths still ends. Each header is a last-block
        // bit, seven bits of type and a 24-bit big-endian length. The bytes 0x84 0x00 0x01 0x20
        // are the last block, a comment of 288 bytes, and the next header would lie 292 bytes on.
        for (int blocks = 0; blocks < 1024 && !may; ++blocks) {
            const QByteArray head = BytesAt(descriptor, at, 4);
            if (head.size() < 4)
                break;
            const int type = uchar(head[0]) & 0x7f;
            const qint64 length = qFromBigEndian<quint32>(head.constData()) & 0xffffff;
            may = type == 5 || (type == 4 && holds(BytesAt(descriptor, at + 4, length), "cuesheet="));
            at += 4 + length;
            if (uchar(head[0]) & 0x80)
                break;
        }
    } else {
        // An APE tag lies at the end (before an ID3v1 tag): its items are
        // few, and a sheet's is among the last 64 kB.
        const qint64 size = info.st_size;
        // The whole file is read when it is smaller than 64 kB. Both the APE marker and a
        // "cuesheet" item name must lie in that tail.
        const qint64 tail = std::min<qint64>(size, 64 * 1024);
        const QByteArray end = BytesAt(descriptor, size - tail, tail);
        may = end.contains("APETAGEX") && holds(end, "cuesheet");
    }
    return may;
}

QString TrackFileStem(const QString &albumStem, const TrackCut &track)
{
    // Numbers are padded to two digits: 3 is "03", while 12 and 105 stay as they are.
    QString stem = albumStem + QStringLiteral(" - %1").arg(track.number, 2, 10, QLatin1Char('0'));
    QString title = track.tags.value(QStringLiteral("TITLE")).trimmed();
    title.replace(QLatin1Char('/'), QLatin1Char('_'));
    // A title "A/B" of track 3 in "Album" gives "Album - 03 - A_B"; a title of spaces alone gives
    // "Album - 03".
    title.remove(QChar(0));
    return title.isEmpty() ? stem : stem + QStringLiteral(" - ") + title;
}
