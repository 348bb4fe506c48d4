// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/media/ResultCache.h"

#include "core/files/PathHelpers.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <sys/stat.h>
#include <time.h>

namespace {
// Changed whenever what a file holds changes: an older one is not read.
constexpr quint32 storeVersion = 4;
constexpr char storeMagic[] = "tunemill results";

QDataStream &operator<<(QDataStream &out, const std::optional<SourceRecord> &record)
{
    out << record.has_value();
    if (record)
        out << record->name << record->place << record->size << record->modifiedNs << record->samples << record->rate
            << record->content << record->changedNs << record->audio << record->within.has_value()
            << record->within.value_or(QString()) << record->part << record->sheetTags;
    return out;
}

QDataStream &operator>>(QDataStream &in, std::optional<SourceRecord> &record)
{
    bool has = false;
    in >> has;
    record.reset();
    if (!has)
        return in;
    SourceRecord read;
    bool within = false;
    QString folder;
    in >> read.name >> read.place >> read.size >> read.modifiedNs >> read.samples >> read.rate >> read.content
        >> read.changedNs >> read.audio >> within >> folder >> read.part >> read.sheetTags;
    if (within)
        read.within = folder;
    if (read.isValid())
        record = read;
    return in;
}

constexpr qsizetype checkBytes = 32;

QByteArray check(const QByteArray &body)
{
    return QCryptographicHash::hash(body, QCryptographicHash::Blake2b_256);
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
    const QByteArray key = QCryptographicHash::hash(RealFolderKey(folder).toUtf8(), QCryptographicHash::Sha256);
    return storeFolder_ + QStringLiteral("/results-") + QString::fromLatin1(key.toHex().left(32));
}

void ResultCache::load(const QString &folder)
{
    const QString root = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    folders_ << root;
    if (storeFolder_.isEmpty())
        return;
    QFile file(storeFile(folder));
    if (!file.open(QIODevice::ReadOnly))
        return;
    // A store that is not whole, as it was written, is none.
    const QByteArray stored = file.readAll();
    const QByteArray body = stored.left(stored.size() - checkBytes);
    if (stored.size() < checkBytes || stored.right(checkBytes) != check(body))
        return;
    QDataStream in(body);
    in.setVersion(QDataStream::Qt_6_4);
    QByteArray magic;
    quint32 version = 0;
    QString keptRoot;
    in >> magic >> version >> keptRoot;
    if (magic != storeMagic || version != storeVersion || keptRoot != root)
        return;
    QHash<QString, Entry> entries;
    while (!in.atEnd() && in.status() == QDataStream::Ok) {
        QString path;
        Entry entry;
        in >> path >> entry.device >> entry.inode >> entry.size >> entry.modifiedNs >> entry.changedNs >> entry.complete
            >> entry.record;
        // Only what lies below the folder it was kept for.
        if (in.status() == QDataStream::Ok && path.startsWith(root))
            entries.insert(path, entry);
    }
    if (in.status() == QDataStream::Ok)
        kept_.insert(entries);
}

void ResultCache::save() const
{
    // Nothing learnt and nothing gone: the store says it all already.
    if (storeFolder_.isEmpty() || (!learnt_ && seen_.size() == kept_.size()) || !QDir().mkpath(storeFolder_))
        return;
    QFile::setPermissions(storeFolder_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    for (const QString &root : folders_) {
        QByteArray body;
        QDataStream out(&body, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_4);
        out << QByteArray(storeMagic) << storeVersion << root;
        // On a disk that keeps whole seconds (FAT keeps two), a file changed
        // within the last few may change again with the same times.
        struct timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        const qint64 settled = nanoseconds(now) - 3 * qint64(1000000000);
        const auto trusted = [settled](const Entry &entry) {
            return entry.changedNs % 1000000000 != 0 || (entry.changedNs < settled && entry.modifiedNs < settled);
        };
        for (auto entry = seen_.cbegin(); entry != seen_.cend(); ++entry)
            if (entry.key().startsWith(root) && trusted(*entry))
                out << entry.key() << entry->device << entry->inode << entry->size << entry->modifiedNs
                    << entry->changedNs << entry->complete << entry->record;
        QSaveFile file(storeFile(root));
        if (!file.open(QIODevice::WriteOnly))
            continue;
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(body + check(body));
        file.commit();
    }
}

bool ResultCache::statusOf(const QString &path, Entry &entry)
{
    struct stat info{};
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    entry.device = info.st_dev;
    entry.inode = info.st_ino;
    entry.size = info.st_size;
    entry.modifiedNs = nanoseconds(info.st_mtim);
    entry.changedNs = nanoseconds(info.st_ctim);
    return true;
}

void ResultCache::remember(const QString &path, const SourceRecord &record)
{
    Entry now;
    if (!statusOf(path, now))
        return;
    now.complete = true;
    now.record = record;
    seen_.insert(path, now);
    learnt_ = true;
}

StandingFile ResultCache::examine(const QString &path)
{
    Entry now;
    if (!statusOf(path, now))
        return ExamineStandingFile(path);
    const auto same = [&](const Entry &entry) {
        return entry.device == now.device && entry.inode == now.inode && entry.size == now.size
            && entry.modifiedNs == now.modifiedNs && entry.changedNs == now.changedNs;
    };
    for (const QHash<QString, Entry> *known : {&seen_, &kept_}) {
        const auto entry = known->constFind(path);
        if (entry == known->constEnd() || !same(*entry))
            continue;
        StandingFile standing{.exists = true, .regular = true};
        standing.identity = {true, now.device, now.inode};
        standing.record = entry->record;
        standing.complete = entry->complete;
        seen_.insert(path, *entry);
        return standing;
    }
    const StandingFile standing = ExamineStandingFile(path);
    // Kept only when the file did not change while it was read.
    Entry after;
    if (statusOf(path, after) && after.inode == now.inode && after.changedNs == now.changedNs) {
        now.complete = standing.complete;
        now.record = standing.record;
        seen_.insert(path, now);
        learnt_ = true;
    }
    return standing;
}

QString DefaultResultStore()
{
    const QString cache = UserFolder("XDG_CACHE_HOME", QStringLiteral(".cache"));
    return cache.isEmpty() ? QString() : cache + QStringLiteral("/tunemill/results");
}
