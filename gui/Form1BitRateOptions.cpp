// SPDX-License-Identifier: GPL-3.0-or-later
// Handlers of the bit-rate group: the choice is stored at every change.
#include "core/Config.h"
#include "gui/Form1.h"
#include "core/settings/Settings.h"

#include <QComboBox>
#include <QRadioButton>

#include <utility>

void Form1::onBitRateTextChanged()
{
    ErrorTrap trap = HandlerTrap(Config::Location::Combo1Change);
    // A choice from the list changes the text first; its click then finds
    // nothing left to store, and one refused write shows one box.
    if (!restoring_)
        rateTextChanged_ = true;
    trap.step(100, [&] { services_.settings.write(Setting::Kbps, bitRateBox->currentText()); });
}

void Form1::onBitRateChosen()
{
    ErrorTrap trap = HandlerTrap(Config::Location::Combo1Click);
    if (std::exchange(rateTextChanged_, false)) // 100: stored by onBitRateTextChanged
        return;
    trap.step(102, [&] { services_.settings.write(Setting::Kbps, bitRateBox->currentText()); });
}

// The list follows the option even when the choice cannot be stored.
void Form1::onSameRateClicked()
{
    ErrorTrap trap = HandlerTrap(Config::Location::Option1Click);
    trap.step(100, [&] { bitRateBox->setEnabled(false); });
    trap.step(102, [&] { services_.settings.write(Setting::Option, QStringLiteral("1")); });
}

void Form1::onConstantRateClicked()
{
    ErrorTrap trap = HandlerTrap(Config::Location::Option2Click);
    trap.step(100, [&] { bitRateBox->setEnabled(true); });
    trap.step(102, [&] { services_.settings.write(Setting::Option, QStringLiteral("2")); });
}
