// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/run/OutputNames.h"

#include "core/files/FileNameBytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>
#include <sys/vfs.h>

namespace {
bool statOf(const QString &path, struct stat &info)
{
    // Its text would name another file, or none.
    if (HoldsRawBytes(path)) {
        errno = EILSEQ;
        return false;
    }
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &info) == 0;
}

// Longer names fail only when the finished result is renamed.
bool isNameTooLong(const QString &path)
{
    const qsizetype nameStart = path.lastIndexOf(QLatin1Char('/')) + 1;
    // No character takes more than three bytes.
    return (path.size() - nameStart) * 3 > NAME_MAX
        && QFile::encodeName(path.mid(nameStart)).size() > NAME_MAX;
}
}

QString OutputPathFor(const QString &input, const QString *outputFolder, QChar separator)
{
    // Built in one piece: a run makes one for each of its files.
    const qsizetype nameStart = input.lastIndexOf(separator) + 1;
    const qsizetype dot = input.lastIndexOf(QLatin1Char('.'));
    // StripExtension: a dot that is not the name's first character.
    const QStringView stem = QStringView(input).mid(nameStart, dot > nameStart ? dot - nameStart : -1);
    const QStringView folder = outputFolder ? QStringView(*outputFolder) : QStringView(input).left(nameStart);
    QString path;
    path.reserve(folder.size() + stem.size() + 5);
    path.append(folder).append(separator).append(stem).append(QLatin1String(".m4a"));
    return CollapseBackslashes(path, separator);
}

namespace {
// A file that stands under `name`, asked for with its ASCII letters in other
// case: the same file, or nothing at all, tells; another file, or one
// spelling of a file with an inode for each (exFAT through FUSE), does not.
std::optional<bool> standingTells(const QString &folder, const QString &name)
{
    QString other = name;
    for (QChar &c : other)
        if (c.unicode() < 0x80 && c.isLetter())
            c = c.isUpper() ? c.toLower() : c.toUpper();
    if (name.isEmpty() || other == name || name.contains(QLatin1Char('/')))
        return std::nullopt;
    const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + name);
    const QByteArray otherPath = QFile::encodeName(folder + QLatin1Char('/') + other);
    struct stat standing{}, asked{}, again{};
    if (::lstat(path.constData(), &standing) != 0)
        return std::nullopt;
    if (::lstat(otherPath.constData(), &asked) == 0)
        return IdentityOf(asked) == IdentityOf(standing) ? std::optional(true) : std::nullopt;
    // Not gone in between.
    if (errno == ENOENT && ::lstat(path.constData(), &again) == 0 && IdentityOf(again) == IdentityOf(standing))
        return false;
    return std::nullopt;
}
}

bool FolderIgnoresCase(const QString &folder, const QString &standingName)
{
    if (const std::optional<bool> told = standingTells(folder, standingName))
        return *told;
    const QString existing = NearestExistingFolder(folder);
    QByteArray name = QFile::encodeName(existing + QStringLiteral("/.tunemill-case-XXXXXX"));
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    // Only the letters of the fixed part change case: mkostemp's may be digits.
    QByteArray other = name;
    other.replace(".tunemill-case-", ".TUNEMILL-CASE-");
    struct stat info{};
    const bool same = ::lstat(other.constData(), &info) == 0;
    ::unlink(name.constData());
    return same;
}

bool FolderSeemsToIgnoreCase(const QString &folder)
{
    const QString existing = NearestExistingFolder(folder);
    const QDir dir(existing);
    const QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    const QSet<QString> listed(names.cbegin(), names.cend());
    for (const QString &name : names) {
        QString other = name.toUpper();
        if (other == name)
            other = name.toLower();
        if (other == name || listed.contains(other))
            continue;
        struct stat info{};
        return ::lstat(QFile::encodeName(dir.filePath(other)).constData(), &info) == 0;
    }
    struct statfs disk{};
    constexpr long fat = 0x4d44, exfat = 0x2011BAB0;
    return ::statfs(QFile::encodeName(existing).constData(), &disk) == 0 && (disk.f_type == fat || disk.f_type == exfat);
}

OutputPlanner::OutputPlanner(const QStringList &inputs, std::function<bool(const QString &)> ignoresCase, bool overwrite,
                             ResultCache *results)
    : probe_(std::move(ignoresCase))
    , overwrite_(overwrite)
    , results_(results)
{
    for (const QString &input : inputs) {
        if (HoldsRawBytes(input))
            continue; // never planned
        const QString key = realPaths_.key(input);
        inputPaths_.insert(key);
        Input known{{}, key};
        if (statOf(input, known.status)) {
            inputFiles_.insert(IdentityOf(known.status));
            inputs_.insert(input, known);
        }
    }
}

bool OutputPlanner::ignoresCase(const QString &realKey)
{
    const qsizetype slash = realKey.lastIndexOf(QLatin1Char('/'));
    // Asked again and again of the folder asked last.
    if (slash > 0 && slash == lastCaseFolder_.size() && QStringView(realKey).left(slash) == lastCaseFolder_)
        return lastIgnoresCase_;
    const QString folder = slash <= 0 ? QStringLiteral("/") : realKey.left(slash);
    const auto known = ignoresCase_.constFind(folder);
    if (known != ignoresCase_.constEnd()) {
        lastCaseFolder_ = folder;
        lastIgnoresCase_ = *known;
        return *known;
    }
    // Its wanted name tells without writing, where its earlier result stands.
    const bool ignores = probe_ ? probe_(folder) : FolderIgnoresCase(folder, realKey.mid(slash + 1));
    lastCaseFolder_ = folder;
    lastIgnoresCase_ = ignores;
    // Inputs are told apart by their names folded only where some folder needs it.
    if (ignores && foldedInputPaths_.isEmpty())
        for (const QString &input : std::as_const(inputPaths_))
            foldedInputPaths_.insert(input.toCaseFolded());
    return *ignoresCase_.insert(folder, ignores);
}

bool OutputPlanner::isInput(const QString &path, const QString &realKey, const StandingFile &standing)
{
    if (inputPaths_.contains(realKey))
        return true;
    // exFAT through FUSE gives each spelling an inode of its own: only the
    // names show it is one file.
    if (ignoresCase(realKey) && foldedInputPaths_.contains(realKey.toCaseFolded()))
        return true;
    // Nothing there, or a file that is no link: the look told what stat would.
    if (!standing.exists || standing.regular)
        return standing.exists && !HoldsRawBytes(path) && inputFiles_.contains(standing.identity);
    struct stat info{};
    return statOf(path, info) && inputFiles_.contains(IdentityOf(info));
}

QString OutputPlanner::nameKey(const QString &realKey)
{
    // Names of one run never differ only in case: on some disks they
    // would be one file.
    if (ignoresCase(realKey))
        return realKey.toCaseFolded();
    const qsizetype nameStart = realKey.lastIndexOf(QLatin1Char('/')) + 1;
    // Most names fold to themselves.
    const QStringView name = QStringView(realKey).mid(nameStart);
    if (std::all_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x80 && !c.isUpper(); }))
        return realKey;
    return realKey.left(nameStart) + name.toString().toCaseFolded();
}

StandingFile OutputPlanner::examine(const QString &path)
{
    // A mirror's results were looked at a moment ago, as the plan began.
    return results_ ? results_->examineOnce(path) : ExamineStandingFile(path);
}

PlannedOutput OutputPlanner::plan(const QString &input, const QString *outputFolder, const QString &relativeName,
                                  const QString &ending, const QString &part)
{
    if (input.isEmpty())
        return {{}, QStringLiteral("an empty name is not a file")};
    if (HoldsRawBytes(input))
        return {{}, NotUtf8Reason()};
    // As it was found when the plan began.
    Input known;
    if (const auto found = inputs_.constFind(input); found != inputs_.constEnd())
        known = *found;
    else if (!statOf(input, known.status))
        return {{}, errno == ENOENT || errno == ENOTDIR ? QStringLiteral("the file does not exist")
                                                         : QStringLiteral("the file cannot be read")};
    const struct stat &info = known.status;
    // A FIFO or a device would keep the encoder waiting for ever.
    if (!S_ISREG(info.st_mode))
        return {{}, QStringLiteral("not a regular file")};
    const FileIdentity inputId = IdentityOf(info);

    const QString wanted = relativeName.isEmpty()
        ? OutputPathFor(input, outputFolder).chopped(4) + ending
        : (outputFolder ? *outputFolder + QLatin1Char('/') : FolderOfPath(input, QLatin1Char('/'))) + relativeName;
    const QString wantedKey = realPaths_.key(wanted);
    // Looked at once, here and as the first name tried.
    std::optional<StandingFile> atWanted = examine(wanted);
    if (isInput(wanted, wantedKey, *atWanted))
        return {{}, QStringLiteral("its output would replace an input file")};
    const QString stem = wanted.endsWith(ending) ? wanted.chopped(ending.size()) : wanted;
    if (known.realKey.isEmpty())
        known.realKey = realPaths_.key(input);
    SourceRecord mine
        = RecordOfStatus(input, info, {}, results_ ? results_->placeOf(known.realKey) : PlaceOfRealPath(known.realKey));
    mine.part = part;
    bool digested = false; // read only for a result of its name, size and time found elsewhere: once
    auto take = [&](const QString &key, const PlannedOutput &output) {
        claims_.insert(key, {inputId, part, output});
        return output;
    };
    // This input's result from before it changed, where no unchanged one stands.
    QString ownKey;
    PlannedOutput own;
    QString candidate = wanted;
    for (int n = 2;; ++n) {
        if (isNameTooLong(candidate))
            return {{}, QStringLiteral("the file name is too long")};
        const bool first = candidate == wanted;
        const QString realKey = first ? wantedKey : realPaths_.key(candidate);
        const QString key = nameKey(realKey);
        const auto claim = claims_.constFind(key);
        if (claim != claims_.constEnd()) {
            if (claim->input == inputId && claim->part == part)
                return claim->told;
        } else {
            const StandingFile standing = first ? *atWanted : examine(candidate);
            // The wanted name was asked above.
            if (first || !isInput(candidate, realKey, standing)) {
                if (standing.record && !digested && NeedsContent(*standing.record, mine)) {
                    mine.content = ContentDigestOf(input).content;
                    digested = true;
                }
                const bool ours = standing.record && SameInput(*standing.record, mine);
                const bool unchanged = ours && SameContent(*standing.record, mine);
                PlannedOutput output{candidate, {}};
                if (unchanged && standing.complete)
                    output.finished = standing.record;
                // Its digests are known wherever it moves from now on.
                if (unchanged && results_ && !standing.record->content.isEmpty()
                    && standing.foundSource != FoundSource{inputId, mine.changedNs})
                    results_->sourceFound(candidate, {inputId, mine.changedNs});
                if (unchanged)
                    return take(key, output);
                if (!standing.exists || (overwrite_ && !standing.folder))
                    return ownKey.isEmpty() ? take(key, output) : take(ownKey, own);
                if (ours && ownKey.isEmpty()) {
                    ownKey = key;
                    own = output;
                }
            }
        }
        atWanted.reset();
        candidate = stem + QStringLiteral(" (%1)").arg(n) + ending;
    }
}
