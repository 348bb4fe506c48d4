// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/FolderPicker.h"

#include "gui/Dialogs.h"

#include <QDir>

QString PickFolder(Dialogs &dialogs, QWidget *owner, const QString &prompt, const QString &initialFolder)
{
    const QString chosen = dialogs.pickFolder(owner, prompt, initialFolder);
    if (chosen.isEmpty())
        return {};
    // Cleaning drops a trailing separator and doubled ones before the platform's separators are
    // put back: "/home/a/" becomes "/home/a", and "/" stays "/".
    return QDir::toNativeSeparators(QDir::cleanPath(QDir::fromNativeSeparators(chosen)));
}
