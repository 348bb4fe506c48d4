// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ClockText.h"

#include <algorithm>

QString ClockText(qint64 wholeSeconds)
{
    // A negative input counts as zero, so -5 shows as "0:00".
    const qint64 seconds = std::max<qint64>(0, wholeSeconds);
    // Below an hour the minutes are not padded: 125 gives "2:05", while 3723 gives "1:02:03".
    if (seconds < 3600)
        return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}
