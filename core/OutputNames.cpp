// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/OutputNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

namespace {
using FileId = QPair<quint64, quint64>;

// Uses stat, not lstat, so a link to an input reports the input's own device and inode. An empty
// path fails without a system call.
bool statOf(const QString &path, struct stat &info)
{
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &info) == 0;
}
}

QString OutputPathFor(const QString &input, const QString *outputFolder, QChar separator)
{
    // StripExtension drops only the last extension, so "/music/a.b.wav" gives the name "a.b.m4a".
    const QString name = StripExtension(FileNameOfPath(input, separator)) + QStringLiteral(".m4a");
    const QString folder = outputFolder ? *outputFolder : FolderOfPath(input, separator);
    // Without an output folder, FolderOfPath keeps its trailing separator and the join below
    // doubles it. CollapseBackslashes merges that pair again.
    return CollapseBackslashes(folder + separator + name, separator);
}

QString RealPathKey(const QString &path)
{
    // cleanPath removes "." and ".." parts. Only the folder is resolved further, so a link used as
    // an output name stays a name inside its real folder.
    const QFileInfo info(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    const QString folder = info.absolutePath();
    // canonicalFilePath is empty for a folder that does not exist yet. The cleaned absolute folder
    // then stands in for it.
    const QString real = QFileInfo(folder).canonicalFilePath();
    return (real.isEmpty() ? folder : real) + QLatin1Char('/') + info.fileName();
}

bool FolderIgnoresCase(const QString &folder)
{
    QString existing = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // Climbs to the nearest existing folder so that a folder not yet made can still be probed. It
    // stops at "/".
    while (!QFileInfo(existing).isDir() && existing != QLatin1String("/"))
        existing = QFileInfo(existing).absolutePath();
    QByteArray name = QFile::encodeName(existing + QStringLiteral("/.tunemill-case-XXXXXX"));
    // mkostemp makes a new file with a unique name and never opens an existing one. When nothing
    // can be made there (read-only, no permission), the answer is false.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    // Only the letters of the fixed part change case: mkostemp's may be digits.
    QByteArray other = name;
    other.replace(".tunemill-case-", ".TUNEMILL-CASE-");
    struct stat info{};
    // The upper-case name is found only when the folder matched it to the file just made. The
    // probe file is removed whatever the answer.
    const bool same = ::lstat(other.constData(), &info) == 0;
    ::unlink(name.constData());
    return same;
}

// Tests can pass their own probe; otherwise each folder is probed on disk.
OutputPlanner::OutputPlanner(const QStringList &inputs, std::function<bool(const QString &)> ignoresCase)
    : probe_(ignoresCase ? std::move(ignoresCase) : std::function<bool(const QString &)>(FolderIgnoresCase))
{
    for (const QString &input : inputs) {
        const QString key = RealPathKey(input); // resolving links costs I/O: once per input
        inputPaths_.insert(key);
        foldedInputPaths_.insert(key.toCaseFolded());
        struct stat info{};
        // An input that cannot be stat'ed gets no device/inode entry and is known only by its
        // paths.
        if (statOf(input, info))
            inputFiles_.insert(FileId(info.st_dev, info.st_ino));
    }
}

bool OutputPlanner::ignoresCase(const QString &realKey)
{
    // Cached by the real folder part of the key, so each folder's probe, which creates a file,
    // runs once per planner.
    const QString folder = QFileInfo(realKey).path();
    const auto known = ignoresCase_.constFind(folder);
    if (known != ignoresCase_.constEnd())
        return *known;
    return *ignoresCase_.insert(folder, probe_(folder));
}

// The checks run from cheapest to dearest: exact real key, then the case-folded key when the
// folder ignores case, then device and inode. The last check catches hard links and links to the
// file itself.
bool OutputPlanner::isInput(const QString &path)
{
    const QString key = RealPathKey(path);
    if (inputPaths_.contains(key))
        return true;
    // exFAT through FUSE gives each spelling an inode of its own: only the
    // names show it is one file.
    if (foldedInputPaths_.contains(key.toCaseFolded()) && ignoresCase(key))
        return true;
    struct stat info{};
    return statOf(path, info) && inputFiles_.contains(FileId(info.st_dev, info.st_ino));
}

PlannedOutput OutputPlanner::plan(const QString &input, const QString *outputFolder)
{
    struct stat info{};
    if (!statOf(input, info))
        return {{}, errno == ENOENT || errno == ENOTDIR ? QStringLiteral("the file does not exist")
                                                         : QStringLiteral("the file cannot be read")};
    // A FIFO or a device would keep the encoder waiting for ever.
    if (!S_ISREG(info.st_mode))
        return {{}, QStringLiteral("not a regular file")};
    // Identifies the input as a file, so the same file named by two paths gets its earlier output
    // back.
    const QString inputId = QStringLiteral("%1:%2").arg(info.st_dev).arg(info.st_ino);

    const QString wanted = OutputPathFor(input, outputFolder);
    if (isInput(wanted))
        return {{}, QStringLiteral("its output would replace an input file")};
    const QString stem = wanted.endsWith(QLatin1String(".m4a")) ? wanted.chopped(4) : wanted;
    QString candidate = wanted;
    // The loop ends at the first candidate that is unclaimed and not an input, or that this same
    // input already claimed. For example, if "a.m4a" belongs to another input, "a (2).m4a" is
    // tried, then "a (3).m4a".
    for (int n = 2;; ++n) {
        const QString real = RealPathKey(candidate);
        // Names of one run never differ only in case: on some disks they
        // would be one file.
        const qsizetype nameStart = real.lastIndexOf(QLatin1Char('/')) + 1;
        // On a case-ignoring disk the whole key is folded. Otherwise only the name is folded, so
        // names differing only in case collide while folders differing in case stay apart.
        const QString key = ignoresCase(real) ? real.toCaseFolded()
                                              : real.left(nameStart) + real.mid(nameStart).toCaseFolded();
        const auto owner = claimedBy_.constFind(key);
        if (owner == claimedBy_.constEnd() ? !isInput(candidate) : *owner == inputId) {
            claimedBy_.insert(key, inputId);
            return {candidate, {}};
        }
        candidate = stem + QStringLiteral(" (%1).m4a").arg(n);
    }
}
