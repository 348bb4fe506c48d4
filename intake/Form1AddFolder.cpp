// "Add All WAV File(s) In Folder": every file of one extension in a folder tree.
#include "intake/FileList.h"
#include "intake/FolderWalk.h"
#include "app/Config.h"
#include "app/ErrorReport.h"
#include "app/Form1.h"
#include "app/Settings.h"
#include "convert/PathHelpers.h"
#include "editing/FolderPicker.h"

#include <QScopeGuard>

void Form1::PushButton3_Click()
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
    // Put back as found: the hourglass of a run going on must stay, or the
    // list could be cleared in the middle of the run.
    const int found = mousePointer_;
    const auto restore = qScopeGuard([&] { setMousePointer(found); });
    setMousePointer(Pointer::Hourglass);
    services_.pump.now(); // the pointer reaches the screen only when events run
    QStringList folders{folder + PlatformSeparator()};
    GetSubDirectories2016(folders, true, services_.pump, BoxReporter(services_.dialogs, this));
    AddFilesOfFolders(ListView1, folders, pattern, services_.pump);
}
