// "Add All WAV File(s) In Folder": every file of one extension in a folder tree.
#include "intake/FileList.h"
#include "intake/FolderWalk.h"
#include "app/Config.h"
#include "app/ErrorReport.h"
#include "app/Form1.h"
#include "app/Settings.h"
#include "convert/PathHelpers.h"
#include "editing/FolderPicker.h"

void Form1::PushButton3_Click()
{
    ErrorTrap trap(QString::fromLatin1(Config::Location::PushButton3Click), BoxReporter(services_.dialogs, this));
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

    trap.step(112, [&] { setMousePointer(Pointer::Hourglass); });
    trap.step(114, [&] { AddFolderTree(folder, QStringLiteral("*.") + extension); });
    trap.step(116, [&] { setMousePointer(Pointer::Default); });
}

void Form1::AddFolderTree(const QString &folder, const QString &pattern)
{
    QStringList folders{folder + PlatformSeparator()};
    GetSubDirectories2016(folders, true, services_.pump, BoxReporter(services_.dialogs, this));
    AddFilesOfFolders(ListView1, folders, pattern, services_.pump);
}
