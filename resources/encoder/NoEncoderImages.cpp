// SPDX-License-Identifier: GPL-3.0-or-later
#include "EncoderImages.h"

// A build that runs the system's ffmpeg carries no encoder of its own.
EncoderImageBytes EncoderImageBytesFor(int)
{
    return {nullptr, 0};
}
