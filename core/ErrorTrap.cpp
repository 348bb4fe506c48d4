// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ErrorTrap.h"

#include "core/Config.h"

QString ErrorReportText(const QString &description, const QString &location, int line)
{
    // location is joined straight to "at line ", so any space or separator must end it; "\r\n" and
    // "\r\r" break the box into lines.
    return description + QStringLiteral("\r\n") + location + QStringLiteral("at line ")
        + QString::number(line) + QStringLiteral("\r\r")
        + QStringLiteral("Please email screenshot of this message to ") + QLatin1String(Config::SupportAddress);
}
