// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <functional>
#include <optional>

// The value of the number a text starts with, read leniently: blanks, tabs
// and line feeds anywhere are skipped; 0 when there is none.
double LeadingNumber(const QString &text);

// The choices of the bit-rate list, highest first.
inline constexpr const char *BitRateChoices[] = {"320 kbps", "256 kbps", "224 kbps", "192 kbps", "160 kbps", "144 kbps",
                                                 "128 kbps", "112 kbps", "96 kbps",  "80 kbps",  "64 kbps",  "56 kbps",
                                                 "48 kbps",  "40 kbps",  "32 kbps",  "24 kbps",  "16 kbps",  "8 kbps"};

// The choice a text names, read as people type a rate: "192", "192k" and
// " 192 kbps" name "192 kbps". Nothing for a rate the list does not offer
// ("500") or for no rate at all ("best").
std::optional<QString> BitRateChoiceNamed(const QString &text);
// The rates of the list as plain numbers, lowest first: "8, 16, ..., 320".
QString BitRateChoicesText();

// The kbps of a bit-rate choice such as "128 kbps". Throws an overflow
// Failure outside the 16-bit range.
qint16 getBitRate(const QString &text);

// The encoder's "-ab" value for a rate in kbps: "128k".
QString RateText(qint16 kbps);

// The encoder's "-ab" value for a rate MediaInfo reports in bit/s
// ("1411200" -> "1411k"), at most mostKbps when that is given; the fallback
// when the rate is empty or not positive. Throws a type-mismatch Failure for
// a rate that is not a plain number, an overflow Failure for one out of
// range (none above mostKbps).
QString AudioBitRateText(const QString &rawBitRate, qint16 fallbackKbps, qint16 mostKbps = 0);

// The encoder's "-ab" value that keeps the input's probed rate (see
// AudioBitRateText), at most MostSameRateKbps: an AAC encoder gains nothing
// above it, and a lossless input's rate is many times that. The fallback is
// asked for only when that rate is unknown, so a bad fallback harms only
// the files that need it.
inline constexpr qint16 MostSameRateKbps = 320;
QString AudioBitRateOrFallback(const QString &rawBitRate, const std::function<qint16()> &fallbackKbps);

// The rate an MPEG audio file's frames average (.mp3, .mp2, .mp1, .mpa), in
// bit/s as MediaInfo writes rates, counted over every frame: a VBR file
// without a Xing or VBRI header tells MediaInfo only its first frame's (32
// kbit/s for one that starts with silence). Empty for any other file, or
// when the frames found cover less than half of the file.
QString MpegAverageBitRate(const QString &path);
