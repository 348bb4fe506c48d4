// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/FolderWalk.h"

#include "core/Config.h"
#include "core/Failure.h"
#include "core/SystemErrors.h"
#include "core/files/FileIdentity.h"
#include "core/files/FileNameBytes.h"
#include "core/files/PathHelpers.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
struct DirCloser {
    void operator()(DIR *dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

DirHandle openFolder(const QString &folder)
{
    return DirHandle(::opendir(QFile::encodeName(folder).constData()));
}

bool isAscii(const char *bytes)
{
    for (; *bytes; ++bytes)
        if (static_cast<unsigned char>(*bytes) >= 0x80)
            return false;
    return true;
}

// Null for a name that does not survive the round trip through QString: a
// path built from it would name nothing.
QString nameOf(const char *bytes)
{
    // Most names are plain ASCII, which comes back as it is.
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);
    const QString name = QFile::decodeName(bytes);
    if (name.contains(QChar::ReplacementCharacter) && QFile::encodeName(name) != QByteArray(bytes))
        return {};
    return name;
}

QString nameOf(const dirent &entry)
{
    return nameOf(entry.d_name);
}

QString nameFromBytes(const char *bytes)
{
    return isAscii(bytes) ? QString::fromLatin1(bytes) : NameFromBytes(bytes);
}

// Names the command line's walk passes over, as --help says.
bool isLeftOutName(const char *name)
{
    return name[0] == '.' || name[0] == '~';
}

QString withoutSlash(const QString &folder)
{
    return folder.size() > 1 && folder.endsWith(QLatin1Char('/')) ? folder.chopped(1) : folder;
}

// Calls visit for every entry but "." and ".."; returns the errno that ended
// the read, 0 at the normal end.
template <class Visit>
int readEntries(DIR *dir, Visit &&visit)
{
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(dir);
        if (!entry)
            return errno;
        const char *n = entry->d_name;
        if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')))
            continue;
        visit(*entry);
    }
}

// d_type answers for most entries; only links and unknown kinds need a stat.
bool mayBe(const dirent &entry, unsigned char type)
{
    return entry.d_type == type || entry.d_type == DT_LNK || entry.d_type == DT_UNKNOWN;
}

bool lessByName(const QString &a, const QString &b)
{
    const int order = QString::compare(a, b, Qt::CaseInsensitive);
    return order != 0 ? order < 0 : a < b;
}

qsizetype codePointSize(QStringView text, qsizetype at)
{
    return at + 1 < text.size() && text[at].isHighSurrogate() && text[at + 1].isLowSurrogate() ? 2 : 1;
}

// Both texts case-folded. "*" backtracks to the latest star only, which is
// enough because any later star can absorb what an earlier one would have.
bool wildcardMatch(QStringView pattern, QStringView text)
{
    qsizetype p = 0;
    qsizetype t = 0;
    qsizetype starP = -1;
    qsizetype starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == QLatin1Char('*')) {
            starP = ++p;
            starT = t;
        } else if (p < pattern.size() && pattern[p] == QLatin1Char('?')) {
            ++p;
            t += codePointSize(text, t);
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (starP >= 0) {
            p = starP;
            starT += codePointSize(text, starT);
            t = starT;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == QLatin1Char('*'))
        ++p;
    return p == pattern.size();
}

// Real folders of one walk. Claimed: already in a result list, so no other
// path to it is added. Entered: already read.
struct Walk {
    EventPump &pump;
    const std::function<bool()> &stopped;
    const WalkRule &rule;
    QSet<FileIdentity> claimed;
    QSet<FileIdentity> entered;
    // Every level tests again all the folders below it, so a deep folder would
    // be examined once per level; the first answer stands for the whole walk.
    QHash<QString, bool> isFolder;
    ReadFolders *read = nullptr;
};

bool claim(Walk &walk, const FileIdentity &id)
{
    if (walk.claimed.contains(id))
        return false;
    walk.claimed.insert(id);
    return true;
}

void tellLeftOut(const Walk &walk, const QString &folder, const QString &reason)
{
    if (walk.rule.folderLeftOut)
        walk.rule.folderLeftOut(withoutSlash(folder), reason);
}

struct SubFolder {
    QString name;
    bool isLink = false;
    FileIdentity id;
    bool fresh = false;
};

struct Listing {
    QList<SubFolder> subFolders;
    int error = 0;
    bool opened = false;
};

Listing readSubFolders(const QString &folder, const QString &prefix, Walk &walk)
{
    Listing listing;
    const DirHandle dir = openFolder(folder);
    if (!dir) {
        listing.error = errno;
        return listing;
    }
    listing.opened = true;
    const int fd = ::dirfd(dir.get());
    struct stat self{};
    if (::fstat(fd, &self) == 0) {
        if (walk.entered.contains(IdentityOf(self)))
            return listing;
        walk.entered.insert(IdentityOf(self));
    }
    const bool commandLineNames = walk.rule.commandLineNames;
    ReadFolder read;
    listing.error = readEntries(dir.get(), [&](const dirent &entry) {
        if (walk.read) {
            read.names.append(entry.d_name, qsizetype(std::strlen(entry.d_name)) + 1);
            read.kinds.append(char(entry.d_type));
        }
        if (!mayBe(entry, DT_DIR) || (commandLineNames && isLeftOutName(entry.d_name)))
            return;
        struct stat info{};
        if (::fstatat(fd, entry.d_name, &info, 0) != 0) {
            // Known to be a folder, or one that may be: it is left out.
            const int error = errno;
            if (entry.d_type == DT_DIR || error == EACCES)
                tellLeftOut(walk, prefix + NameFromBytes(entry.d_name), ReasonForError(error));
            return;
        }
        if (!S_ISDIR(info.st_mode))
            return;
        bool isLink = entry.d_type == DT_LNK;
        if (entry.d_type == DT_UNKNOWN) {
            struct stat own{};
            isLink = ::fstatat(fd, entry.d_name, &own, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(own.st_mode);
        }
        const QString name = nameOf(entry);
        if (!name.isNull())
            listing.subFolders.append({name, isLink, IdentityOf(info)});
        else
            tellLeftOut(walk, prefix + NameFromBytes(entry.d_name), NotUtf8Reason());
    });
    if (walk.read && listing.error == 0)
        walk.read->insert(prefix, read);
    std::sort(listing.subFolders.begin(), listing.subFolders.end(),
              [](const SubFolder &a, const SubFolder &b) { return lessByName(a.name, b.name); });
    // Real folders claim before links, so that a folder and a link to it in
    // the same place are walked under the folder's own name.
    for (const bool links : {false, true}) {
        for (SubFolder &sub : listing.subFolders) {
            if (sub.isLink == links)
                sub.fresh = claim(walk, sub.id);
        }
    }
    return listing;
}

template <class Test>
bool remembered(QHash<QString, bool> &answers, const QString &folder, Test &&test)
{
    const auto known = answers.constFind(folder);
    if (known != answers.cend())
        return *known;
    // A test that throws is not remembered: it is asked, and reported, again.
    const bool answer = test(folder);
    answers.insert(folder, answer);
    return answer;
}

bool isFolder(Walk &walk, const QString &folder)
{
    return remembered(walk.isFolder, folder, [](const QString &f) { return IsFolder(f) == true; });
}

bool dropsFolder(int error)
{
    return error == EACCES || error == EPERM || error == ENOENT || error == ENOTDIR;
}

void walkLevel(QStringList &folders, bool recurse, const ErrorTrap::Reporter &reporter, Walk &walk)
{
    ErrorTrap trap(QString::fromLatin1(Config::Location::CollectSubFolders), reporter);
    QStringList subFolders;
    qsizetype i = 0;
    while (i < folders.size()) {
        if (walk.stopped && walk.stopped())
            return;
        const QString folder = folders.at(i);
        bool removed = false;
        if (trap.test(100, [&] { return isFolder(walk, folder); })) {
            trap.step(102, [&] { walk.pump(); });
            const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
            Listing listing;
            trap.step(106, [&] { listing = readSubFolders(folder, prefix, walk); });
            for (const SubFolder &sub : std::as_const(listing.subFolders)) {
                trap.step(108, [&] { walk.pump(); });
                if (walk.stopped && walk.stopped())
                    return;
                if (trap.test(110, [&] { return sub.fresh; }))
                    trap.step(112, [&] {
                        subFolders.append(prefix + sub.name + QLatin1Char('/'));
                        // Just seen as a folder: no need to ask the system again.
                        walk.isFolder.insert(subFolders.last(), true);
                    });
            }
            if (listing.error != 0)
                tellLeftOut(walk, folder, ReasonForError(listing.error));
            // Told as left out: none of its files is taken either.
            if (dropsFolder(listing.error) || !listing.opened) {
                trap.step(114, [&] {
                    folders.removeAt(folders.indexOf(folder));
                    removed = true;
                });
            }
        }
        // After a removal the next entry has moved into place i.
        if (!removed)
            ++i;
    }
    if (recurse && !subFolders.isEmpty())
        trap.step(116, [&] { walkLevel(subFolders, true, reporter, walk); });
    for (const QString &sub : std::as_const(subFolders)) {
        if (trap.test(118, [&] { return isFolder(walk, sub); })) {
            trap.step(120, [&] { walk.pump(); });
            trap.step(124, [&] { folders.append(sub); });
        }
    }
}
}

QStringList ListFilesInFolder(const QString &folder, const QString &pattern, bool keepRawNames,
                              const ReadFolders *read)
{
    // An unset folder must not turn into the root folder.
    if (folder.isEmpty())
        return {};
    const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    const bool everything = pattern == QLatin1String("*.*") || pattern == QLatin1String("*");
    const QString foldedPattern = pattern.toCaseFolded();
    QStringList names;
    // isRegular: asked of an entry whose kind the listing did not tell.
    const auto take = [&](const char *bytes, unsigned char kind, const auto &isRegular) {
        if (kind != DT_REG && kind != DT_LNK && kind != DT_UNKNOWN)
            return;
        const QString name = keepRawNames ? nameFromBytes(bytes) : nameOf(bytes);
        if (name.isNull() || !(everything || wildcardMatch(foldedPattern, name.toCaseFolded())))
            return;
        if (kind == DT_REG || isRegular(bytes))
            names.append(name);
    };
    if (const auto known = read ? read->constFind(base) : ReadFolders::const_iterator();
        read && known != read->constEnd()) {
        const QByteArray encodedBase = QFile::encodeName(base);
        qsizetype at = 0;
        for (const char kind : known->kinds) {
            const char *bytes = known->names.constData() + at;
            at += qsizetype(std::strlen(bytes)) + 1;
            take(bytes, static_cast<unsigned char>(kind), [&](const char *name) {
                struct stat info{};
                return ::stat(QByteArray(encodedBase + name).constData(), &info) == 0 && S_ISREG(info.st_mode);
            });
        }
    } else {
        const DirHandle dir = openFolder(base);
        if (!dir)
            return {};
        const int fd = ::dirfd(dir.get());
        readEntries(dir.get(), [&](const dirent &entry) {
            take(entry.d_name, entry.d_type, [&](const char *name) {
                struct stat info{};
                return ::fstatat(fd, name, &info, 0) == 0 && S_ISREG(info.st_mode);
            });
        });
    }
    std::sort(names.begin(), names.end(), lessByName);
    return names;
}

QStringList FilesToAdd(const QString &folder, const QString &pattern, const WalkRule &rule, const ReadFolders *read)
{
    const QString base = folder.chopped(1);
    QStringList paths;
    if (rule.commandLineNames) {
        for (const QString &name : ListFilesInFolder(base, pattern, true, read))
            if (!name.startsWith(QLatin1Char('~')) && !name.startsWith(QLatin1Char('.')))
                paths.append(CollapseBackslashes(base + PlatformSeparator() + name));
        return paths;
    }
    for (const QString &name : ListFilesInFolder(base, pattern, false, read)) {
        if (name.startsWith(QLatin1Char('~')))
            continue;
        const QString path = base + PlatformSeparator() + name;
        // Only a dot-name can be plain hidden + archive; a look at every
        // other name would cost as much as the rest of the walk.
        if (name.startsWith(QLatin1Char('.'))) {
            const std::optional<int> attributes = AttributesIfReadable(path);
            if (!attributes || *attributes == (Attribute::Hidden | Attribute::Archive))
                continue;
        }
        paths.append(CollapseBackslashes(path));
    }
    return paths;
}

void CollectSubFolders(QStringList &folders, bool recurse, EventPump &pump, const ErrorTrap::Reporter &reporter,
                       const std::function<bool()> &stopped, const WalkRule &rule, const QStringList &avoided,
                       ReadFolders *read)
{
    Walk walk{pump, stopped, rule};
    walk.read = read;
    // Start folders claim first: one start folder inside another is then
    // walked once, as itself. An avoided folder, claimed as if walked
    // already, is found under no name.
    for (const QString &folder : avoided + folders) {
        struct stat info{};
        if (!folder.isEmpty() && ::stat(QFile::encodeName(folder).constData(), &info) == 0 && S_ISDIR(info.st_mode))
            walk.claimed.insert(IdentityOf(info));
    }
    walkLevel(folders, recurse, reporter, walk);
}
