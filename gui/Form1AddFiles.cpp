// SPDX-License-Identifier: GPL-3.0-or-later
// "Add WAV File(s)": the file-open dialog, one file or many at a time.
#include "gui/FileList.h"
#include "core/Config.h"
#include "gui/Dialogs.h"
#include "gui/Form1.h"
#include "core/files/PathHelpers.h"
#include "core/media/InputFormats.h"

// With more than one entry, the dialog's list is read as a folder followed by file names in it.
void Form1::onAddFilesClicked()
{
    ErrorTrap trap = HandlerTrap(Config::Location::PushButton1Click);
    QStringList pieces;
    trap.step(100, [&] {
        pieces = services_.dialogs.openFiles(this, QStringLiteral("Add File(s) - Hold Ctrl to select multiple files"),
                                             AddFilesFilter());
    });
    if (pieces.isEmpty()) // cancelled
        return;
    if (pieces.size() == 1) {
        // A single entry is already a full path and is added as it stands.
        trap.step(102, [&] { AddFileRow(fileList, pieces.first()); });
        return;
    }
    // For {"Music", "a.wav", "b.wav"}, the rows are "Music" + separator + "a.wav" and then the
    // same for "b.wav". Each row is its own step, so one failed add shows its box and the rest are
    // still added.
    for (qsizetype i = 1; i < pieces.size(); ++i)
        trap.step(104, [&] { AddFileRow(fileList, CollapseBackslashes(pieces.first() + PlatformSeparator() + pieces[i])); });
}
