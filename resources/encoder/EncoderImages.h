#pragma once

#include <cstddef>

// The bundled ffmpeg programs, linked into the executable as plain bytes.
struct EncoderImageBytes {
    const unsigned char* data;
    std::size_t size;
};

// 101 = 32-bit x86 build, 102 = x86-64 build; {nullptr, 0} for any other id.
EncoderImageBytes EncoderImageBytesFor(int id);
