// Handlers of the bit-rate group: the choice is stored at every change.
#include "app/Form1.h"
#include "app/Settings.h"

#include <QComboBox>
#include <QRadioButton>

void Form1::Combo1_Change()
{
    services_.settings.write(Setting::Kbps, Combo1->currentText());
}

void Form1::Combo1_Click()
{
    services_.settings.write(Setting::Kbps, Combo1->currentText());
}

void Form1::Option1_Click()
{
    services_.settings.write(Setting::Option, QStringLiteral("1"));
    Combo1->setEnabled(false);
}

void Form1::Option2_Click()
{
    services_.settings.write(Setting::Option, QStringLiteral("2"));
    Combo1->setEnabled(true);
}
