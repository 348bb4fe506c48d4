/*
 * Picks and unpacks the bundled encoder. The kernel's machine name from uname decides the address
 * width, which selects the embedded 64-bit or 32-bit image. DeployedEncoder writes that image as
 * an owner-only executable into a fresh folder under EncoderParentFolder, and removes the folder
 * on failure or destruction.
 */
#include "core/Encoder.h"

#include "core/PathHelpers.h"
#include "core/Failure.h"

#include <EncoderImages.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/utsname.h>

QString AddressWidthOfMachine(const QString &machine)
{
    const QString m = machine.toLower();
    // A substring test, so "x86_64", "aarch64" and "ppc64le" give "64" and "i686" gives "32";
    // "s390x" is named on its own because its name has no "64".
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
    // Only type "CUSTOM" is looked up; any other type, or an id with no bytes, throws
    // FileNotFound.
    const EncoderImageBytes bytes = type == QLatin1String("CUSTOM") ? EncoderImageBytesFor(id) : EncoderImageBytes{};
    if (!bytes.data || bytes.size == 0)
        throw Failure(ErrorNumber::FileNotFound,
                      QStringLiteral("Resource %1 %2 is not part of this program").arg(type).arg(id));
    // No copy: the bytes live as long as the program.
    return QByteArray::fromRawData(reinterpret_cast<const char *>(bytes.data), qsizetype(bytes.size));
}

QString EncoderParentFolder()
{
    for (const char *variable : {"TEMP", "XDG_RUNTIME_DIR"}) {
        const QString folder = qEnvironmentVariable(variable);
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            return QDir::cleanPath(folder);
    }
    return QDir::cleanPath(QDir::tempPath());
}

DeployedEncoder::DeployedEncoder(const QByteArray &image)
{
    // mkdtemp makes a new folder with mode 0700: nothing another user planted
    // can be in the way, and no other run shares it.
    const QString parent = EncoderParentFolder();
    QByteArray pattern = QFile::encodeName(parent + QStringLiteral("/tunemill-XXXXXX"));
    if (!::mkdtemp(pattern.data())) {
        // errno is saved at once, before building the QString and the Failure can change it.
        const int error = errno;
        throw Failure(error == ENOSPC ? ErrorNumber::DiskFull
                          : error == EACCES || error == EROFS ? ErrorNumber::PermissionDenied
                                                              : ErrorNumber::PathNotFound,
                      QStringLiteral("No folder for the encoder could be made in %1: %2")
                          .arg(parent, QString::fromLocal8Bit(std::strerror(error))));
    }
    folder_ = QFile::decodeName(pattern);
    try {
        WriteFileIfMissing(image, path());
    } catch (...) {
        QDir(folder_).removeRecursively();
        throw;
    }
    QFile::setPermissions(path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

DeployedEncoder::~DeployedEncoder()
{
    QDir(folder_).removeRecursively();
}

QString DeployedEncoder::path() const
{
    return folder_ + QStringLiteral("/ffmpeg");
}

QByteArray EncoderImageForThisSystem()
{
    return ReadResource(QStringLiteral("CUSTOM"), GetProcessorAddressWidth() == QLatin1String("64") ? 102 : 101);
}
