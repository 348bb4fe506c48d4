// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/PortableNames.h"

#include "core/files/PathHelpers.h"

#include <QFileInfo>
#include <QStorageInfo>

namespace {
bool refusedCharacter(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7f || QStringView(u"<>:\"\\|?*/").contains(c);
}

// The stem is the text before the first dot, trimmed and upper-cased, so "con.txt" and " Nul "
// match, and so do COM1 to COM9 and LPT1 to LPT9, but not COM0.
bool reservedStem(const QString &name)
{
    const QString stem = name.section(QLatin1Char('.'), 0, 0).trimmed().toUpper();
    static const QStringList reserved{QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                      QStringLiteral("NUL")};
    if (reserved.contains(stem))
        return true;
    return stem.size() == 4 && (stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT")))
        && stem[3] >= QLatin1Char('1') && stem[3] <= QLatin1Char('9');
}

// Whole characters only: a surrogate pair stays together.
QString cutTo(const QString &text, int units, int bytes)
{
    // The cut starts at `units`, steps back over a high surrogate so a pair is never split, then
    // shrinks one whole character at a time until the UTF-8 bytes fit.
    qsizetype end = std::min<qsizetype>(text.size(), units);
    if (end > 0 && end < text.size() && text[end - 1].isHighSurrogate())
        --end;
    while (end > 0 && text.left(end).toUtf8().size() > bytes) {
        --end;
        if (end > 0 && text[end - 1].isHighSurrogate())
            --end;
    }
    return text.left(end);
}

}

QString ShortenedName(const QString &name, int units)
{
    // Both counts must fit: 200 units of a three-byte script come to 600 bytes and are cut.
    if (name.size() <= units && name.toUtf8().size() <= units)
        return name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // An extension is kept only when the dot is not first and it is at most 8 units with its dot:
    // ".flac" stays, but ".hidden" as a whole name has none.
    const QString extension = dot > 0 && name.size() - dot <= 8 ? name.mid(dot) : QString();
    const QString stem = name.left(name.size() - extension.size());
    const int room = units - int(extension.size());
    QString cut = cutTo(stem, room, room);
    // The cut may end in dots or spaces, which these disks drop; a stem cut away entirely becomes
    // "_".
    while (cut.endsWith(QLatin1Char('.')) || cut.endsWith(QLatin1Char(' ')))
        cut.chop(1);
    return (cut.isEmpty() ? QStringLiteral("_") : cut) + extension;
}

QString PortableName(const QString &name)
{
    QString portable;
    portable.reserve(name.size());
    for (QChar c : name)
        portable += refusedCharacter(c) ? QLatin1Char('_') : c;
    // Trailing dots and spaces go before the reserved check, so "CON." becomes "CON" and then
    // "CON_".
    while (portable.endsWith(QLatin1Char('.')) || portable.endsWith(QLatin1Char(' ')))
        portable.chop(1);
    if (portable.isEmpty())
        return QStringLiteral("_");
    if (reservedStem(portable)) {
        const qsizetype dot = portable.indexOf(QLatin1Char('.'));
        // The "_" goes before the first dot: "nul.txt" becomes "nul_.txt".
        portable.insert(dot < 0 ? portable.size() : dot, QLatin1Char('_'));
    }
    return ShortenedName(portable, PortableNameLimit);
}

QString PortablePath(const QString &relativePath, int limit)
{
    QStringList names = relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (QString &name : names)
        name = PortableName(name);
    // Folders give way first: the file's own name is what a player shows.
    constexpr int shortest = 8;
    const auto length = [&names] { return int(names.join(QLatin1Char('/')).size()); };
    while (!names.isEmpty() && length() > limit) {
        qsizetype longest = -1;
        // Among the folders longer than 8 units, the longest is picked, the first one on ties.
        for (qsizetype i = 0; i + 1 < names.size(); ++i)
            if (names[i].size() > shortest && (longest < 0 || names[i].size() > names[longest].size()))
                longest = i;
        // The file is cut only when the folders cannot be and it is over 12 units.
        if (longest < 0 && names.last().size() > shortest + 4)
            longest = names.size() - 1;
        if (longest < 0)
            break; // as short as names go: the disk refuses it, and says so
        const int over = length() - limit;
        // The whole excess comes off one name, down to 8 at most: 100 units with 30 over keeps 70.
        const int keep = std::max<int>(shortest, int(names[longest].size()) - over);
        names[longest] = PortableName(ShortenedName(names[longest], keep));
    }
    return names.join(QLatin1Char('/'));
}

bool FolderNeedsPortableNames(const QString &folder)
{
    // A folder not made yet is judged by the disk it will be made on.
    const QStorageInfo disk(NearestExistingFolder(folder));
    if (!disk.isValid())
        return false;
    const QByteArray type = disk.fileSystemType().toLower();
    static const QList<QByteArray> windowsDisks{"vfat", "msdos", "fat", "exfat", "ntfs", "ntfs3", "fuseblk"};
    if (windowsDisks.contains(type))
        return true;
    // FUSE names its file system after a dot: fuse.fusefat, fuse.exfat, fuseblk.ntfs-3g.
    const qsizetype dot = type.indexOf('.');
    const QByteArray kind = dot < 0 ? QByteArray() : type.mid(dot + 1);
    // "fuseblk.ntfs-3g" gives the kind "ntfs-3g" and matches; "fuse.sshfs" does not.
    return type.startsWith("fuse") && !kind.isEmpty()
        && (kind.contains("fat") || kind.contains("ntfs"));
}

QString MountPointOf(const QString &folder)
{
    const QStorageInfo disk(NearestExistingFolder(folder));
    return disk.isValid() ? disk.rootPath() : QStringLiteral("/");
}
