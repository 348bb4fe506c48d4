// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/run/Mirror.h"

#include "core/SystemErrors.h"
#include "core/files/FolderWalk.h"
#include "core/files/PathHelpers.h"
#include "core/run/Playlists.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMultiHash>
#include <QSet>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {
bool hiddenName(const QString &name)
{
    return name.startsWith(QLatin1Char('.')) || name.startsWith(QLatin1Char('~'));
}

// Only "no such file" says a source is gone: a folder that cannot be
// searched hides files that are still there.
bool gone(const QString &path)
{
    struct stat info{};
    return ::lstat(QFile::encodeName(path).constData(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// A step of ".." leads out of the folder it is below.
bool climbsOut(QStringView within)
{
    for (const QStringView step : within.tokenize(u'/'))
        if (step == u"..")
            return true;
    return false;
}

QString withSlash(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// The folders of a copy, each ending in "/", the copy's own first: none a
// link in the copy leads to, since nothing out there is the mirror's.
QStringList foldersOfCopy(const QString &copy, RealPaths &realPaths, ReadFolders &read, EventPump &pump,
                          const std::function<bool()> &stopped)
{
    WalkRule rule;
    rule.commandLineNames = true;
    QStringList folders{withSlash(copy)};
    CollectSubFolders(folders, true, pump, {}, stopped, rule, {}, &read);
    const QString realCopy = withSlash(realPaths.folderKey(copy));
    QStringList inside;
    for (const QString &folder : std::as_const(folders)) {
        pump();
        if (stopped && stopped())
            break;
        if (withSlash(realPaths.folderKey(folder)).startsWith(realCopy))
            inside << folder;
    }
    return inside;
}
}

QList<MirroredResult> ResultsOfFolder(const QString &folder, const QString &copy, ResultCache &cache,
                                      const QSet<QString> &found, EventPump &pump, const std::function<bool()> &stopped)
{
    QList<MirroredResult> results;
    const QString copyRoot = withSlash(copy);
    const QString folderRoot = withSlash(folder);
    // Folders its records name, each found once.
    RealPaths realPaths;
    ReadFolders read;
    for (const QString &resultFolder : foldersOfCopy(copy, realPaths, read, pump, stopped)) {
        pump();
        if (stopped && stopped())
            break;
        // Where its sources were, unless their records say.
        const QString mirroredFolder = folderRoot + resultFolder.mid(copyRoot.size());
        // The records of a folder's results name one folder, mostly: found once.
        std::optional<std::optional<QString>> lastWithin;
        QString sourceFolder;
        QString realFolder;
        for (const QString &name : ListFilesInFolder(resultFolder, QStringLiteral("*.*"), false, &read)) {
            // Results, and the copies of files copied as they are.
            if (hiddenName(name) || (!name.endsWith(QLatin1String(".m4a"), Qt::CaseInsensitive) && !CopiedFormatOfName(name)))
                continue;
            const QString path = resultFolder + name;
            const StandingFile standing = cache.examine(path);
            if (!standing.record || standing.record->name.contains(QLatin1Char('/')))
                continue;
            const std::optional<QString> &within = standing.record->within;
            if (within && (within->startsWith(QLatin1Char('/')) || climbsOut(*within)))
                continue;
            if (lastWithin != within) {
                sourceFolder = within ? withSlash(folderRoot + *within) : mirroredFolder;
                realFolder = realPaths.folderKey(sourceFolder);
                lastWithin = within;
            }
            const QString realSource = realFolder + QLatin1Char('/') + standing.record->name;
            if (cache.placeOf(realSource) != standing.record->place)
                continue;
            MirroredResult result;
            result.path = path;
            result.source = sourceFolder + standing.record->name;
            result.record = *standing.record;
            result.identity = standing.identity;
            result.sourceGone = !found.contains(result.source) && gone(result.source);
            result.foundSource = standing.foundSource;
            results.append(result);
        }
    }
    return results;
}

QStringList GonePlaylistsOfFolder(const QString &folder, const QString &copy, EventPump &pump,
                                  const std::function<bool()> &stopped)
{
    QStringList gonePlaylists;
    const QString folderRoot = withSlash(folder);
    RealPaths realPaths;
    ReadFolders read;
    for (const QString &playlistFolder : foldersOfCopy(copy, realPaths, read, pump, stopped)) {
        pump();
        if (stopped && stopped())
            break;
        for (const QString &name : ListFilesInFolder(playlistFolder, QStringLiteral("*.m3u8"), false, &read)) {
            const QString path = playlistFolder + name;
            const std::optional<PlaylistOrigin> origin = OriginOfPlaylist(path);
            if (hiddenName(name) || !origin || !origin->within || origin->name.contains(QLatin1Char('/'))
                || origin->within->startsWith(QLatin1Char('/')) || climbsOut(*origin->within))
                continue;
            const QString sourceFolder = withSlash(folderRoot + *origin->within);
            const QString source = sourceFolder + origin->name;
            if (PlaceOfRealPath(realPaths.folderKey(sourceFolder) + QLatin1Char('/') + origin->name) == origin->place
                && gone(source))
                gonePlaylists << path;
        }
    }
    return gonePlaylists;
}

namespace {
// The same audio at the same rate: a result made to another fit (its
// covers) is retagged to this one, not encoded again; but only an encoder
// pass measures loudness, so one made without it is encoded again for it.
bool sameRate(const SourceRecord &record, const ConversionJob &job)
{
    const auto measured = [](const QString &rate) { return rate.split(QLatin1Char(' ')).contains(QStringLiteral("loudness")); };
    return ResultFit::rateOnly(record.rate) == ResultFit::rateOnly(job.rateAsked)
        && (!job.fit.loudness || measured(record.rate));
}
}

namespace {
// A result and a row are of the same input when they hold the same part of
// it: each track of an album image is an input of its own.
QString partOf(const ConversionJob &job)
{
    return job.track ? job.track->part() : QString();
}

QString sourceKey(const QString &source, const QString &part)
{
    return part.isEmpty() ? source : source + QChar(0) + part;
}
}

// The rows of a folder that an earlier result can spare an encoder.
class MirrorPlan::Matcher {
public:
    explicit Matcher(MirrorFolder &folder)
        : folder_(folder)
    {
    }

    bool match(ConversionJob &job)
    {
        // Indexed when first asked: a rerun of a library in step asks nothing.
        if (!indexed_)
            index();
        return matchIndexed(job);
    }

    QList<MirroredResult> removals() const
    {
        QList<MirroredResult> left;
        for (qsizetype i = 0; i < folder_.results.size(); ++i)
            if (folder_.results[i].sourceGone && !taken_.contains(i))
                left.append(folder_.results[i]);
        return left;
    }

private:
    void index()
    {
        indexed_ = true;
        for (qsizetype i = 0; i < folder_.results.size(); ++i) {
            const MirroredResult &result = folder_.results[i];
            resultAt_.insert(result.path, i);
            if (!result.sourceGone) {
                resultOfSource_.insert(sourceKey(result.source, result.record.part), i);
                resultsOfFile_.insert(result.source, i);
            }
            // A record from before results kept the digest of their audio
            // cannot prove a match: that input is encoded once more.
            if (!result.sourceGone || result.record.audio.isEmpty())
                continue;
            goneByAudio_.insert(result.record.audio, i);
            if (!result.record.content.isEmpty())
                goneByContent_.insert(result.record.content, i);
            if (result.foundSource.file.exists)
                goneBySource_.insert(result.foundSource.file, i);
        }
    }

    bool matchIndexed(ConversionJob &job)
    {
        supersedeOtherParts(job);
        // A copy is made again rather than moved or retagged: it costs no
        // encoder, and its tags are the input's own. What it leaves stands
        // until the new one does.
        if (job.copied) {
            if (const auto own = resultOfSource_.constFind(sourceKey(job.input, partOf(job)));
                own != resultOfSource_.constEnd() && folder_.results[*own].path != job.output && !taken_.contains(*own)) {
                taken_.insert(*own);
                folder_.superseded.append({job.row, folder_.results[*own]});
            }
            return false;
        }
        // Its own result from before its tags changed stands at its output.
        if (job.replaces.exists) {
            const auto own = resultAt_.constFind(job.output);
            if (own != resultAt_.constEnd()) {
                const MirroredResult &result = folder_.results[*own];
                if (result.record.audio.isEmpty() || !sameRate(result.record, job) || result.record.part != partOf(job)
                    || AudioDigestOf(job.input) != result.record.audio)
                    return false;
                job.updates = result.record;
                return true;
            }
        }
        // Its own result under the name it had before its tags (and the
        // pattern that names it from them) changed, or before its disk
        // asked for names any disk takes.
        if (const auto own = resultOfSource_.constFind(sourceKey(job.input, partOf(job)));
            own != resultOfSource_.constEnd() && folder_.results[*own].path != job.output && !taken_.contains(*own)) {
            const MirroredResult &result = folder_.results[*own];
            if (!result.record.audio.isEmpty() && AudioDigestOf(job.input) == result.record.audio
                && take({*own}, job))
                return true;
            // Encoded again, under its new name: the old one goes once that is done.
            taken_.insert(*own);
            folder_.superseded.append({job.row, result});
            return false;
        }
        if (goneByAudio_.isEmpty())
            return false;
        // The file a gone result's record was found of, moved here unchanged:
        // its digests are known without reading it.
        if (const std::optional<KnownDigests> known = movedSource(job.input)) {
            job.knownDigests = std::make_shared<const KnownDigests>(*known);
            if (take(goneByContent_.values(known->digests.content), job)
                || take(goneByAudio_.values(known->digests.audio), job))
                return true;
            job.knownDigests.reset();
            return false;
        }
        // Its bytes are read only when some gone result holds its audio.
        if (!goneByAudio_.contains(AudioDigestOf(job.input)))
            return false;
        const Digests read = ContentDigestOf(job.input);
        // The same bytes first: a move that needs no new tags.
        return take(goneByContent_.values(read.content), job) || take(goneByAudio_.values(read.audio), job);
    }

    // An album image now cut into tracks, or no longer: the results of its
    // other parts (the whole, or its old tracks) go once this row's stands.
    void supersedeOtherParts(const ConversionJob &job)
    {
        const QString part = partOf(job);
        for (auto other = resultsOfFile_.constFind(job.input); other != resultsOfFile_.constEnd() && other.key() == job.input;
             ++other) {
            const MirroredResult &result = folder_.results[*other];
            if (result.record.part == part || taken_.contains(*other))
                continue;
            taken_.insert(*other);
            folder_.superseded.append({job.row, result});
        }
    }

    std::optional<KnownDigests> movedSource(const QString &input) const
    {
        if (goneBySource_.isEmpty())
            return std::nullopt;
        struct stat info{};
        if (::stat(QFile::encodeName(input).constData(), &info) != 0)
            return std::nullopt;
        for (const qsizetype candidate : goneBySource_.values(IdentityOf(info))) {
            const MirroredResult &result = folder_.results[candidate];
            const std::optional<KnownDigests> known = DigestsOfFoundSource(result.record, result.foundSource);
            if (known && known->holdFor(info))
                return known;
        }
        return std::nullopt;
    }

    bool take(const QList<qsizetype> &candidates, ConversionJob &job)
    {
        for (const qsizetype candidate : candidates) {
            const MirroredResult &result = folder_.results[candidate];
            if (taken_.contains(candidate) || !sameRate(result.record, job) || result.record.part != partOf(job))
                continue;
            taken_.insert(candidate);
            job.updates = result.record;
            job.movesFrom = result.path;
            job.movesFromIdentity = result.identity;
            return true;
        }
        return false;
    }

    MirrorFolder &folder_;
    bool indexed_ = false;
    QHash<QString, qsizetype> resultAt_;
    QHash<QString, qsizetype> resultOfSource_; // results whose sources stand, by source and part
    QMultiHash<QString, qsizetype> resultsOfFile_; // the same, by source alone
    QMultiHash<QString, qsizetype> goneByContent_;
    QMultiHash<QString, qsizetype> goneByAudio_;
    QMultiHash<FileIdentity, qsizetype> goneBySource_;
    QSet<qsizetype> taken_;
};

MirrorPlan::MirrorPlan(QList<MirrorFolder> &folders, const QStringList &inputs, ResultCache &cache, EventPump &pump,
                       const std::function<bool()> &stopped)
    : folders_(folders)
{
    for (MirrorFolder &folder : folders_) {
        QSet<QString> found;
        for (const int row : std::as_const(folder.rows))
            found.insert(inputs.value(row));
        folder.results = ResultsOfFolder(folder.folder, folder.copy, cache, found, pump, stopped);
        matchers_.push_back(std::make_unique<Matcher>(folder));
    }
}

MirrorPlan::~MirrorPlan() = default;

bool MirrorPlan::spare(ConversionJob &job, int folder)
{
    return folder >= 0 && size_t(folder) < matchers_.size() && matchers_[size_t(folder)]->match(job);
}

void MirrorPlan::finish()
{
    for (size_t i = 0; i < matchers_.size(); ++i) {
        MirrorFolder &folder = folders_[qsizetype(i)];
        folder.removals = matchers_[i]->removals();
        if (folder.removals.isEmpty())
            continue;
        if (!folder.readWhole)
            folder.refusal = QStringLiteral("could not be read whole");
        else if (folder.rows.isEmpty())
            folder.refusal = QStringLiteral("holds no audio file (is its disk mounted?)");
    }
}

QString RemoveResult(const QString &path, const FileIdentity &identity, const QString &copy)
{
    const FileIdentity now = IdentityAt(path);
    if (!now.exists)
        return {};
    if (now != identity)
        return QStringLiteral("it was replaced during the run");
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        return ReasonForError(errno);
    const QString root = QDir::cleanPath(copy);
    for (QString folder = FolderOfPath(path, QLatin1Char('/')); folder.startsWith(withSlash(root));
         folder = FolderOfPath(folder, QLatin1Char('/')))
        if (::rmdir(QFile::encodeName(folder).constData()) != 0)
            break;
    return {};
}
