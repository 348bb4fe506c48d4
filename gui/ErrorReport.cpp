// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ErrorReport.h"

void ReportError(Dialogs &dialogs, QWidget *owner, const QString &location, int line, const Failure &failure)
{
    // Always a warning with one OK button, so the answer is not used.
    dialogs.showMessage(owner, QStringLiteral("Application Error"),
                        ErrorReportText(failure.description(), location, line), Dialogs::Icon::Warning,
                        Dialogs::Buttons::Ok);
}

ErrorTrap::Reporter BoxReporter(Dialogs &dialogs, QWidget *owner)
{
    // Captures dialogs by reference: the Dialogs object must outlive the reporter.
    return [&dialogs, owner](const QString &location, int line, const Failure &failure) {
        ReportError(dialogs, owner, location, line, failure);
    };
}
