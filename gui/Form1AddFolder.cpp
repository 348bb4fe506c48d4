// SPDX-License-Identifier: GPL-3.0-or-later
// "Add All WAV File(s) In Folder": every file of one extension in a folder tree.
#include "gui/FileList.h"
#include "core/Config.h"
#include "core/files/FolderWalk.h"
#include "gui/ErrorReport.h"
#include "gui/Form1.h"
#include "core/files/PathHelpers.h"
#include "core/settings/Settings.h"
#include "gui/FolderPicker.h"

#include <QScopeGuard>

void Form1::onAddFolderClicked()
{
    ErrorTrap trap = HandlerTrap(Config::Location::PushButton3Click);
    QString extension;
    trap.step(100, [&] {
        extension = services_.dialogs.askText(
            this, ApplicationTitle(),
            QStringLiteral("Enter file extension to load:\r\r(* for all files, txt for all txt files, doc for all doc "
                           "files, etc.)"),
            services_.settings.read(Setting::Extension));
    });
    // Stored before the folder is asked for, so a cancelled pick keeps it.
    if (!extension.isEmpty())
        trap.step(102, [&] { services_.settings.write(Setting::Extension, extension); });
    if (extension.isEmpty()) // 104
        return;

    QString folder;
    trap.step(106, [&] {
        const QString lastFolder = services_.settings.read(Setting::LastFolder);
        folder = PickFolder(services_.dialogs, this, QStringLiteral("Please select folder:"), lastFolder);
    });
    if (folder.isEmpty()) // 108
        return;
    trap.step(110, [&] { services_.settings.write(Setting::LastFolder, folder); });

    trap.step(112, [&] { AddFolderTree(folder, QStringLiteral("*.") + extension); });
}

void Form1::AddFolderTree(const QString &folder, const QString &pattern)
{
    // Busy until this walk ends, whatever else starts or ends meanwhile.
    BusyBegins(false);
    const auto done = qScopeGuard([this] { BusyEnds(); });
    services_.pump.now(); // the pointer reaches the screen only when events run
    QStringList folders{folder + PlatformSeparator()};
    CollectSubFolders(folders, true, services_.pump, BoxReporter(services_.dialogs, this));
    AddFilesOfFolders(fileList, folders, pattern, services_.pump);
}
