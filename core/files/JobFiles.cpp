// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/JobFiles.h"

#include "core/Failure.h"
#include "core/SystemErrors.h"
#include "core/files/Leftovers.h"
#include "core/files/PathHelpers.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// The name that opens this very file again, or `fallback` where /proc is
// not mounted (a bare container), which is the best there is.
QString procPath(int fd, const QString &fallback)
{
    const QString path = QStringLiteral("/proc/self/fd/%1").arg(fd);
    struct stat info{};
    return ::lstat(encoded(path).constData(), &info) == 0 ? path : fallback;
}

void closeIfOpen(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

FileIdentity identityAt(int folderFd, const QString &name)
{
    struct stat info{};
    if (::fstatat(folderFd, encoded(name).constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return {};
    return IdentityOf(info);
}

QString inputReason(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR: return QStringLiteral("the file no longer exists");
    case EACCES:
    case EPERM: return QStringLiteral("the file cannot be read: permission denied");
    }
    return QStringLiteral("the file cannot be read: %1").arg(ReasonForError(error));
}

QString folderReason(int error, const QString &folder)
{
    if (error == ENOENT || error == ENOTDIR)
        return QStringLiteral("the folder %1 does not exist").arg(QuotedIfUnprintable(folder));
    return ReasonForError(error);
}
}

OpenedInput::OpenedInput(const QString &path)
    : path_(path)
{
    // O_NONBLOCK: a FIFO put in the file's place opens at once instead of
    // waiting for a writer that never comes; it is refused below.
    fd_ = ::open(encoded(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) {
        const int error = errno;
        throw JobFileError(error, inputReason(error));
    }
    struct stat info{};
    if (::fstat(fd_, &info) != 0) {
        const int error = errno;
        closeIfOpen(fd_);
        throw JobFileError(error, inputReason(error));
    }
    if (!S_ISREG(info.st_mode)) {
        closeIfOpen(fd_);
        throw JobFileError(0, S_ISDIR(info.st_mode) ? QStringLiteral("the file has been replaced by a folder")
                                                    : QStringLiteral("the file is no longer a regular file"));
    }
}

OpenedInput::~OpenedInput()
{
    closeIfOpen(fd_);
}

QString OpenedInput::encoderPath() const
{
    return procPath(fd_, path_);
}

TemporaryOutput::TemporaryOutput(const QString &finalPath, const FileIdentity &replaces, LeftoverLedger *ledger)
    : finalName_(FileNameOfPath(finalPath, QLatin1Char('/')))
    , replaces_(replaces)
    , ledger_(ledger)
{
    const QString folder = FolderOfPath(finalPath, QLatin1Char('/'));
    folderName_ = folder;
    folderName_.chop(folderName_.size() > 1 && folderName_.endsWith(QLatin1Char('/')) ? 1 : 0);
    const QString &folderName = folderName_;
    auto fail = [&](int error, const QString &reason) {
        closeIfOpen(fileFd_);
        dropMark();
        closeIfOpen(privateFd_);
        if (!privateName_.isEmpty())
            ::unlinkat(folderFd_, encoded(privateName_).constData(), AT_REMOVEDIR);
        closeIfOpen(folderFd_);
        throw JobFileError(error, reason);
    };
    folderFd_ = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd_ < 0)
        fail(errno, folderReason(errno, folderName));
    // In a folder others may write to, a new name can be swapped for theirs
    // before it is opened: only a folder of this user's is used, and after a
    // few such tries the row fails rather than write anywhere else.
    for (int taken = 0; privateFd_ < 0; ++taken) {
        if (taken == 5)
            fail(EPERM, QStringLiteral("its temporary folder in %1 was taken by someone else")
                            .arg(QuotedIfUnprintable(folderName)));
        for (int attempt = 0;; ++attempt) {
            const QString candidate = PrivateFolderName(QRandomGenerator::global()->generate64());
            // Written down before it exists, and marked right after: a
            // program killed in between leaves at most an empty folder.
            if (ledger_)
                ledger_->add(folder + candidate);
            if (::mkdirat(folderFd_, encoded(candidate).constData(), 0700) == 0) {
                privateName_ = candidate;
                break;
            }
            const int error = errno;
            if (ledger_)
                ledger_->forget(folder + candidate);
            if (error != EEXIST || attempt > 100)
                fail(error, folderReason(error, folderName));
        }
        privatePath_ = folder + privateName_;
        privateFd_ = ::openat(folderFd_, encoded(privateName_).constData(),
                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat info{};
        // The owner, not the mode: FAT disks show every folder as their mount says.
        if (privateFd_ >= 0 && ::fstat(privateFd_, &info) == 0 && info.st_uid == ::geteuid())
            break;
        closeIfOpen(privateFd_);
        if (ledger_)
            ledger_->forget(privatePath_);
        privateName_.clear(); // not ours to remove
    }
    // Without the mark a later start takes the folder for someone else's.
    if (ledger_ && !ledger_->mark().isEmpty()) {
        const QByteArray &mark = ledger_->mark();
        const int fd = ::openat(privateFd_, LeftoverMarkName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            [[maybe_unused]] const ssize_t written = ::write(fd, mark.constData(), size_t(mark.size()));
            ::close(fd);
        }
    }
    // The final name inside: a result kept here when it cannot move says
    // what it is. A short stem keeps it within the name limit anyway.
    fileName_ = finalName_.size() > 200 ? finalName_.right(200) : finalName_;
    fileFd_ = ::openat(privateFd_, encoded(fileName_).constData(),
                       O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fileFd_ < 0)
        fail(errno, ReasonForError(errno));
}

TemporaryOutput::~TemporaryOutput()
{
    closeIfOpen(fileFd_);
    if (!done_) {
        ::unlinkat(privateFd_, encoded(fileName_).constData(), 0);
        dropMark();
        ::unlinkat(folderFd_, encoded(privateName_).constData(), AT_REMOVEDIR);
        if (ledger_)
            ledger_->forget(privatePath_);
    }
    closeIfOpen(privateFd_);
    closeIfOpen(folderFd_);
}

QString TemporaryOutput::encoderPath() const
{
    return procPath(fileFd_, privatePath_ + QLatin1Char('/') + fileName_);
}

void TemporaryOutput::dropMark()
{
    if (privateFd_ >= 0)
        ::unlinkat(privateFd_, LeftoverMarkName, 0);
}

void TemporaryOutput::keep()
{
    // What is kept stays whatever a later start finds in ledgers.
    dropMark();
    done_ = true;
    if (ledger_)
        ledger_->forget(privatePath_);
}

FileIdentity TemporaryOutput::identity() const
{
    struct stat info{};
    return fileFd_ >= 0 && ::fstat(fileFd_, &info) == 0 ? IdentityOf(info) : FileIdentity{};
}

bool TemporaryOutput::commit(const FileIdentity &madeThisRun,
                             const std::function<bool(const FileIdentity &)> &sameResult)
{
    const QByteArray from = encoded(fileName_);
    const QByteArray to = encoded(finalName_);
    const auto unplanned = [&](const FileIdentity &standing) {
        return standing.exists && standing != replaces_ && standing != madeThisRun;
    };
    const auto othersAreThis = [&] {
        const FileIdentity standing = identityAt(folderFd_, finalName_);
        return unplanned(standing) && sameResult && sameResult(standing);
    };
    const FileIdentity standing = identityAt(folderFd_, finalName_);
    int error = 0;
    if (standing.exists) {
        // Only what the plan meant to replace, and still that, in one step.
        if (unplanned(standing))
            error = EEXIST;
        else if (::renameat(privateFd_, from.constData(), folderFd_, to.constData()) != 0)
            error = errno;
    } else if (::renameat2(privateFd_, from.constData(), folderFd_, to.constData(), RENAME_NOREPLACE) != 0) {
        error = errno;
        // Not every file system knows the flag: look, then rename.
        if (error == EINVAL || error == ENOSYS) {
            error = identityAt(folderFd_, finalName_).exists ? EEXIST : 0;
            if (!error && ::renameat(privateFd_, from.constData(), folderFd_, to.constData()) != 0)
                error = errno;
        }
    }
    // The other run may have taken the name between the look and the
    // rename: judged only once it has.
    if (error == EEXIST && othersAreThis())
        return false;
    if (!error) {
        done_ = true;
        dropMark();
        ::unlinkat(folderFd_, encoded(privateName_).constData(), AT_REMOVEDIR);
        if (ledger_)
            ledger_->forget(privatePath_);
        return true;
    }
    if (error == ENOENT) // the folder went while the file was encoded: nothing is left to keep
        throw Failure(ErrorNumber::PathNotFound,
                      QStringLiteral("the folder %1 was removed during the run")
                          .arg(QuotedIfUnprintable(folderName_)));
    if (error == EISDIR || error == ENOTEMPTY)
        throw Failure(ErrorNumber::PathFileAccess, ReasonForError(EISDIR));
    keep();
    const QString kept = privatePath_ + QLatin1Char('/') + fileName_;
    if (error == EEXIST)
        throw Failure(ErrorNumber::PathFileAccess,
                      QStringLiteral("%1 appeared during the run and was left alone; the result is kept as %2")
                          .arg(QuotedIfUnprintable(finalName_), QuotedIfUnprintable(kept)));
    throw Failure(error == ENOSPC ? ErrorNumber::DiskFull : ErrorNumber::PermissionDenied,
                  QStringLiteral("the result could not take its name (%1); it is kept as %2")
                      .arg(ReasonForError(error), QuotedIfUnprintable(kept)));
}
