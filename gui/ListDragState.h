#pragma once

#include <QPersistentModelIndex>

// What the list remembers between the events of a row drag.
struct ListDragState {
    bool buttonDown = false;
    QPersistentModelIndex draggedRow;      // invalid once its row is removed
    QPersistentModelIndex rowUnderPointer;
};
