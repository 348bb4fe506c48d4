#pragma once

#include <QString>

// The value of the number a text starts with, read leniently: blanks, tabs
// and line feeds anywhere are skipped; 0 when there is none.
double LeadingNumber(const QString &text);

// The kbps of a bit-rate choice such as "128 kbps". Throws an overflow
// Failure outside the 16-bit range.
qint16 getBitRate(const QString &text);

// The encoder's "-ab" value for a rate in kbps: "128k".
QString RateText(qint16 kbps);

// The encoder's "-ab" value for a rate MediaInfo reports in bit/s
// ("1411200" -> "1411k"); the fallback when the rate is empty or not
// positive. Throws a type-mismatch Failure for a rate that is not a plain
// number, an overflow Failure for one out of range.
QString AudioBitRateText(const QString &rawBitRate, qint16 fallbackKbps);
