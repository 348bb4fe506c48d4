// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/media/ResultCache.h"

#include "core/files/PathHelpers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QtEndian>

#include <algorithm>

#include <sys/stat.h>
#include <time.h>

namespace {
// Changed whenever what a file holds changes: an older one is not read.
constexpr quint32 storeVersion = 8;
// Written first in each store and compared on load, together with storeVersion and the folder,
// before any entry is read.
constexpr char storeMagic[] = "tunemill results";

// Numbers little-endian, texts in UTF-8 after their length: read back with
// a copy or two, where a stream's texts cost a call per character pair.
class StoreWriter {
public:
    explicit StoreWriter(QByteArray &bytes)
        : bytes_(bytes)
    {
    }
    void number(quint64 value)
    {
        const quint64 little = qToLittleEndian(value);
        bytes_.append(reinterpret_cast<const char *>(&little), sizeof little);
    }
    void flag(bool value) { bytes_.append(value ? '\1' : '\0'); }
    void text(const QString &value)
    {
        const QByteArray utf8 = value.toUtf8();
        const quint32 little = qToLittleEndian(quint32(utf8.size()));
        bytes_.append(reinterpret_cast<const char *>(&little), sizeof little);
        bytes_ += utf8;
    }

private:
    QByteArray &bytes_;
};

// The last of some texts read: the same bytes again are the same text.
struct Recent {
    // A view into the loaded store's bytes, so it is valid only while that buffer lives, as it
    // does throughout load.
    QByteArrayView bytes;
    QString text;
};

class StoreReader {
public:
    explicit StoreReader(QByteArrayView bytes)
        : at_(bytes.data())
        , end_(bytes.data() + bytes.size())
    {
    }
    bool ok() const { return ok_; }
    bool atEnd() const { return at_ == end_; }
    // Reads 0 once the bytes run out; the failure sticks in ok_, so the caller checks ok() once
    // after a group of reads.
    quint64 number()
    {
        if (!take(sizeof(quint64)))
            return 0;
        return qFromLittleEndian<quint64>(at_ - sizeof(quint64));
    }
    bool flag()
    {
        if (!take(1))
            return false;
        return at_[-1] != '\0';
    }
    QString text()
    {
        const QByteArrayView bytes = textBytes();
        return ok_ ? QString::fromUtf8(bytes) : QString();
    }
    // The same, the text made once for a run of the same bytes.
    QString text(Recent &recent)
    {
        const QByteArrayView bytes = textBytes();
        // A null text marks that nothing was read yet; equal bytes after that hand back the text
        // already made instead of decoding again.
        if (ok_ && (recent.text.isNull() || bytes != recent.bytes)) {
            recent.bytes = bytes;
            recent.text = QString::fromUtf8(bytes);
        }
        return ok_ ? recent.text : QString();
    }

private:
    QByteArrayView textBytes()
    {
        if (!take(sizeof(quint32)))
            return {};
        const quint32 size = qFromLittleEndian<quint32>(at_ - sizeof(quint32));
        if (!take(qsizetype(size)))
            return {};
        return QByteArrayView(at_ - size, qsizetype(size));
    }

    // Once one take fails, every later one fails too, so a cut-short store reads as failed rather
    // than as misaligned fields.
    bool take(qsizetype size)
    {
        ok_ = ok_ && size <= end_ - at_;
        if (ok_)
            at_ += size;
        return ok_;
    }
    const char *at_;
    const char *end_;
    bool ok_ = true;
};

// Only texts UTF-8 carries as they are: any other comes back changed.
bool storable(const SourceRecord &record)
{
    // A text holding unpaired surrogates would not survive the trip through UTF-8, so its whole
    // record is left out of the store.
    for (const QString *text :
         {&record.name, &record.place, &record.rate, &record.content, &record.audio, &record.part, &record.sheetTags})
        if (!text->isValidUtf16())
            return false;
    return !record.within || record.within->isValidUtf16();
}

// The order of fields must match readRecord exactly; a change to either needs storeVersion raised.
void writeRecord(StoreWriter &out, const SourceRecord &record, const QString &placeKey)
{
    out.text(record.name);
    out.text(record.place);
    out.number(quint64(record.size));
    out.number(quint64(record.modifiedNs));
    out.number(record.samples);
    out.text(record.rate);
    out.text(record.content);
    out.number(quint64(record.changedNs));
    out.text(record.audio);
    out.flag(record.within.has_value());
    // The text is written even when within is absent, so every record has the same fields in the
    // same order.
    out.text(record.within.value_or(QString()));
    out.text(record.part);
    out.text(record.sheetTags);
    out.text(placeKey);
}

// Texts most records share with the one before, entries kept in path order.
struct SharedTexts {
    Recent rate;
    Recent within;
};

// Reads the folder text whatever the flag says, to stay in step with writeRecord; a record that
// fails isValid gives no record, though its entry is still kept.
std::optional<SourceRecord> readRecord(StoreReader &in, QString &placeKey, SharedTexts &shared)
{
    SourceRecord read;
    read.name = in.text();
    read.place = in.text();
    read.size = qint64(in.number());
    read.modifiedNs = qint64(in.number());
    read.samples = in.number();
    read.rate = in.text(shared.rate);
    read.content = in.text();
    read.changedNs = qint64(in.number());
    read.audio = in.text();
    const bool within = in.flag();
    const QString folder = in.text(shared.within);
    read.part = in.text();
    read.sheetTags = in.text();
    placeKey = in.text();
    if (within)
        read.within = folder;
    if (!read.isValid())
        return std::nullopt;
    return read;
}

constexpr qsizetype checkBytes = 8;

// Each 8 bytes mixed into a 64-bit sum (the multiplier and shifts of
// splitmix64): a store cut short or damaged fails it, in a tenth of the
// time a digest of its megabytes took. The store is private: no one need
// be kept from forging one.
QByteArray check(QByteArrayView body)
{
    const auto mix = [](quint64 value) {
        value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9u;
        value = (value ^ (value >> 27)) * 0x94d049bb133111ebu;
        return value ^ (value >> 31);
    };
    // Seeding with the length and version makes a store cut at an 8-byte boundary, or written by
    // another version, sum differently.
    quint64 sum = mix(quint64(body.size()) + storeVersion);
    qsizetype at = 0;
    for (; at + 8 <= body.size(); at += 8)
        sum = mix(sum ^ qFromLittleEndian<quint64>(body.data() + at)) + quint64(at);
    quint64 tail = 0;
    // The up to 7 bytes left over are packed into one number, e.g. 01 02 03 becomes 0x010203.
    for (qsizetype i = at; i < body.size(); ++i)
        tail = (tail << 8) | quint8(body[i]);
    const quint64 little = qToLittleEndian(mix(sum ^ tail));
    return QByteArray(reinterpret_cast<const char *>(&little), sizeof little);
}

qint64 nanoseconds(const struct timespec &time)
{
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}
}

ResultCache::ResultCache(QString storeFolder)
    : storeFolder_(std::move(storeFolder))
{
}

QString ResultCache::storeFile(const QString &folder) const
{
    // The file name is the first 32 hex digits of a SHA-256 of the folder's key, so names stay
    // short and fixed in length.
    const QByteArray key = QCryptographicHash::hash(RealFolderKey(folder).toUtf8(), QCryptographicHash::Sha256);
    return storeFolder_ + QStringLiteral("/results-") + QString::fromLatin1(key.toHex().left(32));
}

void ResultCache::load(const QString &folder)
{
    // The trailing slash keeps the prefix test in save from taking /music2/a for a file under
    // /music; stored paths are relative to this root.
    const QString root = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    folders_ << root;
    if (storeFolder_.isEmpty())
        return;
    QFile file(storeFile(folder));
    if (!file.open(QIODevice::ReadOnly))
        return;
    // A store that is not whole, as it was written, is none.
    const QByteArray stored = file.readAll();
    if (stored.size() < checkBytes)
        return;
    const QByteArrayView body(stored.constData(), stored.size() - checkBytes);
    if (QByteArrayView(stored).last(checkBytes) != check(body))
        return;
    StoreReader in(body);
    const QString magic = in.text();
    const quint64 version = in.number();
    const QString keptRoot = in.text();
    const quint64 count = in.number();
    // The stored root must equal this one, so a store whose file name alone matches is not mixed
    // in.
    if (!in.ok() || magic != QLatin1String(storeMagic) || version != storeVersion || keptRoot != root)
        return;
    QHash<QString, Entry> entries;
    QHash<QString, QString> places;
    SharedTexts shared;
    // Every entry takes more than one byte, so the body's size bounds the true count and a wrong
    // count cannot reserve more.
    entries.reserve(qsizetype(std::min<quint64>(count, quint64(body.size()))));
    while (in.ok() && !in.atEnd()) {
        const QString path = root + in.text();
        Entry entry;
        // Marks entries that came from the store: one not seen again this run means save must
        // rewrite the store without it.
        entry.stored = true;
        entry.device = in.number();
        entry.inode = in.number();
        entry.size = qint64(in.number());
        entry.modifiedNs = qint64(in.number());
        entry.changedNs = qint64(in.number());
        entry.complete = in.flag();
        if (in.flag())
            entry.source = {{true, in.number(), in.number()}, qint64(in.number())};
        if (in.flag()) {
            QString placeKey;
            entry.record = readRecord(in, placeKey, shared);
            // The place read is cached under its key, so placeOf need not work it out again, and
            // placeKept says the store already pairs them.
            if (entry.record && !placeKey.isEmpty()) {
                places.insert(placeKey, entry.record->place);
                entry.placeKept = true;
            }
        }
        if (in.ok())
            entries.insert(path, entry);
    }
    // Entries are gathered locally and a cut-short last entry is not inserted, so a failed or
    // miscounted store adds nothing to what other folders loaded.
    if (!in.ok() || quint64(entries.size()) != count)
        return;
    entries_.insert(entries);
    places_.insert(places);
}

void ResultCache::save() const
{
    if (storeFolder_.isEmpty())
        return;
    // There is something to write when anything was learnt or a stored entry was not seen again,
    // meaning it would now be dropped.
    bool changed = learnt_;
    for (const Entry &entry : entries_)
        changed = changed || (entry.stored && !entry.seen);
    if (!changed && !placesWorkedOut_)
        return;
    // Where each place was worked out from, for the records that hold it.
    QHash<QString, QString> keyOfPlace;
    keyOfPlace.reserve(places_.size());
    // Reverses places_ so each record's place can be written with the key it came from; keys that
    // are not valid UTF-16 are left out.
    for (auto place = places_.cbegin(); place != places_.cend(); ++place)
        if (place.key().isValidUtf16())
            keyOfPlace.insert(*place, place.key());
    for (const Entry &entry : entries_)
        changed = changed || (entry.seen && entry.record && !entry.placeKept && keyOfPlace.contains(entry.record->place));
    // Nothing learnt and nothing gone: the store says it all already.
    if (!changed || !QDir().mkpath(storeFolder_))
        return;
    QFile::setPermissions(storeFolder_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // On a disk that keeps whole seconds (FAT keeps two), a file changed
    // within the last few may change again with the same times.
    struct timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Times are trusted when the ctime has a nanosecond part, or both times are over 3 seconds
    // old: a whole-second ctime from 1 second ago is not stored, since a change within that second
    // would keep the same times.
    const qint64 settled = nanoseconds(now) - 3 * qint64(1000000000);
    const auto trusted = [settled](qint64 changedNs, qint64 modifiedNs) {
        return changedNs % 1000000000 != 0 || (changedNs < settled && modifiedNs < settled);
    };
    for (const QString &root : folders_) {
        QByteArray entries;
        StoreWriter out(entries);
        quint64 count = 0;
        // In path order: a folder's results follow each other, and share texts.
        QList<QHash<QString, Entry>::const_iterator> kept;
        // Only entries seen this run are written, so files that are gone drop out of the store.
        for (auto entry = entries_.cbegin(); entry != entries_.cend(); ++entry)
            if (entry->seen && entry.key().startsWith(root) && trusted(entry->changedNs, entry->modifiedNs)
                && entry.key().isValidUtf16() && (!entry->record || storable(*entry->record)))
                kept.append(entry);
        std::sort(kept.begin(), kept.end(), [](const auto &a, const auto &b) { return a.key() < b.key(); });
        for (const auto &entry : std::as_const(kept)) {
            out.text(entry.key().mid(root.size()));
            out.number(entry->device);
            out.number(entry->inode);
            out.number(quint64(entry->size));
            out.number(quint64(entry->modifiedNs));
            out.number(quint64(entry->changedNs));
            out.flag(entry->complete);
            const FoundSource &source = entry->source;
            const bool sourceKept = source.file.exists && trusted(source.changedNs, source.changedNs);
            out.flag(sourceKept);
            if (sourceKept) {
                out.number(source.file.device);
                out.number(source.file.inode);
                out.number(quint64(source.changedNs));
            }
            out.flag(entry->record.has_value());
            if (entry->record)
                writeRecord(out, *entry->record, keyOfPlace.value(entry->record->place));
            ++count;
        }
        // The header is built after the entries so that count is known; load rejects the store
        // when its entries number otherwise.
        QByteArray body;
        StoreWriter header(body);
        header.text(QString::fromLatin1(storeMagic));
        header.number(storeVersion);
        header.text(root);
        header.number(count);
        body += entries;
        // QSaveFile writes a temporary file and replaces the store only on commit, so a failed
        // write leaves the earlier store in place.
        QSaveFile file(storeFile(root));
        if (!file.open(QIODevice::WriteOnly))
            continue;
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(body + check(body));
        file.commit();
    }
}

bool ResultCache::knownWhole(const QString &input)
{
    struct stat info{};
    if (::stat(QFile::encodeName(input).constData(), &info) != 0)
        return false;
    // The set of whole sources is built once, on the first call, from records that are not a part
    // and have an existing source.
    if (!wholeSourcesListed_) {
        wholeSourcesListed_ = true;
        for (const Entry &entry : std::as_const(entries_))
            if (entry.record && entry.record->part.isEmpty() && entry.source.file.exists)
                wholeSources_.insert(entry.source);
    }
    // An input matches by device, inode and ctime; stat follows symbolic links, unlike the lstat
    // in statusOf.
    return wholeSources_.contains(FoundSource{IdentityOf(info), nanoseconds(info.st_ctim)});
}

bool ResultCache::statusOf(const QString &path, Entry &entry)
{
    struct stat info{};
    // lstat does not follow links, so a symbolic link is not a regular file here and gets no
    // entry.
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    entry.device = info.st_dev;
    entry.inode = info.st_ino;
    entry.size = info.st_size;
    entry.modifiedNs = nanoseconds(info.st_mtim);
    entry.changedNs = nanoseconds(info.st_ctim);
    return true;
}

void ResultCache::see(const QString &path, Entry entry)
{
    entry.seen = true;
    entries_.insert(path, std::move(entry));
    learnt_ = true;
}

void ResultCache::remember(const QString &path, const SourceRecord &record, const FoundSource &source)
{
    Entry now;
    if (!statusOf(path, now))
        return;
    now.complete = true;
    now.record = record;
    now.source = source;
    see(path, now);
}

void ResultCache::sourceFound(const QString &path, const FoundSource &source)
{
    const auto entry = entries_.find(path);
    // Only entries seen this run take a source, and an unchanged source sets nothing, so it alone
    // causes no rewrite.
    if (entry == entries_.end() || !entry->seen || entry->source == source)
        return;
    entry->source = source;
    learnt_ = true;
}

StandingFile ResultCache::examine(const QString &path)
{
    Entry now;
    if (!statusOf(path, now))
        return ExamineStandingFile(path);
    const auto known = entries_.find(path);
    // All five stat fields must match the cached ones; any difference, e.g. a touched file with a
    // new mtime, examines it again.
    if (known != entries_.end() && known->device == now.device && known->inode == now.inode
        && known->size == now.size && known->modifiedNs == now.modifiedNs && known->changedNs == now.changedNs) {
        StandingFile standing{.exists = true, .regular = true};
        standing.identity = {true, now.device, now.inode};
        standing.record = known->record;
        standing.complete = known->complete;
        standing.foundSource = known->source;
        known->seen = true;
        return standing;
    }
    const StandingFile standing = ExamineStandingFile(path);
    // Kept only when the file did not change while it was read.
    Entry after;
    // A file written while being read has a new ctime afterwards, so its result is returned but
    // not cached.
    if (statusOf(path, after) && after.inode == now.inode && after.changedNs == now.changedNs) {
        now.complete = standing.complete;
        now.record = standing.record;
        see(path, now);
    }
    return standing;
}

StandingFile ResultCache::examineOnce(const QString &path)
{
    const auto known = entries_.constFind(path);
    if (known == entries_.constEnd() || !known->seen)
        return examine(path);
    StandingFile standing{.exists = true, .regular = true};
    standing.identity = {true, known->device, known->inode};
    standing.record = known->record;
    standing.complete = known->complete;
    standing.foundSource = known->source;
    return standing;
}

QString ResultCache::placeOf(const QString &realPathKey)
{
    if (const auto known = places_.constFind(realPathKey); known != places_.constEnd())
        return *known;
    // Working out a new place marks the store for saving even when no entry changed.
    placesWorkedOut_ = true;
    return *places_.insert(realPathKey, PlaceOfRealPath(realPathKey));
}

QString ResultCache::placeOfFile(const QString &path)
{
    return placeOf(realPaths_.key(path));
}

QString DefaultResultStore()
{
    // Empty when no cache folder is found, and a ResultCache given an empty store folder neither
    // loads nor saves a store.
    const QString cache = UserFolder("XDG_CACHE_HOME", QStringLiteral(".cache"));
    return cache.isEmpty() ? QString() : cache + QStringLiteral("/tunemill/results");
}
