// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHashFunctions>
#include <QString>
#include <QtGlobal>

// A file as the system knows it, whatever names lead to it: its device and
// inode. One such identity is one file, one folder or one link.
struct FileIdentity {
    bool exists = false;
    quint64 device = 0;
    quint64 inode = 0;

    bool operator==(const FileIdentity &) const = default;
};

inline size_t qHash(const FileIdentity &identity, size_t seed = 0)
{
    return qHashMulti(seed, identity.exists, identity.device, identity.inode);
}

// From what stat() or fstat() told of it.
template <class Status>
FileIdentity IdentityOf(const Status &info)
{
    return {true, quint64(info.st_dev), quint64(info.st_ino)};
}

// What stands at a path now, links not followed; none when nothing does.
FileIdentity IdentityAt(const QString &path);
