// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/run/FindInputs.h"

#include "core/Failure.h"
#include "core/files/FileChecks.h"
#include "core/files/FileNameBytes.h"
#include "core/files/FolderWalk.h"
#include "core/files/PathHelpers.h"
#include "core/files/PortableNames.h"
#include "core/media/InputFormats.h"
#include "core/media/SourceRecord.h"
#include "core/run/Playlists.h"

#include <QFileInfo>
#include <QSet>

namespace {
// An M4A file this program made from another.
bool isResult(const QString &file)
{
    // A result is told by its ".m4a" ending, in any case, together with a source record read from
    // it; the walk leaves such files out, so earlier results in a walked folder do not become
    // inputs.
    return file.endsWith(QLatin1String(".m4a"), Qt::CaseInsensitive) && ReadSourceRecord(file).has_value();
}
}

// Each given path that is not known to be a folder becomes one input as given; each folder is
// walked with its sub-folders, and its files that match the pattern, or its music when there is no
// pattern, are added with their folder below the given folder's name. Stops are checked before
// each path and each folder.
QList<FoundInput> FindInputs(const QStringList &paths, const QString &pattern,
                             const std::function<void(const QString &)> &warn, EventPump &pump,
                             const std::function<bool()> &stopped,
                             const std::function<void(const QString &folder, const QString &reason)> &leftOut,
                             const QString &outputFolder, QList<FoundInput> *playlists)
{
    QList<FoundInput> found;
    // Keys of the inputs added so far: a file reached twice, by two given paths or two spellings
    // that realPaths keys alike, gives one row, and the first path to reach it is kept.
    QSet<QString> seen;
    RealPaths realPaths;
    auto add = [&](const QString &path, const QString &keptFolder) {
        const qsizetype before = seen.size();
        // Such a name leads nowhere: only its text tells it apart.
        seen.insert(HoldsRawBytes(path) ? path : realPaths.key(path));
        // The set grows only when the key was new, so this tells a first sighting without a second
        // lookup.
        if (seen.size() > before)
            found.append({path, keptFolder});
    };
    // An empty stopped function counts as never stopped.
    auto isStopped = [&] { return stopped && stopped(); };
    WalkRule rule;
    rule.commandLineNames = true;
    rule.folderLeftOut = leftOut;
    for (const QString &given : paths) {
        pump();
        if (isStopped())
            break;
        const QString path = AbsoluteCleanPath(given);
        // IsFolder is compared with true, so a path whose check gives no answer is taken as a file
        // too.
        if (HoldsRawBytes(path) || IsFolder(path) != true) {
            add(path, {}); // as given: a missing or odd file is reported by the plan
            continue;
        }
        // With the trailing "/", the startsWith(root) test below matches only folders inside this
        // one.
        const QString root = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
        const QString name = QFileInfo(path).fileName(); // empty for "/"
        QStringList folders{root};
        ReadFolders read;
        // A walk failure without a description is reported with the standard text for its error
        // number.
        CollectSubFolders(folders, true, pump, [&](const QString &, int, const Failure &failure) {
            warn(failure.description().isEmpty() ? StandardErrorText(failure.number()) : failure.description());
        }, stopped, rule, outputFolder.isEmpty() ? QStringList{} : QStringList{outputFolder}, &read);
        for (const QString &folder : std::as_const(folders)) {
            pump();
            if (isStopped())
                break;
            // Below the folder named on the command line, without the trailing "/".
            QString below = folder.startsWith(root) ? folder.mid(root.size()) : QString();
            below.chop(below.endsWith(QLatin1Char('/')) ? 1 : 0);
            // Given "/music/Rock", the folder "/music/Rock/A/B/" keeps "Rock/A/B" and the given
            // folder itself keeps "Rock"; for "/", where the name is empty, only the part below is
            // kept.
            const QString kept = name.isEmpty() ? below : below.isEmpty() ? name : name + QLatin1Char('/') + below;
            QStringList everyFile;
            // The full listing is read only when it is used: to pick music when there is no
            // pattern, or to find playlists.
            if (pattern.isEmpty() || playlists)
                everyFile = FilesToAdd(folder, QStringLiteral("*.*"), rule, &read);
            if (playlists)
                for (const QString &file : std::as_const(everyFile))
                    if (IsPlaylist(file))
                        playlists->append({file, kept});
            // With a pattern, the folder is listed again by that pattern.
            const QStringList files = pattern.isEmpty() ? MusicAmong(everyFile) : FilesToAdd(folder, pattern, rule, &read);
            for (const QString &file : files)
                if (!isResult(file))
                    add(file, kept);
        }
    }
    return found;
}

namespace {
struct GivenFolder {
    QString given;
    QString name; // of the folder below DIR that keeps its files
    QString real;
};

QList<GivenFolder> givenFolders(const QStringList &paths)
{
    QList<GivenFolder> folders;
    for (const QString &given : paths) {
        const QString path = AbsoluteCleanPath(given);
        if (HoldsRawBytes(path) || IsFolder(path) != true)
            continue;
        // canonicalFilePath gives an empty string when the path cannot be resolved; the cleaned
        // path stands in then.
        const QString real = QFileInfo(path).canonicalFilePath();
        folders.append({given, QFileInfo(path).fileName(), real.isEmpty() ? path : real});
    }
    return folders;
}
}

std::optional<std::pair<QString, QString>> FolderInsideAnother(const QStringList &paths)
{
    const QList<GivenFolder> folders = givenFolders(paths);
    for (const GivenFolder &outer : folders) {
        // The added "/" keeps "/music" from counting "/musicals" as inside it, and keeps a folder
        // from matching itself.
        const QString prefix = outer.real.endsWith(QLatin1Char('/')) ? outer.real : outer.real + QLatin1Char('/');
        for (const GivenFolder &inner : folders)
            if (inner.real.startsWith(prefix))
                return std::pair{outer.given, inner.given};
    }
    return std::nullopt;
}

std::optional<std::pair<QString, QString>> FoldersSharingAName(const QStringList &paths)
{
    const QList<GivenFolder> folders = givenFolders(paths);
    for (qsizetype i = 0; i < folders.size(); ++i)
        for (qsizetype j = i + 1; j < folders.size(); ++j)
            // As any disk may take them: "a:b" and "a?b" are one "a_b" there.
            if (folders[i].real != folders[j].real
                && PortableName(folders[i].name).compare(PortableName(folders[j].name), Qt::CaseInsensitive) == 0)
                return std::pair{folders[i].given, folders[j].given};
    return std::nullopt;
}
