// The Wayland session's parts that need no compositor: pixels of every
// format a capture may come in, the pixel under a point of a scaled or
// turned output, the crosshair's clear centre, the wheel's steps, the claim
// on a display, the keymap's file.
#include <gtest/gtest.h>

#include "core/color_output.hpp"
#include "program/wayland_claim.hpp"
#include "scratch.hpp"
#include "overlay/captured_pixel.hpp"
#include "overlay/crosshair.hpp"
#include "overlay/keyboard.hpp"
#include "overlay/wheel.hpp"

#include <dlfcn.h>
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client-protocol.h>
#include <xkbcommon/xkbcommon.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include <set>
#include <utility>

namespace {

// The bytes of a little-endian word of `size` bytes.
std::vector<unsigned char> little_endian(std::uint32_t word, std::size_t size)
{
    std::vector<unsigned char> bytes;
    for (std::size_t i = 0; i < size; ++i)
        bytes.push_back(static_cast<unsigned char>(word >> (8 * i)));
    return bytes;
}

TEST(DecodePixel, EveryFormatOfEightBitsGivesTheChannelsWhereverTheyLie)
{
    // Red 0x12, green 0x34, blue 0x56, and 0x9a where alpha or padding goes.
    const std::vector<std::pair<std::uint32_t, std::vector<unsigned char>>> pixels = {
        {WL_SHM_FORMAT_XRGB8888, {0x56, 0x34, 0x12, 0x9a}}, {WL_SHM_FORMAT_ARGB8888, {0x56, 0x34, 0x12, 0x9a}},
        {WL_SHM_FORMAT_XBGR8888, {0x12, 0x34, 0x56, 0x9a}}, {WL_SHM_FORMAT_ABGR8888, {0x12, 0x34, 0x56, 0x9a}},
        {WL_SHM_FORMAT_RGBX8888, {0x9a, 0x56, 0x34, 0x12}}, {WL_SHM_FORMAT_RGBA8888, {0x9a, 0x56, 0x34, 0x12}},
        {WL_SHM_FORMAT_BGRX8888, {0x9a, 0x12, 0x34, 0x56}}, {WL_SHM_FORMAT_BGRA8888, {0x9a, 0x12, 0x34, 0x56}},
        {WL_SHM_FORMAT_RGB888, {0x56, 0x34, 0x12}},         {WL_SHM_FORMAT_BGR888, {0x12, 0x34, 0x56}},
    };
    for (const auto& [format, bytes] : pixels) {
        const auto color = decode_pixel(format, bytes.data());
        ASSERT_TRUE(color) << std::hex << format;
        EXPECT_EQ(format_color(*color, MODE_HEX), "#123456") << std::hex << format;
        EXPECT_EQ(bytes_per_pixel(format), bytes.size());
    }
    // Full scale stays full, as X's 16-bit intensities are.
    const auto white = decode_pixel(WL_SHM_FORMAT_XRGB8888, little_endian(0xffffffff, 4).data());
    EXPECT_EQ(white->red, 0xffff);
}

TEST(DecodePixel, TenBitChannelsKeepTheirHighEightBits)
{
    // 10-bit red 0x203 (high 8 bits 0x80, rounding would give 0x81), green
    // 0x3ff, blue 0x007 (0x01, rounding 0x02), in each layout of the family.
    const std::uint32_t r = 0x203, g = 0x3ff, b = 0x007, a = 0x2;
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> words = {
        {WL_SHM_FORMAT_XRGB2101010, a << 30 | r << 20 | g << 10 | b},
        {WL_SHM_FORMAT_ARGB2101010, a << 30 | r << 20 | g << 10 | b},
        {WL_SHM_FORMAT_XBGR2101010, a << 30 | b << 20 | g << 10 | r},
        {WL_SHM_FORMAT_ABGR2101010, a << 30 | b << 20 | g << 10 | r},
        {WL_SHM_FORMAT_RGBX1010102, r << 22 | g << 12 | b << 2 | a},
        {WL_SHM_FORMAT_RGBA1010102, r << 22 | g << 12 | b << 2 | a},
        {WL_SHM_FORMAT_BGRX1010102, b << 22 | g << 12 | r << 2 | a},
        {WL_SHM_FORMAT_BGRA1010102, b << 22 | g << 12 | r << 2 | a},
    };
    for (const auto& [format, word] : words) {
        const auto color = decode_pixel(format, little_endian(word, 4).data());
        ASSERT_TRUE(color) << std::hex << format;
        EXPECT_EQ(format_color(*color, MODE_DEC), "128 255 1") << std::hex << format;
    }
}

TEST(DecodePixel, FormatsOfFewerBitsOrFloatsAreNotRead)
{
    const unsigned char bytes[8] = {};
    for (const std::uint32_t format : {WL_SHM_FORMAT_RGB565, WL_SHM_FORMAT_C8, WL_SHM_FORMAT_ARGB16161616F}) {
        EXPECT_FALSE(decode_pixel(format, bytes));
        EXPECT_EQ(bytes_per_pixel(format), 0u);
    }
}

// What ext-image-copy-capture leaves to the client: the format, among those
// offered, and a buffer of the size it gives, within what wl_shm can hold.
TEST(CaptureBuffer, TheFirstFormatOfferedThatPixlaReadsAndOnlyASizeThatFits)
{
    EXPECT_EQ(readable_format({WL_SHM_FORMAT_RGB565, WL_SHM_FORMAT_XBGR2101010, WL_SHM_FORMAT_XRGB8888}),
              WL_SHM_FORMAT_XBGR2101010);
    EXPECT_FALSE(readable_format({WL_SHM_FORMAT_RGB565, WL_SHM_FORMAT_ABGR16161616F}));
    EXPECT_FALSE(readable_format({}));

    EXPECT_TRUE(buffer_fits(1280, 720, 5120, WL_SHM_FORMAT_XRGB8888));
    EXPECT_TRUE(buffer_fits(3, 1, 12, WL_SHM_FORMAT_RGB888));  // rows padded
    EXPECT_FALSE(buffer_fits(1280, 720, 5116, WL_SHM_FORMAT_XRGB8888));  // a row short of its pixels
    EXPECT_FALSE(buffer_fits(1280, 720, 5120, WL_SHM_FORMAT_RGB565));
    for (const auto& [width, height, stride] : {std::tuple{0, 720, 5120}, {1280, 0, 5120}, {1280, -1, 5120},
                                                {-1280, 720, 5120}, {1280, 720, -5120}, {40000, 40000, 160000}})
        EXPECT_FALSE(buffer_fits(width, height, stride, WL_SHM_FORMAT_XRGB8888))
            << width << "x" << height << ", " << stride << " bytes a row";
}

TEST(PixelUnder, ScaledOutputsGiveThePhysicalPixelAndEdgesStayInside)
{
    // 1920x1080 at scale 2: 960x540 logical pixels, each 2x2 physical ones.
    const OutputCapture scaled{1920, 1080, false, WL_OUTPUT_TRANSFORM_NORMAL, 960, 540};
    EXPECT_EQ(pixel_under(scaled, 10.25, 20.25).value().column, 20);
    EXPECT_EQ(pixel_under(scaled, 10.75, 20.75).value().row, 41);
    // Pointers may report the far edge itself.
    EXPECT_EQ(pixel_under(scaled, 960, 540).value().column, 1919);
    EXPECT_EQ(pixel_under(scaled, 960, 540).value().row, 1079);
    // y_invert: the buffer's rows run bottom up.
    const OutputCapture inverted{1280, 720, true, WL_OUTPUT_TRANSFORM_NORMAL, 1280, 720};
    EXPECT_EQ(pixel_under(inverted, 5, 0).value().row, 719);
    EXPECT_EQ(pixel_under(inverted, 5, 719).value().row, 0);
    // A compositor that gives the capture or the output no size, or a
    // transform that Wayland does not have: no pixel, rather than one
    // outside the buffer.
    EXPECT_FALSE(pixel_under({0, 720, false, WL_OUTPUT_TRANSFORM_NORMAL, 1280, 720}, 5, 5));
    EXPECT_FALSE(pixel_under({1280, 720, false, WL_OUTPUT_TRANSFORM_90, 1280, 0}, 5, 5));
    EXPECT_FALSE(pixel_under({720, 1280, false, 9, 1280, 720}, 1000, 5));
}

// Outputs at fractional scales as sway 1.7 makes them: the logical size
// truncated from the mode's, the layout drawn at exactly the scale, so that
// the physical pixel under x is floor(x * scale), never x * mode / logical,
// and the last column or row may lie beyond what the layout covers.
TEST(PixelUnder, FractionalScalesGiveThePixelUnderThePointAndNeverThePartBeyondTheLayout)
{
    struct Case {
        OutputCapture capture;
        double x, y;
        int column, row;
    };
    const OutputCapture at_1_5{2560, 1440, false, WL_OUTPUT_TRANSFORM_NORMAL, 1706, 960};
    const OutputCapture at_1_25{1708, 958, false, WL_OUTPUT_TRANSFORM_NORMAL, 1366, 766};
    const OutputCapture small_at_1_5{1000, 700, false, WL_OUTPUT_TRANSFORM_NORMAL, 666, 466};
    // The same buffer turned: the layout shows it 466 wide and 666 high.
    const OutputCapture turned_at_1_5{1000, 700, false, WL_OUTPUT_TRANSFORM_90, 466, 666};
    const Case cases[] = {
        {at_1_5, 1500.4, 0, 2250, 0},        // x * 2560 / 1706 would give 2251
        {at_1_5, 1705.34, 959.9, 2558, 1439},  // column 2559 lies beyond 1706 * 1.5
        {at_1_5, 1706, 960, 2558, 1439},       // the far edge itself
        {at_1_5, 0, 0, 0, 0},
        {at_1_25, 1000.5, 500.9, 1250, 626},  // x * 1708 / 1366 would give 1251
        {at_1_25, 1365.9, 765.9, 1706, 956},  // 1707 and 957 are covered only in part
        {small_at_1_5, 665.9, 465.9, 998, 698},
        {small_at_1_5, 333.34, 100.67, 500, 151},
        // Turned by 90: the layout's physical (x, y) is the buffer's (y, 699 - x).
        {turned_at_1_5, 465.9, 0, 0, 699 - 698},
        {turned_at_1_5, 100.67, 665.9, 998, 699 - 151},
    };
    for (const Case& c : cases) {
        const auto pixel = pixel_under(c.capture, c.x, c.y);
        ASSERT_TRUE(pixel) << c.x << "x" << c.y;
        EXPECT_EQ(pixel->column, c.column) << c.x << "x" << c.y << " on " << c.capture.logical_width;
        EXPECT_EQ(pixel->row, c.row) << c.x << "x" << c.y << " on " << c.capture.logical_width;
    }

    // The scale that the sizes give, where the compositor does not say it.
    EXPECT_EQ(scale_from_sizes(at_1_5), 180);
    EXPECT_EQ(scale_from_sizes(at_1_25), 150);
    EXPECT_EQ(scale_from_sizes(turned_at_1_5), 180);
    EXPECT_EQ(scale_from_sizes({3000, 2000, false, WL_OUTPUT_TRANSFORM_NORMAL, 1714, 1142}), 210);  // 1.75
    // Where it does, its scale is taken: the sizes of so small an output
    // would give 1.517.
    OutputCapture tiny{100, 100, false, WL_OUTPUT_TRANSFORM_NORMAL, 66, 66};
    EXPECT_EQ(scale_from_sizes(tiny), 182);
    tiny.scale120 = 180;
    EXPECT_EQ(pixel_under(tiny, 60.5, 0).value().column, 90);
}

TEST(RegionAround, ASquareOnWholePhysicalPixelsAroundThePointNeverAtTheFarEdges)
{
    struct Case {
        double x, y;
        int scale120;
        int region_x, region_y, size;
    };
    for (const Case& c : {Case{10.5, 20.5, 120, 10, 20, 1}, Case{11.5, 20.5, 180, 10, 20, 2},
                          Case{13.9, 0, 150, 12, 0, 4}, Case{99.9, 7, 144, 95, 5, 5}, Case{0, 0, 240, 0, 0, 1}}) {
        const auto region = region_around(c.x, c.y, 1000, 700, c.scale120);
        ASSERT_TRUE(region) << c.x << "x" << c.y << " at " << c.scale120;
        EXPECT_EQ(region->x, c.region_x) << c.scale120;
        EXPECT_EQ(region->y, c.region_y) << c.scale120;
        EXPECT_EQ(region->size, c.size) << c.scale120;
        // Its corners fall on whole physical pixels.
        EXPECT_EQ(region->x * c.scale120 % 120, 0);
        EXPECT_EQ(region->size * c.scale120 % 120, 0);
    }
    // A square may end where the output does; where the output is odd at
    // 1.5 (667 logical pixels cover 1000.5 physical ones), the last one lies
    // past every whole square.
    EXPECT_EQ(region_around(665.5, 465.5, 666, 466, 180).value().x, 664);
    EXPECT_FALSE(region_around(666.5, 10, 667, 467, 180));
    EXPECT_FALSE(region_around(10, 466.5, 667, 467, 180));
    EXPECT_FALSE(region_around(5, 5, 666, 466, 0)) << "a region without a known scale";
}

TEST(PixelUnder, EveryTransformReachesEveryBufferPixelOnce)
{
    // A small buffer of 6x4; turned outputs show it as 4x6.
    for (int transform = 0; transform < 8; ++transform) {
        const bool turned = transform % 2 == 1;
        const OutputCapture capture{6, 4, false, transform, turned ? 4 : 6, turned ? 6 : 4};
        std::set<std::pair<int, int>> reached;
        for (int y = 0; y < (turned ? 6 : 4); ++y)
            for (int x = 0; x < (turned ? 4 : 6); ++x) {
                const auto pixel = pixel_under(capture, x + 0.5, y + 0.5);
                ASSERT_TRUE(pixel && pixel->column >= 0 && pixel->column < 6 && pixel->row >= 0 && pixel->row < 4)
                    << transform;
                reached.emplace(pixel->column, pixel->row);
            }
        EXPECT_EQ(reached.size(), 24u) << "transform " << transform;
    }
}

TEST(Crosshair, ItsCentreIsClearAndItsArmsAreNotAtEveryScale)
{
    for (const int scale120 : {120, 150, 180, 240, 360}) {
        const int pixels = crosshair_pixels(scale120);
        const double scale = scale120 / 120.0;
        EXPECT_EQ(pixels, static_cast<int>(std::lround(crosshair_size * scale)));
        const auto image = crosshair_image(pixels);
        ASSERT_EQ(image.size(), static_cast<std::size_t>(pixels * pixels));
        // The physical pixel that shows the logical point (x, y) of the image.
        const auto at = [&](double x, double y) {
            return image[static_cast<int>(y * scale) * pixels + static_cast<int>(x * scale)];
        };
        const double centre = crosshair_hotspot + 0.5;
        for (double y = centre - crosshair_gap; y <= centre + crosshair_gap; y += 0.25)
            for (double x = centre - crosshair_gap; x <= centre + crosshair_gap; x += 0.25)
                EXPECT_EQ(at(x, y), 0u) << x << "," << y << " at " << scale;
        for (int out = crosshair_gap + 1; out < crosshair_hotspot; ++out) {
            EXPECT_EQ(at(centre + out, centre), 0xffffffffu) << out << " at " << scale;
            EXPECT_EQ(at(centre, centre - out), 0xffffffffu) << out << " at " << scale;
            EXPECT_EQ(at(centre - out, centre + 1), 0xff000000u) << out << " at " << scale;
        }
        // Sharp at its scale: nothing but clear, white and black.
        for (const std::uint32_t pixel : image)
            EXPECT_TRUE(pixel == 0 || pixel == 0xffffffffu || pixel == 0xff000000u) << std::hex << pixel;
    }
}

TEST(WheelSteps, ClicksCountAsTheyComeAndSmoothScrollingStepsAtItsDistance)
{
    double carried = 0;
    // A wheel's clicks: up is negative in Wayland, positive for the magnifier.
    EXPECT_EQ(wheel_steps({.value = -30, .discrete = -2, .has_discrete = true}, carried), 2);
    EXPECT_EQ(wheel_steps({.value = 15, .discrete = 1, .has_discrete = true}, carried), -1);
    // A touchpad: nothing until a step's distance, the rest carried on, in
    // either direction.
    int steps = 0;
    for (int event = 0; event < 9; ++event)
        steps += wheel_steps({.value = -10, .continuous = true}, carried);
    EXPECT_EQ(steps, 90 / static_cast<int>(finger_step));
    EXPECT_EQ(wheel_steps({.value = 40, .continuous = true}, carried), 0) << "the way back carries the rest";
    EXPECT_EQ(wheel_steps({.value = 80, .continuous = true}, carried), -1);
    // A wheel without discrete steps: one a click's worth.
    carried = 0;
    EXPECT_EQ(wheel_steps({.value = -wheel_step}, carried), 1);
}

TEST(WaylandDisplay, TheSocketIsFoundAsLibwaylandFindsItAndClaimedOnce)
{
    const ScratchDir dir;
    EXPECT_EQ(wayland_socket_path("/some/where/wayland-3"), "/some/where/wayland-3");
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    const std::string socket = (dir.path() / "wayland-1").string();
    EXPECT_EQ(wayland_socket_path("wayland-1"), socket);

    auto first = claim_wayland_display(socket);
    ASSERT_TRUE(first && *first);
    EXPECT_FALSE(claim_wayland_display(socket)) << "a second claim was granted";
    first.reset();
    EXPECT_TRUE(claim_wayland_display(socket)) << "the claim outlived its descriptor";
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_FALSE(wayland_socket_path("wayland-1"));
}

// The keymap's tests need xkbcommon, which pixla loads only when it must.
class WaylandKeyboard : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!dlopen("libxkbcommon.so.0", RTLD_LAZY | RTLD_LOCAL))
            GTEST_SKIP() << "libxkbcommon.so.0 cannot be loaded: " << dlerror();
    }

    // A keymap file as a compositor hands it over: the US layout in XKB text.
    static UniqueFd us_keymap()
    {
        xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        const xkb_rule_names us{"evdev", "pc105", "us", "", ""};
        xkb_keymap* keymap = context ? xkb_keymap_new_from_names(context, &us, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
        char* text = keymap ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
        UniqueFd file{memfd_create("keymap", MFD_CLOEXEC)};
        if (text && file) {
            const std::size_t size = std::strlen(text) + 1;
            if (write(file.get(), text, size) != static_cast<ssize_t>(size))
                file = UniqueFd{};
        }
        std::free(text);
        xkb_keymap_unref(keymap);
        xkb_context_unref(context);
        return file;
    }
};

TEST_F(WaylandKeyboard, AKeymapIsReadNoFurtherThanItsFile)
{
    // A compositor that claims more than the file holds, whose text has no
    // end before the file's: reading on past the file would raise SIGBUS.
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    UniqueFd file{memfd_create("keymap", MFD_CLOEXEC)};
    const std::string text(page, 'x');
    ASSERT_EQ(write(file.get(), text.data(), text.size()), static_cast<ssize_t>(page));
    KeyboardState keyboard;
    keyboard.set_keymap(std::move(file), 3 * page);
    EXPECT_EQ(keyboard.action_of(1), KeyAction::none);
}

TEST_F(WaylandKeyboard, AKeymapThatCannotBeMappedIsNotTriedAgain)
{
    UniqueFd us = us_keymap();
    ASSERT_TRUE(us) << "no US keymap to test with";
    const auto size = static_cast<std::size_t>(lseek(us.get(), 0, SEEK_END));
    KeyboardState readable;
    readable.set_keymap(UniqueFd{dup(us.get())}, size);
    ASSERT_EQ(readable.action_of(KEY_ESC), KeyAction::end) << "the US keymap has no Escape";
    // The keys that pick by keyboard, by their keysyms in the keymap.
    for (const auto& [key, action] : {std::pair{KEY_LEFT, KeyAction::left}, {KEY_RIGHT, KeyAction::right},
                                      {KEY_UP, KeyAction::up}, {KEY_DOWN, KeyAction::down},
                                      {KEY_ENTER, KeyAction::pick}, {KEY_KPENTER, KeyAction::pick},
                                      {KEY_SPACE, KeyAction::pick}, {KEY_A, KeyAction::none}})
        EXPECT_EQ(readable.action_of(key), action) << key;

    // Empty when first read, so that it cannot be mapped; the keymap that
    // arrives in it later is not tried at every key.
    UniqueFd file{memfd_create("keymap", MFD_CLOEXEC)};
    UniqueFd later{dup(file.get())};
    KeyboardState keyboard;
    keyboard.set_keymap(std::move(file), size);
    EXPECT_EQ(keyboard.action_of(KEY_ESC), KeyAction::none);
    loff_t from = 0;
    ASSERT_EQ(copy_file_range(us.get(), &from, later.get(), nullptr, size, 0), static_cast<ssize_t>(size));
    EXPECT_EQ(keyboard.action_of(KEY_ESC), KeyAction::none) << "the keymap was read again";
}

}  // namespace
