// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// File names are bytes; this program's names are text. A name whose bytes are
// not UTF-8 cannot be given back to the system, nor to the encoder, by its
// text. Such names keep their bytes in the text: each byte that is not UTF-8
// becomes one code unit U+DC80..U+DCFF, which no decoded name can hold.

// The text of a name or path as the system gives it.
QString NameFromBytes(const QByteArray &bytes);
// True when the text holds a byte that is not UTF-8: no file call can name it.
bool HoldsRawBytes(const QString &name);
// The reason given for such a name.
QString NotUtf8Reason();
