// SPDX-License-Identifier: GPL-3.0-or-later
// "Add All WAV File(s) In Folder": every file of one extension in a folder tree.
#include "gui/FileList.h"
#include "core/Config.h"
#include "core/files/FolderWalk.h"
#include "gui/ErrorReport.h"
#include "gui/Form1.h"
#include "core/files/PathHelpers.h"
#include "core/run/RunMessages.h"
#include "core/settings/Settings.h"
#include "gui/FolderPicker.h"
#include "gui/ProgressBar.h"

#include <QScopeGuard>

#include <optional>

namespace {
// The music (an empty pattern) for an empty answer or "*": a library's
// pictures, logs and sheets would only end as failed rows.
QString patternOfExtension(const QString &extension)
{
    if (extension.isEmpty() || extension == QLatin1String("*"))
        return {};
    return QStringLiteral("*.") + extension;
}
}

void Form1::onAddFolderClicked()
{
    ErrorTrap trap = HandlerTrap(Config::Location::PushButton3Click);
    std::optional<QString> extension;
    trap.step(100, [&] {
        extension = services_.dialogs.askText(
            this, ApplicationTitle(),
            QStringLiteral("Enter file extension to load:\r\r(* for all files, txt for all txt files, doc for all doc "
                           "files, etc.)\r\r* or nothing takes every audio file, and no pictures, playlists, logs or "
                           "cue sheets."),
            services_.settings.read(Setting::Extension));
    });
    if (!extension) // 104: cancelled
        return;
    // Stored before the folder is asked for, so a cancelled pick keeps it.
    trap.step(102, [&] { services_.settings.write(Setting::Extension, *extension); });

    QString folder;
    trap.step(106, [&] {
        const QString lastFolder = services_.settings.read(Setting::LastFolder);
        folder = PickFolder(services_.dialogs, this, QStringLiteral("Please select folder:"), lastFolder);
    });
    if (folder.isEmpty()) // 108
        return;
    trap.step(110, [&] { services_.settings.write(Setting::LastFolder, folder); });

    const int rowsBefore = RowCount(fileList);
    QStringList foldersLeftOut;
    trap.step(112, [&] { AddFolderTree(folder, patternOfExtension(*extension), foldersLeftOut); });
    trap.step(114, [&] { ShowAdded(rowsBefore, foldersLeftOut); });
}

void Form1::AddFolderTree(const QString &folder, const QString &pattern, QStringList &foldersLeftOut)
{
    // Busy until this walk ends, whatever else starts or ends meanwhile.
    BusyBegins(false);
    const auto done = qScopeGuard([this] { BusyEnds(); });
    services_.pump.now(); // the pointer reaches the screen only when events run
    QStringList folders{folder + PlatformSeparator()};
    WalkRule rule;
    rule.folderLeftOut = [&](const QString &leftOut, const QString &reason) {
        foldersLeftOut << QuotedIfUnprintable(leftOut) + QStringLiteral(": ") + reason;
    };
    CollectSubFolders(folders, true, services_.pump, BoxReporter(services_.dialogs, this), {}, rule);
    AddFilesOfFolders(fileList, folders, pattern, services_.pump);
}

void Form1::ShowAdded(int rowsBefore, const QStringList &foldersLeftOut)
{
    // A run's bar tells of the run.
    if (!converting_) {
        const int added = RowCount(fileList) - rowsBefore;
        progressBar->setText(added == 1 ? QStringLiteral("1 file added") : QStringLiteral("%1 files added").arg(added));
    }
    if (!foldersLeftOut.isEmpty())
        services_.dialogs.showMessage(this, ApplicationTitle(),
                                      QString::fromLatin1(FoldersLeftOutHeading) + QLatin1Char('\r')
                                          + foldersLeftOut.join(QLatin1Char('\r'))
                                          + QStringLiteral("\r\rTheir files were not added."),
                                      Dialogs::Icon::Warning, Dialogs::Buttons::Ok);
}
