#include "core/magnifier.hpp"

#include <algorithm>

int zoom_level_after(int level, int steps)
{
    return std::clamp(level + steps, 0, static_cast<int>(zoom_steps.size()));
}

Rect square_on_screen(int x, int y, int side, int screen_width, int screen_height)
{
    const int half = side / 2;
    const int left = std::clamp(x - half, 0, screen_width);
    const int top = std::clamp(y - half, 0, screen_height);
    const int right = std::clamp(x + half + 1, 0, screen_width);
    const int bottom = std::clamp(y + half + 1, 0, screen_height);
    if (x < 0 || y < 0 || x >= screen_width || y >= screen_height)
        return {left, top, 0, 0};
    return {left, top, right - left, bottom - top};
}

std::uint32_t opaque_argb(Color color)
{
    return 0xff000000u | channel_value(color.red) << 16 | channel_value(color.green) << 8 |
           channel_value(color.blue);
}

std::uint32_t outline_around(Color color)
{
    // Perceived lightness (ITU-R BT.601 weights), 0 to 255000.
    const unsigned lightness =
        299 * channel_value(color.red) + 587 * channel_value(color.green) + 114 * channel_value(color.blue);
    return lightness >= 128000 ? 0xff000000u : 0xffffffffu;
}

std::vector<std::uint32_t> magnifier_image(std::span<const std::optional<Color>> source, Zoom zoom)
{
    const int size = zoom.size();
    std::vector<std::uint32_t> image(static_cast<std::size_t>(size) * size);
    for (int row = 0; row < size; ++row)
        for (int column = 0; column < size; ++column) {
            const auto& color = source[row / zoom.factor * zoom.side + column / zoom.factor];
            image[row * size + column] = color ? opaque_argb(*color) : 0;
        }

    // The outline: one pixel just outside the centre square, which keeps
    // every pixel of its own.
    const int centre = zoom.side / 2;
    const auto& picked = source[centre * zoom.side + centre];
    if (!picked)
        return image;
    const std::uint32_t outline = outline_around(*picked);
    const int first = centre * zoom.factor - 1;
    const int last = (centre + 1) * zoom.factor;
    for (int i = first; i <= last; ++i) {
        image[first * size + i] = outline;
        image[last * size + i] = outline;
        image[i * size + first] = outline;
        image[i * size + last] = outline;
    }
    return image;
}
