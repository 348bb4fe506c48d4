// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The words a person reads for a system error number, the same wherever it
// is told: a row's reason, a folder left out, a settings file.
QString ReasonForError(int error);

// Errors that mean the program ran short of descriptors, processes or
// memory, not that anything is wrong with the file: worth another try once
// a running encoder has ended.
bool IsShortage(int error);
