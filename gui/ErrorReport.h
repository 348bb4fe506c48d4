// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "gui/Dialogs.h"
#include "core/ErrorTrap.h"

// Shows the "Application Error" box for a failure and returns when it is closed.
void ReportError(Dialogs &dialogs, QWidget *owner, const QString &location, int line, const Failure &failure);

// A reporter for ErrorTrap that shows the box.
ErrorTrap::Reporter BoxReporter(Dialogs &dialogs, QWidget *owner);
