// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/types.h>

enum class DiskKind {
    ExFat, // through exfat-fuse, from a loop device
    Fat,   // through fusefat, from the image itself (the kernel here has no vfat)
};

// An exFAT or FAT file system, as on a USB stick: names that differ only in
// case are one file, yet exfat-fuse gives each spelling an inode of its own.
// It lives in an image, owned by the given user (fusefat: by root). Only root
// may set one up; elsewhere isValid() is false and the test is skipped.
class CaseInsensitiveDisk {
public:
    CaseInsensitiveDisk(uid_t owner, gid_t group, DiskKind kind = DiskKind::ExFat)
    {
        if (!work_.isValid())
            return;
        // The owner reaches the disk through this folder.
        QFile::setPermissions(work_.path(), QFileDevice::Permissions(0x7755));
        const QString image = work_.filePath(QStringLiteral("disk.img"));
        mountPoint_ = work_.filePath(QStringLiteral("disk"));
        QProcess::execute(QStringLiteral("mkdir"), {mountPoint_});
        if (kind == DiskKind::Fat) {
            mounted_ = QProcess::execute(QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("64M"), image}) == 0
                && QProcess::execute(QStringLiteral("mkfs.vfat"), {image}) == 0 && quietly(QStringLiteral("fusefat"), {QStringLiteral("-o"), QStringLiteral("rw+"), image, mountPoint_});
            return;
        }
        if (QProcess::execute(QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("64M"), image}) != 0
            || QProcess::execute(QStringLiteral("mkfs.exfat"), {image}) != 0)
            return;
        QProcess losetup;
        losetup.start(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), image});
        if (!losetup.waitForFinished() || losetup.exitCode() != 0)
            return;
        device_ = QString::fromLocal8Bit(losetup.readAllStandardOutput()).trimmed();
        mounted_ = QProcess::execute(QStringLiteral("mount.exfat-fuse"),
                                     {QStringLiteral("-o"),
                                      QStringLiteral("uid=%1,gid=%2,umask=022").arg(owner).arg(group), device_,
                                      mountPoint_})
            == 0;
    }
    ~CaseInsensitiveDisk()
    {
        if (mounted_)
            QProcess::execute(QStringLiteral("umount"), {mountPoint_});
        if (!device_.isEmpty())
            QProcess::execute(QStringLiteral("losetup"), {QStringLiteral("-d"), device_});
    }
    CaseInsensitiveDisk(const CaseInsensitiveDisk &) = delete;
    CaseInsensitiveDisk &operator=(const CaseInsensitiveDisk &) = delete;

    bool isValid() const { return mounted_; }
    QString path() const { return mountPoint_; }

private:
    // fusefat tells the disk's layout on its output.
    static bool quietly(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(program, arguments);
        return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    QTemporaryDir work_;
    QString mountPoint_;
    QString device_;
    bool mounted_ = false;
};
