// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/run/Playlists.h"

#include "core/SystemErrors.h"
#include "core/files/PathHelpers.h"
#include "core/media/SourceRecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

namespace {
// The line that tells a playlist this program made from one it did not,
// and the one after it that says from where.
const QString madeMark = QStringLiteral("# made by tunemill from ");
// The third line's prefix; OriginOfPlaylist reads the place after it, up to the first " within="
// if there is one.
const QString originMark = QStringLiteral("# tunemill source place=");
// Only the first occurrence splits the line, and the within part is written last, so a folder name
// that itself holds " within=" stays whole in origin.within.
const QString withinMark = QStringLiteral(" within=");

// Playlists are small; anything this large is no playlist.
constexpr qint64 largestPlaylist = 16 * 1024 * 1024;

// If any byte is not valid UTF-8, the whole file is read as Latin-1. A leading byte order mark is
// dropped so the first line compares equal to "#EXTM3U".
QString textOf(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    if (text.startsWith(QChar(0xfeff)))
        text.remove(0, 1);
    return text;
}

// Reads at most 8192 bytes and returns up to three lines. An unreadable file gives an empty list,
// so the callers below treat it as not made here.
QStringList firstLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.read(8192)).split(QLatin1Char('\n')).mid(0, 3);
}

// Only the second line is checked: the first is always "#EXTM3U" in a playlist this program
// writes.
bool madeHere(const QString &target)
{
    return firstLines(target).value(1).startsWith(madeMark);
}
}

// Example: lines "#EXTM3U", "# made by tunemill from Mix.m3u", "# tunemill source place=P
// within=Rock/Live" give name "Mix.m3u", place "P" and within "Rock/Live". Without " within=",
// within stays empty.
std::optional<PlaylistOrigin> OriginOfPlaylist(const QString &path)
{
    const QStringList lines = firstLines(path);
    if (lines.size() < 3 || !lines[1].startsWith(madeMark) || !lines[2].startsWith(originMark))
        return std::nullopt;
    PlaylistOrigin origin;
    origin.name = lines[1].mid(madeMark.size());
    const QString rest = lines[2].mid(originMark.size());
    const qsizetype within = rest.indexOf(withinMark);
    origin.place = within < 0 ? rest : rest.left(within);
    if (within >= 0)
        origin.within = rest.mid(within + withinMark.size());
    return origin;
}

// Compared without case, so "MIX.M3U8" counts.
bool IsPlaylist(const QString &path)
{
    return path.endsWith(QLatin1String(".m3u"), Qt::CaseInsensitive)
        || path.endsWith(QLatin1String(".m3u8"), Qt::CaseInsensitive);
}

WrittenPlaylist WritePlaylist(const QString &source, const QString &target,
                              const std::function<QStringList(const QString &input)> &resultsOf,
                              const std::optional<QString> &within)
{
    WrittenPlaylist outcome;
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        outcome.error = QStringLiteral("it cannot be read (%1)").arg(in.errorString());
        return outcome;
    }
    // Checked before readAll, so an oversized file is never loaded into memory.
    if (in.size() > largestPlaylist) {
        outcome.error = QStringLiteral("it is too large for a playlist");
        return outcome;
    }
    // Relative entries are resolved against the playlist's own folder, not the working directory.
    const QString sourceFolder = QFileInfo(source).absolutePath();
    const QDir targetFolder(QFileInfo(target).absolutePath());
    QString origin = originMark + PlaceOfRealPath(RealPathKey(source));
    // A folder name with a line break cannot be told: then none, and the
    // copy is never taken for one whose source is gone.
    if (within && !within->contains(QLatin1Char('\n')) && !within->contains(QLatin1Char('\r')))
        origin += withinMark + *within;
    // Control characters become '?' so the made line stays one line and OriginOfPlaylist reads the
    // name back from line two.
    QString name = FileNameOfPath(source, QLatin1Char('/'));
    for (QChar &c : name)
        if (c.unicode() < 0x20)
            c = QLatin1Char('?');
    // The header is in the order madeHere and OriginOfPlaylist read it.
    QStringList lines{QStringLiteral("#EXTM3U"), madeMark + name, origin};
    QStringList pendingInfo; // an entry's #EXT lines, kept only with it
    // Split on '\n', with a trailing '\r' chopped, so both LF and CRLF files read the same.
    for (QString line : textOf(in.readAll()).split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString entry = line.trimmed();
        // Blank lines and repeated "#EXTM3U" lines are dropped, because the header already has
        // one.
        if (entry.isEmpty() || entry == QLatin1String("#EXTM3U"))
            continue;
        // #EXT lines wait for their entry and are dropped with it if it names no result. Other
        // comments go straight through.
        if (entry.startsWith(QLatin1Char('#'))) {
            (entry.startsWith(QLatin1String("#EXT")) ? pendingInfo : lines) << line;
            continue;
        }
        if (entry.contains(QLatin1String("://"))) {
            lines << pendingInfo << entry;
            pendingInfo.clear();
            continue;
        }
        // Windows' separators, as playlists made there have them.
        QString named = entry;
        named.replace(QLatin1Char('\\'), QLatin1Char('/'));
        const bool relative = QDir::isRelativePath(named);
        // cleanPath folds "." and "..", e.g. "/music/a/../b.flac" becomes "/music/b.flac", before
        // resultsOf is asked.
        const QString input = QDir::cleanPath(relative ? sourceFolder + QLatin1Char('/') + named : named);
        const QStringList results = resultsOf(input);
        // The entry is kept as the source wrote it, not the resolved path.
        if (results.isEmpty())
            outcome.leftOut << entry;
        // An image's length and title are its album's, none of its tracks'.
        if (results.size() == 1)
            lines << pendingInfo;
        for (const QString &result : results)
            lines << (relative ? targetFolder.relativeFilePath(result) : result);
        pendingInfo.clear();
    }
    const QByteArray text = lines.join(QLatin1Char('\n')).toUtf8() + '\n';

    // A dangling link does not exist by QFileInfo::exists but is still a link, so it is checked
    // too and refused.
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
        if (QFileInfo(target).isSymLink() || !QFileInfo(target).isFile() || !madeHere(target)) {
            outcome.error = QStringLiteral("%1 is not a playlist this program made, and is left alone")
                                .arg(QuotedIfUnprintable(target));
            return outcome;
        }
        QFile standing(target);
        // When the bytes are identical, the file is not rewritten and still counts as written.
        if (standing.open(QIODevice::ReadOnly) && standing.readAll() == text) {
            outcome.written = true;
            return outcome;
        }
    }
    // QSaveFile writes elsewhere and renames on commit, so a failure leaves the old target whole.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit()) {
        outcome.error = QStringLiteral("it could not be written (%1)").arg(out.errorString());
        return outcome;
    }
    outcome.written = true;
    return outcome;
}
