// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/settings/Scramble.h"

namespace {
// Walks text and key together; `shift` maps one byte and one key byte.
template <class Shift>
QByteArray walk(const QByteArray &bytes, const QByteArray &key, EventPump &pump, Shift shift)
{
    QByteArray out(bytes.size(), Qt::Uninitialized);
    qsizetype p = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        pump(); // a long list never freezes the window
        const int a = static_cast<uchar>(bytes[i]);
        const int k = key.isEmpty() ? 0 : static_cast<uchar>(key[p]);
        if (!key.isEmpty())
            p = (p + 1) % key.size();
        out[i] = static_cast<char>(shift(a, k));
    }
    return out;
}
}

QString ScrambleText(const QString &text, const QString &key, EventPump &pump)
{
    const QByteArray bytes = walk(text.toUtf8(), key.toUtf8(), pump, [](int a, int k) {
        const int s = a + k;
        return s > 255 ? s - 255 : s; // 255, not 256: the result is never 0
    });
    return QString::fromLatin1(bytes);
}

QString UnscrambleText(const QString &text, const QString &key, EventPump &pump)
{
    const QByteArray bytes = walk(text.toLatin1(), key.toUtf8(), pump, [](int a, int k) {
        const int d = a - k;
        return d < 1 ? d + 255 : d;
    });
    return QString::fromUtf8(bytes);
}
