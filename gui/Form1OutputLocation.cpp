// SPDX-License-Identifier: GPL-3.0-or-later
// Handlers of the "Save Option" group.
#include "gui/FolderPicker.h"
#include "core/Config.h"
#include "gui/Form1.h"
#include "core/files/PathHelpers.h"
#include "core/settings/Settings.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>

namespace {
// Either option stores both choices.
void saveOptionClick(Form1 &form, ErrorTrap &trap, SettingsStore &settings)
{
    // The folder frame follows outputFolderOption: it is enabled only while that option is
    // checked.
    trap.step(100, [&] { form.outputFolderFrame->setEnabled(form.outputFolderOption->isChecked()); });
    // Both options are written from their state at this moment, so the store holds the pair
    // whichever of them was clicked.
    trap.step(102, [&] {
        settings.write(Setting::outputFolderOption, BooleanText(form.outputFolderOption->isChecked()));
        settings.write(Setting::besideInputOption, BooleanText(form.besideInputOption->isChecked()));
    });
}
}

void Form1::onOutputFolderOptionClicked()
{
    ErrorTrap trap = HandlerTrap(Config::Location::Option3Click);
    // The two option handlers differ only in the location given to the trap.
    saveOptionClick(*this, trap, services_.settings);
}

void Form1::onBesideInputClicked()
{
    ErrorTrap trap = HandlerTrap(Config::Location::Option4Click);
    saveOptionClick(*this, trap, services_.settings);
}

void Form1::onAlbumTracksToggled(bool checked)
{
    // Restored from the store at start: written back only when changed there.
    if (!restoring_)
        services_.settings.write(Setting::AlbumTracks, BooleanText(checked));
}

void Form1::onOutputFolderChanged()
{
    ErrorTrap trap = HandlerTrap(Config::Location::Text1Change);
    // Each edit is written at once, with no check that the folder exists.
    trap.step(100, [&] { services_.settings.write(Setting::OutputFolder, outputFolderBox->text()); });
}

void Form1::onBrowseClicked()
{
    ErrorTrap trap = HandlerTrap(Config::Location::PushButton7Click);
    QString picked;
    trap.step(100, [&] {
        // The last folder picked is read back and passed to the dialog as its remembered folder.
        const QString remembered = services_.settings.read(Setting::LastFolderDot);
        picked = PickFolder(services_.dialogs, this, QStringLiteral("Please select folder:"), remembered);
    });
    // An empty result is taken as a cancel: neither the remembered folder nor the box changes.
    if (picked.isEmpty()) // 102: cancelled
        return;
    bool endsWithSeparator = false;
    trap.step(104, [&] {
        services_.settings.write(Setting::LastFolderDot, picked);
        endsWithSeparator = picked.endsWith(PlatformSeparator());
    });
    // The box always ends with the separator: a folder picked without one gets it added, while one
    // already ending with it, such as a root, is set as picked.
    if (!endsWithSeparator)
        trap.step(106, [&] { outputFolderBox->setText(picked + PlatformSeparator()); });
    else // the root
        trap.step(108, [&] { outputFolderBox->setText(picked); });
}
