// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// What a result is made to fit beyond its audio, for the device it goes to:
// each part off unless asked for.
struct ResultFit {
    // A front cover larger than this many pixels a side is scaled down to
    // fit as a baseline JPEG, and only the front cover is kept; 0: every
    // picture as it is.
    int coverSize = 0;
    // The result is measured and given ReplayGain and Sound Check tags.
    bool loudness = false;

    bool operator==(const ResultFit &) const = default;

    // The rate asked as a record keeps it, without the fit after it.
    static QString rateOnly(const QString &recorded) { return recorded.section(QLatin1Char(' '), 0, 0); }

    // How a result's record keeps it after the rate asked: a result made
    // to another fit is not this run's, though it holds the same audio.
    // Empty when nothing is asked, as records made before fits were.
    QString recorded() const
    {
        QString text;
        if (coverSize > 0)
            text += QStringLiteral(" cover=%1").arg(coverSize);
        if (loudness)
            text += QStringLiteral(" loudness");
        return text;
    }
};
