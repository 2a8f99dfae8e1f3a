// The magnifier shown while picking, apart from any display: its zoom steps,
// the square of source pixels it shows, and its image. Each source pixel is
// drawn as an exact square of its own color, the pixel under the pointer
// (the one a click picks) in the middle with a thin outline around it.
#pragma once

#include "core/color.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// One step of the wheel: each source pixel drawn `factor` pixels wide, and
// `side` source pixels across (odd, so that one is in the middle).
struct Zoom {
    int factor;
    int side;
    constexpr int size() const { return factor * side; }
};

// Up the wheel from the crosshair, about 120 pixels across at every step.
inline constexpr std::array<Zoom, 4> zoom_steps{{{4, 31}, {8, 15}, {16, 7}, {24, 5}}};

// The step after `steps` steps of the wheel (up positive) from `level`:
// 0 is the crosshair, 1 to zoom_steps.size() the magnifier at that step;
// the wheel stops at either end.
int zoom_level_after(int level, int steps);

// A rectangle of pixels.
struct Rect {
    int x;
    int y;
    int width;
    int height;
};

// The square of `side` pixels around the pixel (x, y) (side odd), within a
// screen of that size: the part of it that the screen holds, which is empty
// only when (x, y) lies off the screen.
Rect square_on_screen(int x, int y, int side, int screen_width, int screen_height);

// The magnifier's image: zoom.size() pixels square, row by row, each a
// premultiplied ARGB word as cursors and shared-memory buffers take them.
// `source` holds zoom.side squared colors row by row, none where the pixel
// lies off the screen, which stays transparent. The hot spot, in the middle
// of the centre square, is (hot_spot(zoom), hot_spot(zoom)).
std::vector<std::uint32_t> magnifier_image(std::span<const std::optional<Color>> source, Zoom zoom);
constexpr int hot_spot(Zoom zoom) { return zoom.side / 2 * zoom.factor + zoom.factor / 2; }

// The opaque ARGB word of a color, and the outline's color around it:
// black around a light color, white around a dark one.
std::uint32_t opaque_argb(Color color);
std::uint32_t outline_around(Color color);
