// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

// A tiny file system of its own (tmpfs), to see what a full disk does. Only
// root may mount one; elsewhere isValid() is false and the test is skipped.
class SmallDisk {
public:
    // More mount options after the size: ",noexec".
    explicit SmallDisk(const QString &size = QStringLiteral("200k"), const QString &options = {})
    {
        if (!folder_.isValid())
            return;
        mounted_ = QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"),
                                                                QStringLiteral("-o"), QStringLiteral("size=") + size + options,
                                                                QStringLiteral("tmpfs"), folder_.path()})
            == 0;
    }
    ~SmallDisk()
    {
        if (mounted_)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), folder_.path()});
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool isValid() const { return mounted_; }
    // From now on nothing on it can be changed, as on a disk mounted read-only.
    bool makeReadOnly()
    {
        return mounted_
            && QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,ro"), folder_.path()})
            == 0;
    }
    QString path() const { return folder_.path(); }

private:
    QTemporaryDir folder_;
    bool mounted_ = false;
};
