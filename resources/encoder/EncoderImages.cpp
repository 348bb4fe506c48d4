/*
 * Maps a resource id to the encoder bytes and byte count defined outside C++, narrowing the 64-bit
 * size to size_t; any unknown id gets a null, zero-length result.
 */
#include "EncoderImages.h"

#include <cstdint>

// Defined in EncoderImages.S.
extern "C" {
extern const unsigned char tunemill_encoder_x86[];
extern const std::uint64_t tunemill_encoder_x86_size;
extern const unsigned char tunemill_encoder_x86_64[];
extern const std::uint64_t tunemill_encoder_x86_64_size;
}

EncoderImageBytes EncoderImageBytesFor(int id)
{
    switch (id) {
    case 101:
        return {tunemill_encoder_x86, static_cast<std::size_t>(tunemill_encoder_x86_size)};
    case 102:
        return {tunemill_encoder_x86_64, static_cast<std::size_t>(tunemill_encoder_x86_64_size)};
    default:
        return {nullptr, 0};
    }
}
