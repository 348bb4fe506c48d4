// "Add WAV File(s)": the file-open dialog, one file or many at a time.
#include "intake/FileList.h"
#include "app/Config.h"
#include "app/Dialogs.h"
#include "app/Form1.h"
#include "convert/InputFormats.h"
#include "convert/PathHelpers.h"

void Form1::PushButton1_Click()
{
    ErrorTrap trap = HandlerTrap(Config::Location::PushButton1Click);
    QStringList pieces;
    trap.step(100, [&] {
        pieces = services_.dialogs.openFiles(this, QStringLiteral("Add File(s) - Hold Ctrl to select multiple files"),
                                             AddFilesFilter());
    });
    if (pieces.isEmpty()) // cancelled
        return;
    // One piece is a whole path, added as it stands; with more, the first is the folder and the
    // rest are names in it.
    if (pieces.size() == 1) {
        trap.step(102, [&] { AddFileRow(ListView1, pieces.first()); });
        return;
    }
    // Starting at 1 keeps the folder itself out: three pieces give two rows, the folder joined to
    // each name by the platform separator.
    for (qsizetype i = 1; i < pieces.size(); ++i)
        trap.step(104, [&] { AddFileRow(ListView1, CollapseBackslashes(pieces.first() + PlatformSeparator() + pieces[i])); });
}
