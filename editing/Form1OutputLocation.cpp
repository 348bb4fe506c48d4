// Handlers of the "Save Option" group.
#include "editing/FolderPicker.h"
#include "app/Config.h"
#include "app/Form1.h"
#include "app/Settings.h"
#include "convert/PathHelpers.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>

namespace {
// Either option stores both choices. The folder box follows even when they
// cannot be stored; one refused write is one box.
void saveOptionClick(Form1 &form, ErrorTrap &trap, SettingsStore &settings)
{
    // Runs first, so the folder box follows the choice even when step 102 cannot store it.
    trap.step(100, [&] { form.Frame4->setEnabled(form.Option3->isChecked()); });
    trap.step(102, [&] {
        // Selecting one option clears the other, so a click on either one stores both states.
        settings.write(Setting::Option3, BooleanText(form.Option3->isChecked()));
        settings.write(Setting::Option4, BooleanText(form.Option4->isChecked()));
    });
}
}

void Form1::Option3_Click()
{
    // The location names this handler in any error box the trap shows.
    ErrorTrap trap = HandlerTrap(Config::Location::Option3Click);
    saveOptionClick(*this, trap, services_.settings);
}

void Form1::Option4_Click()
{
    ErrorTrap trap = HandlerTrap(Config::Location::Option4Click);
    saveOptionClick(*this, trap, services_.settings);
}

void Form1::Text1_Change()
{
    ErrorTrap trap = HandlerTrap(Config::Location::Text1Change);
    trap.step(100, [&] { services_.settings.write(Setting::OutputFolder, Text1->text()); });
}

void Form1::PushButton7_Click()
{
    ErrorTrap trap = HandlerTrap(Config::Location::PushButton7Click);
    // Stays empty if step 100 fails, and the handler then returns as it would on a cancel.
    QString picked;
    trap.step(100, [&] {
        const QString remembered = services_.settings.read(Setting::LastFolderDot);
        picked = PickFolder(services_.dialogs, this, QStringLiteral("Please select folder:"), remembered);
    });
    if (picked.isEmpty()) // 102: cancelled
        return;
    bool endsWithSeparator = false;
    trap.step(104, [&] {
        services_.settings.write(Setting::LastFolderDot, picked);
        // PickFolder gives no trailing separator except on the root. If this step fails,
        // endsWithSeparator stays false and a separator is appended.
        endsWithSeparator = picked.endsWith(PlatformSeparator());
    });
    if (!endsWithSeparator)
        trap.step(106, [&] { Text1->setText(picked + PlatformSeparator()); });
    else // the root
        trap.step(108, [&] { Text1->setText(picked); });
}
