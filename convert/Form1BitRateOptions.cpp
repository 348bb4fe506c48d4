// Handlers of the bit-rate group: the choice is stored at every change.
#include "app/Config.h"
#include "app/Form1.h"
#include "app/Settings.h"

#include <QComboBox>
#include <QRadioButton>

#include <utility>

void Form1::Combo1_Change()
{
    ErrorTrap trap = HandlerTrap(Config::Location::Combo1Change);
    // A choice from the list changes the text first; its click then finds
    // nothing left to store, and one refused write shows one box.
    if (!restoring_)
        rateTextChanged_ = true;
    trap.step(100, [&] { services_.settings.write(Setting::Kbps, Combo1->currentText()); });
}

void Form1::Combo1_Click()
{
    ErrorTrap trap = HandlerTrap(Config::Location::Combo1Click);
    if (std::exchange(rateTextChanged_, false)) // 100: stored by Combo1_Change
        return;
    trap.step(102, [&] { services_.settings.write(Setting::Kbps, Combo1->currentText()); });
}

// The list follows the option even when the choice cannot be stored.
void Form1::Option1_Click()
{
    ErrorTrap trap = HandlerTrap(Config::Location::Option1Click);
    trap.step(100, [&] { Combo1->setEnabled(false); });
    trap.step(102, [&] { services_.settings.write(Setting::Option, QStringLiteral("1")); });
}

void Form1::Option2_Click()
{
    ErrorTrap trap = HandlerTrap(Config::Location::Option2Click);
    trap.step(100, [&] { Combo1->setEnabled(true); });
    trap.step(102, [&] { services_.settings.write(Setting::Option, QStringLiteral("2")); });
}
