// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class Dialogs;
class QWidget;

// Asks for a folder, opening at the initial folder when it exists. The
// chosen folder without a trailing separator (but the root), or empty when
// the user cancelled.
QString PickFolder(Dialogs &dialogs, QWidget *owner, const QString &prompt, const QString &initialFolder);
