// SPDX-License-Identifier: GPL-3.0-or-later
// The sample files in the "Samples" folder beside the program.
#include "core/Config.h"
#include "core/settings/Scramble.h"
#include "gui/Dialogs.h"
#include "gui/Form1.h"
#include "core/files/FileChecks.h"
#include "core/files/PathHelpers.h"
#include "core/settings/Settings.h"
#include "gui/FileList.h"
#include "core/files/FolderWalk.h"

#include <QTreeWidget>
#include <QUrl>

namespace {
// Full paths of the files matching "*.*" in the Samples folder beside the program, joined by '|';
// an empty folder gives an empty string.
QString sampleList(const QString &programFolder)
{
    const QString folder = programFolder + QStringLiteral("/Samples");
    QStringList paths;
    for (const QString &name : ListFilesInFolder(folder, QStringLiteral("*.*")))
        paths << folder + QLatin1Char('/') + name;
    return paths.join(QLatin1Char('|'));
}
}

void Form1::PrepareSamples()
{
    const QString key = QString::fromLatin1(Config::SampleListKey);
    // Stored scrambled under Snapshot with Config::SampleListKey, the same key LoadSamples
    // unscrambles with, so the two must stay alike.
    services_.settings.write(Setting::Snapshot, ScrambleText(sampleList(services_.programFolder), key, services_.pump));
}

void Form1::LoadSamples(QTreeWidget *list)
{
    // When nothing is stored, SnapshotDefaultWhenLoading is read in its place.
    const QString stored =
        services_.settings.read(Setting::Snapshot, QString::fromLatin1(Setting::SnapshotDefaultWhenLoading));
    const QString text = UnscrambleText(stored, QString::fromLatin1(Config::SampleListKey), services_.pump);
    // An empty text gives no entries, since splitting it would give one empty entry.
    const QStringList entries = text.isEmpty() ? QStringList() : text.split(QLatin1Char('|'));
    QStringList existing;
    // Entries whose file no longer exists are dropped before any row is added.
    for (const QString &entry : entries)
        if (FileExists(entry))
            existing << entry;
    AddFileRowsNotListed(list, existing);
    // The question comes even when no entry was added.
    const auto answer = services_.dialogs.showMessage(
        this, ApplicationTitle(),
        QStringLiteral("Would you like this software to open the folder where these sample files are stored (so that "
                       "you can view them before working with them)?"),
        Dialogs::Icon::None, Dialogs::Buttons::YesNo);
    if (answer == Dialogs::Answer::Yes)
        services_.openUrl(QUrl::fromLocalFile(services_.programFolder + QStringLiteral("/Samples/")));
}

void Form1::onLoadSamplesClicked()
{
    ErrorTrap trap = HandlerTrap(Config::Location::PushButton5Click);
    trap.step(100, [&] { LoadSamples(fileList); });
}
