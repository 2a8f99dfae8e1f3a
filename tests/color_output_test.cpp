#include <gtest/gtest.h>

#include "core/color_output.hpp"

namespace {

Color intensities(std::uint16_t red, std::uint16_t green, std::uint16_t blue) { return Color{red, green, blue}; }

TEST(Intensity, RepeatsTheChannelsBitsSoThatFullScaleStaysFull)
{
    EXPECT_EQ(intensity(0xab, 8), 0xabab);
    EXPECT_EQ(intensity(0x3ff, 10), 0xffff);
    EXPECT_EQ(intensity(0x200, 10), 0x8020);  // 10 0000 0000: the high byte is the channel's high 8 bits
    EXPECT_EQ(intensity(0x1, 1), 0xffff);
    EXPECT_EQ(intensity(0x5, 3), 0xb6db);  // 101 101 101 101 101 1
    EXPECT_EQ(intensity(0x1234, 16), 0x1234);
    EXPECT_EQ(intensity(0x1ab, 8), 0xabab) << "bits above the channel's are not its";
    for (unsigned bits = 1; bits <= 16; ++bits) {
        EXPECT_EQ(intensity(0, bits), 0) << bits;
        EXPECT_EQ(intensity((1u << bits) - 1, bits), 0xffff) << bits;
    }
}

TEST(FormatColor, HexIsLowerCaseWithLeadingZeros)
{
    EXPECT_EQ(format_color(intensities(0x0a0a, 0xabab, 0x0000), MODE_HEX), "#0aab00");
    EXPECT_EQ(format_color(intensities(0, 0, 0), MODE_HEX), "#000000");
    EXPECT_EQ(format_color(intensities(0xffff, 0xffff, 0xffff), MODE_HEX), "#ffffff");
}

TEST(FormatColor, DecimalForEveryModeButHexAndName)
{
    EXPECT_EQ(format_color(intensities(0, 0, 0), MODE_DEC), "0 0 0");
    EXPECT_EQ(format_color(intensities(0xffff, 0xffff, 0xffff), MODE_DEC), "255 255 255");
    EXPECT_EQ(format_color(intensities(0x0a00, 0x1000, 0x6400), 42), "10 16 100");
}

TEST(FormatColor, IntensitiesAreTruncatedNeverRounded)
{
    // Rounding would give 129 128 2 here.
    const Color color = intensities(0x80ff, 0x7fff, 0x01c0);
    EXPECT_EQ(format_color(color, MODE_DEC), "128 127 1");
    EXPECT_EQ(format_color(color, MODE_HEX), "#807f01");
    for (unsigned low = 0; low <= 0xff; ++low)
        EXPECT_EQ(format_color(intensities(static_cast<unsigned short>(0x8000 | low), 0, 0), MODE_DEC), "128 0 0");
}

TEST(ModeFor, ControlWinsOverShift)
{
    EXPECT_EQ(mode_for({}), MODE_HEX);
    EXPECT_EQ(mode_for({.shift = true}), MODE_NAME);
    EXPECT_EQ(mode_for({.control = true}), MODE_DEC);
    EXPECT_EQ(mode_for({.shift = true, .control = true}), MODE_DEC);
}

}  // namespace
