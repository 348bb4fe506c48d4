// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/encoding/Encoder.h"

#include "core/Failure.h"
#include "core/files/FileWrites.h"

#include <EncoderImages.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

// A kernel older than the flag refuses it; its memfds run anyway.
#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U
#endif

QString AddressWidthOfMachine(const QString &machine)
{
    const QString m = machine.toLower();
    return m.contains(QLatin1String("64")) || m == QLatin1String("s390x") ? QStringLiteral("64")
                                                                          : QStringLiteral("32");
}

QString GetProcessorAddressWidth()
{
    utsname name{};
    if (::uname(&name) != 0)
        throw Failure(ErrorNumber::InternalError, QStringLiteral("The system's machine name could not be read"));
    return AddressWidthOfMachine(QString::fromLocal8Bit(name.machine));
}

QByteArray ReadResource(const QString &type, int id)
{
    const EncoderImageBytes bytes = type == QLatin1String("CUSTOM") ? EncoderImageBytesFor(id) : EncoderImageBytes{};
    if (!bytes.data || bytes.size == 0)
        throw Failure(ErrorNumber::FileNotFound,
                      QStringLiteral("Resource %1 %2 is not part of this program").arg(type).arg(id));
    // No copy: the bytes live as long as the program.
    return QByteArray::fromRawData(reinterpret_cast<const char *>(bytes.data), qsizetype(bytes.size));
}

namespace {
// Nobody but this user and root can add, remove or rename what the folder
// holds.
bool onlyUserOrRootChanges(const struct stat &info, uid_t user)
{
    if (!S_ISDIR(info.st_mode) || (info.st_uid != user && info.st_uid != 0))
        return false;
    return !(info.st_mode & (S_IWGRP | S_IWOTH)) || (info.st_mode & S_ISVTX);
}

// The folder's real path when it will do for the encoder's folder; empty
// otherwise. Every folder above it counts too: whoever may rename one of them
// can put a folder of their own in its place.
QString safeParent(const QString &folder)
{
    if (folder.isEmpty())
        return {};
    char *resolved = ::realpath(QFile::encodeName(folder).constData(), nullptr);
    if (!resolved)
        return {};
    const QByteArray real(resolved);
    std::free(resolved);
    const uid_t user = ::geteuid();
    auto safe = [user](const QByteArray &path) {
        struct stat info{};
        // lstat: a link on the real path means it changed since it was resolved.
        return ::lstat(path.constData(), &info) == 0 && onlyUserOrRootChanges(info, user);
    };
    if (!safe("/"))
        return {};
    for (qsizetype slash = real.indexOf('/', 1); slash != -1; slash = real.indexOf('/', slash + 1))
        if (!safe(real.left(slash)))
            return {};
    if (!safe(real))
        return {};
    struct statvfs mount{};
    if (::access(real.constData(), W_OK | X_OK) != 0 || ::statvfs(real.constData(), &mount) != 0
        || (mount.f_flag & ST_NOEXEC))
        return {};
    return QFile::decodeName(real);
}

QString privateCacheFolder()
{
    const QByteArray home = qgetenv("HOME");
    if (home.isEmpty())
        return {};
    const QByteArray cache = home + "/.cache";
    const QByteArray folder = cache + "/tunemill";
    ::mkdir(cache.constData(), 0700); // made only when missing
    ::mkdir(folder.constData(), 0700);
    return QFile::decodeName(folder);
}

// Whether the kernel runs the program: the one proof for a program in memory
// (its exec may be refused, /proc missing). Ends it at once.
bool starts(const QString &program)
{
    QProcess trial;
    trial.setStandardInputFile(QProcess::nullDevice());
    trial.setStandardOutputFile(QProcess::nullDevice());
    trial.setStandardErrorFile(QProcess::nullDevice());
    trial.start(program, {QStringLiteral("-version")});
    const bool started = trial.waitForStarted(30000);
    trial.kill();
    trial.waitForFinished(-1);
    return started;
}
}

QString EncoderParentFolder()
{
    for (const char *variable : {"TEMP", "XDG_RUNTIME_DIR"})
        if (const QString folder = safeParent(qEnvironmentVariable(variable)); !folder.isEmpty())
            return folder;
    if (const QString folder = safeParent(privateCacheFolder()); !folder.isEmpty())
        return folder;
    return safeParent(QDir::tempPath());
}

DeployedEncoder::DeployedEncoder(const QByteArray &image)
{
    if (!image.startsWith("\x7f" "ELF") || !placeInMemory(image))
        placeInFolder(image);
}

bool DeployedEncoder::placeInMemory(const QByteArray &image)
{
    constexpr unsigned flags = MFD_CLOEXEC | MFD_ALLOW_SEALING;
    memory_ = ::memfd_create("tunemill-encoder", flags | MFD_EXEC);
    if (memory_ < 0 && errno == EINVAL)
        memory_ = ::memfd_create("tunemill-encoder", flags);
    if (memory_ < 0)
        return false;
    program_ = QStringLiteral("/proc/self/fd/%1").arg(memory_);
    // Close-on-exec closes it in every child, but only after the kernel has
    // opened the program through it.
    if (WriteAll(memory_, image)
        && ::fcntl(memory_, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) == 0
        && starts(program_))
        return true;
    ::close(memory_);
    memory_ = -1;
    program_.clear();
    return false;
}

void DeployedEncoder::placeInFolder(const QByteArray &image)
{
    const QString parent = EncoderParentFolder();
    if (parent.isEmpty())
        throw Failure(ErrorNumber::PermissionDenied,
                      QStringLiteral("No folder for the encoder: none of TEMP, XDG_RUNTIME_DIR, ~/.cache/tunemill "
                                     "and %1 is a folder that only you can change and where you may run programs")
                          .arg(QDir::tempPath()));
    // mkdtemp makes a new folder with mode 0700: nothing another user planted
    // can be in the way, and no other run shares it.
    QByteArray pattern = QFile::encodeName(parent + QStringLiteral("/tunemill-XXXXXX"));
    if (!::mkdtemp(pattern.data())) {
        const int error = errno;
        throw Failure(error == ENOSPC ? ErrorNumber::DiskFull
                          : error == EACCES || error == EROFS ? ErrorNumber::PermissionDenied
                                                              : ErrorNumber::PathNotFound,
                      QStringLiteral("No folder for the encoder could be made in %1: %2")
                          .arg(parent, QString::fromLocal8Bit(std::strerror(error))));
    }
    folder_ = QFile::decodeName(pattern);
    program_ = folder_ + QStringLiteral("/ffmpeg");
    try {
        WriteFileIfMissing(image, program_);
    } catch (...) {
        QDir(folder_).removeRecursively();
        throw;
    }
    QFile::setPermissions(program_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

DeployedEncoder::~DeployedEncoder()
{
    if (memory_ >= 0)
        ::close(memory_);
    if (!folder_.isEmpty())
        QDir(folder_).removeRecursively();
}

int EncoderResourceId(const QString &addressWidth)
{
    return addressWidth == QLatin1String("64") ? EncoderResource::Image64 : EncoderResource::Image32;
}

QByteArray EncoderImageForThisSystem()
{
    return ReadResource(QStringLiteral("CUSTOM"), EncoderResourceId(GetProcessorAddressWidth()));
}

QString InstalledEncoder(const QString &path)
{
    const QFileInfo program(path);
    if (!program.exists())
        throw Failure(ErrorNumber::FileNotFound,
                      QStringLiteral("%1 is missing; the ffmpeg package provides it").arg(path));
    if (!program.isFile() || !program.isExecutable())
        throw Failure(ErrorNumber::PermissionDenied, QStringLiteral("%1 is not a program you may run").arg(path));
    return path;
}
