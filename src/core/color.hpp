// A picked color as every session hands it to the output: red, green and
// blue as 16-bit intensities, whatever the screen's own depth. Printing and
// the name lookups use the channel value, the high byte of an intensity.
#pragma once

#include <cstdint>

struct Color {
    std::uint16_t red;
    std::uint16_t green;
    std::uint16_t blue;
};

// A channel of `bits` bits (1 to 16) as a 16-bit intensity: its bits
// repeated, so that full scale stays full and the high byte is the channel's
// high 8 bits (an 8-bit value v becomes v * 257).
constexpr std::uint16_t intensity(std::uint32_t value, unsigned bits)
{
    value &= (1u << bits) - 1;
    std::uint32_t repeated = 0;
    for (int shift = 16 - static_cast<int>(bits);; shift -= static_cast<int>(bits)) {
        if (shift <= 0)
            return static_cast<std::uint16_t>(repeated | value >> -shift);
        repeated |= value << shift;
    }
}

// The channel value of a 16-bit intensity: its high byte, never rounded.
constexpr unsigned channel_value(std::uint16_t intensity) { return intensity >> 8; }
