// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QUrl>

#include <functional>

// The application title derived from a product name: cut at the last blank,
// again while longer than 40 characters. A name without a blank stays whole.
QString DeriveApplicationTitle(const QString &productName);

// The desktop folder the system names (XDG user dirs) when it exists, else
// the home folder; followed by the separator.
QString GetDesktopFolder();

// Opens the maker's page at one start in a hundred. randomFraction gives a
// number in [0, 1); openUrl returns false when the page could not be opened,
// which throws Failure.
void OpenMakerPageAtRandom(const std::function<double()> &randomFraction,
                           const std::function<bool(const QUrl &)> &openUrl);
// The number drawn from a random fraction: 1 to 100.
int DrawOneToHundred(double randomFraction);
