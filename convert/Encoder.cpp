/*
 * Picks the encoder image that matches the machine's address width and places it as an owner-only
 * executable in a per-user folder under the temporary folder. ReadResource hands out the
 * compiled-in bytes without copying them. The folder has to exist before DeployEncoder writes into
 * it, and PrepareEncoderFolder creates and checks it. DeployEncoder writes to a partial name and
 * renames it into place. Every failure is thrown as a Failure carrying an ErrorNumber.
 */
#include "convert/Encoder.h"

#include "convert/PathHelpers.h"
#include "app/Failure.h"

#include <EncoderImages.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>
#endif

QString AddressWidthOfMachine(const QString &machine)
{
    const QString m = machine.toLower();
    // Any name containing "64" counts as 64-bit, so "x86_64" and "aarch64" give "64" while "i686"
    // and "armv7l" give "32". s390x has no "64" in its name, so it is listed on its own.
    return m.contains(QLatin1String("64")) || m == QLatin1String("s390x") ? QStringLiteral("64")
                                                                          : QStringLiteral("32");
}

QString GetProcessorAddressWidth()
{
#ifdef Q_OS_UNIX
    utsname name{};
    // The kernel's machine name decides the width, not the way this program was built.
    if (::uname(&name) != 0)
        throw Failure(ErrorNumber::InternalError, QStringLiteral("The system's machine name could not be read"));
    return AddressWidthOfMachine(QString::fromLocal8Bit(name.machine));
#else
    return AddressWidthOfMachine(QSysInfo::currentCpuArchitecture());
#endif
}

QByteArray ReadResource(const QString &type, int id)
{
    // Any type other than "CUSTOM" yields empty bytes, which leads to the not-found Failure below.
    const EncoderImageBytes bytes = type == QLatin1String("CUSTOM") ? EncoderImageBytesFor(id) : EncoderImageBytes{};
    if (!bytes.data || bytes.size == 0)
        throw Failure(ErrorNumber::FileNotFound,
                      QStringLiteral("Resource %1 %2 is not part of this program").arg(type).arg(id));
    // No copy: the bytes live as long as the program.
    return QByteArray::fromRawData(reinterpret_cast<const char *>(bytes.data), qsizetype(bytes.size));
}

QString EncoderFolder()
{
    // TEMP wins whenever it is set, on Unix too; an empty or unset TEMP falls back to
    // QDir::tempPath().
    QString temp = qEnvironmentVariable("TEMP");
    if (temp.isEmpty())
        temp = QDir::tempPath();
#ifdef Q_OS_UNIX
    // The numeric user id keeps users of one shared temporary folder apart: uid 1000 gives a
    // folder name ending in "-1000".
    const QString user = QString::number(::getuid());
#else
    const QString user = qEnvironmentVariable("USERNAME");
#endif
    return QDir::cleanPath(temp) + QStringLiteral("/tunemill-") + user;
}

QString EncoderPath()
{
#ifdef Q_OS_WIN
    return EncoderFolder() + QStringLiteral("/ffmpeg.exe");
#else
    return EncoderFolder() + QStringLiteral("/ffmpeg");
#endif
}

void PrepareEncoderFolder()
{
    const QString folder = EncoderFolder();
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(folder);
    // Mode 0700 applies only to a folder created here. An existing folder passes this step and is
    // judged by the checks below.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw Failure(errno == EACCES ? ErrorNumber::PermissionDenied : ErrorNumber::PathNotFound,
                      QStringLiteral("The encoder folder %1 could not be created").arg(folder));
    // Rejects anything that is not a folder, a folder owned by another uid, and a folder that its
    // group or others can write to.
    struct stat info{};
    // lstat: a link planted in a shared temporary folder must not be followed.
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()
        || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        throw Failure(ErrorNumber::PermissionDenied,
                      QStringLiteral("The encoder folder %1 is not a private folder of this user").arg(folder));
#else
    // On other systems the folder is only created; its owner and rights are not checked.
    if (!QDir().mkpath(folder))
        throw Failure(ErrorNumber::PathNotFound, QStringLiteral("The encoder folder %1 could not be created").arg(folder));
#endif
}

void DeployEncoder(const QByteArray &image)
{
    const QString target = EncoderPath();
    if (FileExists(target))
        return;
    // The process id in the partial name keeps two running copies of the program from writing the
    // same partial file.
    const QString partial = target + QStringLiteral(".partial-") + QString::number(QCoreApplication::applicationPid());
    QFile::remove(partial);
    WriteFileIfMissing(image, partial);
    // The rights are set before the rename, so the file at EncoderPath already has its execute
    // right when it appears.
    QFile::setPermissions(partial, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // rename() never replaces: an encoder that appeared meanwhile is used as it is.
    if (!QFile::rename(partial, target)) {
        QFile::remove(partial);
        // A failed rename is accepted when another process has already placed an encoder there.
        if (!FileExists(target))
            throw Failure(ErrorNumber::PathFileAccess, QStringLiteral("The encoder could not be written to %1").arg(target));
    }
}
