// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPersistentModelIndex>

// What the list remembers between the events of a row drag.
struct ListDragState {
    bool buttonDown = false;
    QPersistentModelIndex draggedRow;      // invalid once its row is removed
    QPersistentModelIndex rowUnderPointer;
};
