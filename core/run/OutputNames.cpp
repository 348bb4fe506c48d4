// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/run/OutputNames.h"

#include "core/files/FileNameBytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
    return QFile::encodeName(FileNameOfPath(path, QLatin1Char('/'))).size() > NAME_MAX;
}
}

QString OutputPathFor(const QString &input, const QString *outputFolder, QChar separator)
{
    const QString name = StripExtension(FileNameOfPath(input, separator)) + QStringLiteral(".m4a");
    const QString folder = outputFolder ? *outputFolder : FolderOfPath(input, separator);
    return CollapseBackslashes(folder + separator + name, separator);
}

bool FolderIgnoresCase(const QString &folder)
{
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
    : probe_(ignoresCase ? std::move(ignoresCase) : std::function<bool(const QString &)>(FolderIgnoresCase))
    , overwrite_(overwrite)
    , results_(results)
{
    for (const QString &input : inputs) {
        if (HoldsRawBytes(input))
            continue; // never planned
        const QString key = realPaths_.key(input);
        inputPaths_.insert(key);
        foldedInputPaths_.insert(key.toCaseFolded());
        struct stat info{};
        if (statOf(input, info)) {
            inputFiles_.insert(IdentityOf(info));
            inputStatus_.insert(input, info);
        }
    }
}

bool OutputPlanner::ignoresCase(const QString &realKey)
{
    const QString folder = QFileInfo(realKey).path();
    const auto known = ignoresCase_.constFind(folder);
    if (known != ignoresCase_.constEnd())
        return *known;
    return *ignoresCase_.insert(folder, probe_(folder));
}

bool OutputPlanner::isInput(const QString &path)
{
    const QString key = realPaths_.key(path);
    if (inputPaths_.contains(key))
        return true;
    // exFAT through FUSE gives each spelling an inode of its own: only the
    // names show it is one file.
    if (foldedInputPaths_.contains(key.toCaseFolded()) && ignoresCase(key))
        return true;
    struct stat info{};
    return statOf(path, info) && inputFiles_.contains(IdentityOf(info));
}

QString OutputPlanner::nameKey(const QString &path)
{
    const QString real = realPaths_.key(path);
    // Names of one run never differ only in case: on some disks they
    // would be one file.
    const qsizetype nameStart = real.lastIndexOf(QLatin1Char('/')) + 1;
    return ignoresCase(real) ? real.toCaseFolded() : real.left(nameStart) + real.mid(nameStart).toCaseFolded();
}

PlannedOutput OutputPlanner::plan(const QString &input, const QString *outputFolder, const QString &relativeName,
                                  const QString &ending, const QString &part)
{
    if (input.isEmpty())
        return {{}, QStringLiteral("an empty name is not a file")};
    if (HoldsRawBytes(input))
        return {{}, NotUtf8Reason()};
    // As it was found when the plan began.
    struct stat info{};
    if (const auto known = inputStatus_.constFind(input); known != inputStatus_.constEnd())
        info = *known;
    else if (!statOf(input, info))
        return {{}, errno == ENOENT || errno == ENOTDIR ? QStringLiteral("the file does not exist")
                                                         : QStringLiteral("the file cannot be read")};
    // A FIFO or a device would keep the encoder waiting for ever.
    if (!S_ISREG(info.st_mode))
        return {{}, QStringLiteral("not a regular file")};
    const QString inputId = QStringLiteral("%1:%2:%3").arg(info.st_dev).arg(info.st_ino).arg(part);

    const QString wanted = relativeName.isEmpty()
        ? OutputPathFor(input, outputFolder).chopped(4) + ending
        : (outputFolder ? *outputFolder + QLatin1Char('/') : FolderOfPath(input, QLatin1Char('/'))) + relativeName;
    if (isInput(wanted))
        return {{}, QStringLiteral("its output would replace an input file")};
    const QString stem = wanted.endsWith(ending) ? wanted.chopped(ending.size()) : wanted;
    SourceRecord mine = RecordOfStatus(input, info, {}, realPaths_.key(input));
    mine.part = part;
    bool digested = false; // read only for a result of its name, size and time found elsewhere: once
    auto take = [&](const QString &key, const PlannedOutput &output) {
        claimedBy_.insert(key, inputId);
        claimedAs_.insert(key, output);
        return output;
    };
    // This input's result from before it changed, where no unchanged one stands.
    QString ownKey;
    PlannedOutput own;
    QString candidate = wanted;
    for (int n = 2;; ++n) {
        if (isNameTooLong(candidate))
            return {{}, QStringLiteral("the file name is too long")};
        const QString key = nameKey(candidate);
        const auto owner = claimedBy_.constFind(key);
        if (owner != claimedBy_.constEnd()) {
            if (*owner == inputId)
                return claimedAs_.value(key);
        } else if (candidate == wanted || !isInput(candidate)) { // the wanted name was asked above
            const StandingFile standing = results_ ? results_->examine(candidate) : ExamineStandingFile(candidate);
            if (standing.record && !digested && NeedsContent(*standing.record, mine)) {
                mine.content = ContentDigestOf(input).content;
                digested = true;
            }
            const bool ours = standing.record && SameInput(*standing.record, mine);
            const bool unchanged = ours && SameContent(*standing.record, mine);
            PlannedOutput output{candidate, {}};
            if (unchanged && standing.complete)
                output.finished = standing.record;
            if (unchanged)
                return take(key, output);
            if (!standing.exists || (overwrite_ && !standing.folder))
                return ownKey.isEmpty() ? take(key, output) : take(ownKey, own);
            if (ours && ownKey.isEmpty()) {
                ownKey = key;
                own = output;
            }
        }
        candidate = stem + QStringLiteral(" (%1)").arg(n) + ending;
    }
}
