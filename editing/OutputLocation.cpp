// Handlers of the "Save Option" group.
#include "../app/Form1.h"
#include "../app/Settings.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>

namespace {
// Stores both options' states, then enables the folder box only while Option3 is selected. Either
// click calls it, because selecting one clears the other.
void storeSaveOption(Form1 &form, SettingsStore &settings)
{
    settings.write(Setting::Option3, BooleanText(form.Option3->isChecked()));
    settings.write(Setting::Option4, BooleanText(form.Option4->isChecked()));
    form.Frame4->setEnabled(form.Option3->isChecked());
}
}

void Form1::Option3_Click()
{
    storeSaveOption(*this, services_.settings);
}

void Form1::Option4_Click()
{
    storeSaveOption(*this, services_.settings);
}

void Form1::Text1_Change()
{
    // Each change of the text, keystroke by keystroke, writes the whole text.
    services_.settings.write(Setting::OutputFolder, Text1->text());
}

void Form1::PushButton7_Click() {}
