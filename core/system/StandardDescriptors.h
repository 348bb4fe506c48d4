// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Opens /dev/null on any of descriptors 0, 1 and 2 that is closed. Started
// with them closed, the program's first open files would otherwise take
// those numbers, and messages meant for standard error would land in them.
// Call first, before anything opens a file.
void OpenStandardDescriptors();
