// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

// A time as a clock shows it: "0:42", "12:05", "1:02:03"; never negative.
QString ClockText(qint64 wholeSeconds);
