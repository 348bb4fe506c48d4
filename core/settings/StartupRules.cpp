// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/settings/StartupRules.h"

#include "core/Config.h"
#include "core/Failure.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cmath>

namespace {
// Returns the text before its last blank; a text with no blank comes back whole.
QString cutAtLastBlank(const QString &text)
{
    const qsizetype blank = text.lastIndexOf(QLatin1Char(' '));
    return blank < 0 ? text : text.left(blank);
}
}

QString DeriveApplicationTitle(const QString &productName)
{
    QString title = cutAtLastBlank(productName);
    // The first cut always happens, and later ones only while over 40 characters and a blank
    // remains: "A B" gives "A" even though it is short.
    while (title.size() > 40 && title.contains(QLatin1Char(' ')))
        title = cutAtLastBlank(title);
    return title;
}

QString GetDesktopFolder()
{
    // Many systems have no desktop folder; a conversion into a missing folder
    // is refused, and the home folder is always there.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    // cleanPath drops a trailing slash except on the root "/", so the next line adds one only when
    // it is missing.
    folder = QDir::cleanPath(folder);
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

int DrawOneToHundred(double randomFraction)
{
    // For example, 0.064 gives floor(6.4) + 1 = 7; a fraction in [0, 1) gives 1 to 100.
    return static_cast<int>(std::floor(randomFraction * 100.0)) + 1;
}

void OpenMakerPageAtRandom(const std::function<double()> &randomFraction,
                           const std::function<bool(const QUrl &)> &openUrl)
{
    // Only a draw of exactly 7 opens the page.
    if (DrawOneToHundred(randomFraction()) != 7)
        return;
    if (!openUrl(QUrl(QString::fromLatin1(Config::MakerPage))))
        throw Failure(ErrorNumber::FileNotFound, QStringLiteral("The maker's page could not be opened"));
}
