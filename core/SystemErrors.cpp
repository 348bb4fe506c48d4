// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/SystemErrors.h"

#include <cerrno>
#include <cstring>

QString ReasonForError(int error)
{
    switch (error) {
    case ENOSPC: return QStringLiteral("the disk is full");
    // Others may still have room on the disk: "full" would send them looking.
    case EDQUOT: return QStringLiteral("the disk quota is used up");
    case EACCES:
    case EPERM: return QStringLiteral("permission denied");
    case EROFS: return QStringLiteral("the disk is read-only");
    case ENAMETOOLONG: return QStringLiteral("the file name is too long");
    case ENOENT:
    case ENOTDIR: return QStringLiteral("the folder does not exist");
    case EISDIR: return QStringLiteral("a folder has the name of the result");
    }
    // The system's words, inside a sentence.
    QString words = QString::fromLocal8Bit(std::strerror(error));
    if (!words.isEmpty())
        words[0] = words[0].toLower();
    return words;
}

bool IsShortage(int error)
{
    return error == EMFILE || error == ENFILE || error == EAGAIN || error == ENOMEM;
}
