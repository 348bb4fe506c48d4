// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCursor>
#include <QString>

// Loads a pointer from a CUR (or ICO) file, with the hot spot the file names.
// Throws Failure when the file cannot be read as a picture.
QCursor LoadCursorFile(const QString &path);
