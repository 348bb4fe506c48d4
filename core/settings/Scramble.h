// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/EventPump.h"

#include <QString>

// The stored sample list is scrambled, byte by byte, with a short key. The
// bytes are the text's UTF-8 bytes, so any file name survives; every
// scrambled byte lies in 1..255 and is kept as the character of that code.
// Both let events through the pump as they go.
QString ScrambleText(const QString &text, const QString &key, EventPump &pump);
QString UnscrambleText(const QString &text, const QString &key, EventPump &pump);
