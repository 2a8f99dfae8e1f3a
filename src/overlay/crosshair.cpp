#include "overlay/crosshair.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>

// Rounded in integers: lround() would load libm for this alone.
int crosshair_pixels(int scale120) { return std::max(1, (crosshair_size * scale120 + 60) / 120); }

std::vector<std::uint32_t> crosshair_image(int pixels)
{
    constexpr std::uint32_t white = 0xffffffff, black = 0xff000000, clear = 0;
    const double scale = static_cast<double>(pixels) / crosshair_size;
    // Where a physical pixel's centre lies from the hot spot's logical
    // pixel's centre, in logical pixels.
    const auto from_hotspot = [&](int pixel) { return std::abs((pixel + 0.5) / scale - (crosshair_hotspot + 0.5)); };
    std::vector<std::uint32_t> image(static_cast<std::size_t>(pixels) * pixels, clear);
    for (int row = 0; row < pixels; ++row) {
        for (int column = 0; column < pixels; ++column) {
            const double across = from_hotspot(column), along = from_hotspot(row);
            // The vertical arm, then the horizontal one.
            for (const auto& [off_arm, on_arm] : {std::pair{across, along}, std::pair{along, across}}) {
                if (on_arm < crosshair_gap + 0.5 || off_arm > 1.5)
                    continue;
                std::uint32_t& pixel = image[static_cast<std::size_t>(row) * pixels + column];
                if (off_arm < 0.5 && on_arm < crosshair_hotspot - 0.5)
                    pixel = white;
                else if (pixel == clear)
                    pixel = black;
            }
        }
    }
    return image;
}
