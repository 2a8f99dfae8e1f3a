#include "magnified.hpp"

#include "painted_gradient.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

std::uint32_t rgb(std::uint32_t pixel) { return pixel & 0xffffff; }

int lightness(std::uint32_t pixel)
{
    return static_cast<int>(299 * (pixel >> 16 & 0xff) + 587 * (pixel >> 8 & 0xff) + 114 * (pixel & 0xff));
}

std::string where(int x, int y) { return std::to_string(x) + "x" + std::to_string(y); }

}  // namespace

Magnified magnified_at(const SeenImage& image, int x, int y,
                       const std::function<std::optional<std::uint32_t>(int dx, int dy)>& source)
{
    const auto inside = [&](int px, int py) { return px >= 0 && py >= 0 && px < image.width && py < image.height; };
    const auto seen = [&](int px, int py) { return rgb(image.at(px, py)); };
    const std::uint32_t centre = seen(x, y);
    if (source(0, 0) && rgb(*source(0, 0)) != centre)
        return {.why_not = "no magnifier centred on " + where(x, y)};

    // The centre square: the run of its color across and down.
    int left = x, right = x, top = y, bottom = y;
    while (inside(left - 1, y) && seen(left - 1, y) == centre)
        --left;
    while (inside(right + 1, y) && seen(right + 1, y) == centre)
        ++right;
    while (inside(x, top - 1) && seen(x, top - 1) == centre)
        --top;
    while (inside(x, bottom + 1) && seen(x, bottom + 1) == centre)
        ++bottom;
    // Cut short only by the image's edge, as it is next to the screen's.
    const int zoom = std::max(right - left + 1, bottom - top + 1);
    if (left == 0 && !inside(right + 1 - zoom, y))
        left = right + 1 - zoom;
    if (top == 0 && !inside(x, bottom + 1 - zoom))
        top = bottom + 1 - zoom;
    if (right - left + 1 != zoom || bottom - top + 1 != zoom || zoom < 2)
        return {.why_not = "the centre square at " + where(x, y) + " is " +
                           where(right - left + 1, bottom - top + 1)};

    // The outline around it, at whichever corner the image holds.
    std::uint32_t outline = 0;
    for (const auto& [px, py] : {std::pair{left - 1, top - 1}, {right + 1, bottom + 1}})
        if (inside(px, py))
            outline = seen(px, py);
    if ((outline != 0 && outline != 0xffffff) || std::abs(lightness(outline) - lightness(centre)) < 128000)
        return {.why_not = "no outline that stands out around the centre square"};
    const auto on_outline = [&](int px, int py) {
        return px >= left - 1 && px <= right + 1 && py >= top - 1 && py <= bottom + 1 &&
               (px == left - 1 || px == right + 1 || py == top - 1 || py == bottom + 1);
    };

    // The squares that show their source pixel: as far out as they go.
    const auto square_shows = [&](int dx, int dy, std::string* why) {
        const auto expected = source(dx, dy);
        for (int py = top + dy * zoom; py <= bottom + dy * zoom; ++py)
            for (int px = left + dx * zoom; px <= right + dx * zoom; ++px) {
                if (!inside(px, py))
                    continue;
                const std::uint32_t wanted = on_outline(px, py) ? outline : expected ? rgb(*expected) : seen(px, py);
                if (seen(px, py) != wanted) {
                    if (why) {
                        char text[96];
                        std::snprintf(text, sizeof text, "%s shows %06x, not %06x", where(px, py).c_str(),
                                      seen(px, py), wanted);
                        *why = text;
                    }
                    return false;
                }
            }
        return true;
    };
    int half = 0;
    for (const auto& [ax, ay] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
        int reach = 1;
        while (inside(x + reach * ax * zoom, y + reach * ay * zoom) && source(reach * ax, reach * ay) &&
               square_shows(reach * ax, reach * ay, nullptr))
            ++reach;
        half = std::max(half, reach - 1);
    }
    if (half == 0)
        return {.why_not = "only the centre square is seen"};
    for (int dy = -half; dy <= half; ++dy)
        for (int dx = -half; dx <= half; ++dx) {
            std::string why;
            if (!square_shows(dx, dy, &why))
                return {.why_not = "the square " + std::to_string(dx) + "," + std::to_string(dy) + ": " + why};
        }
    return {zoom, 2 * half + 1, ""};
}

std::uint32_t Screenshot::at(int x, int y) const
{
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return static_cast<std::uint32_t>(rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2]);
}

Screenshot read_ppm(const std::string& file)
{
    Screenshot shot;
    std::ifstream in{file, std::ios::binary};
    std::string magic;
    int maximum;
    if (in >> magic >> shot.width >> shot.height >> maximum && in.get()) {
        shot.rgb.resize(static_cast<std::size_t>(shot.width) * shot.height * 3);
        if (in.read(reinterpret_cast<char*>(shot.rgb.data()), static_cast<std::streamsize>(shot.rgb.size())))
            return shot;
    }
    shot.width = 0;
    shot.error = "no image in " + file;
    return shot;
}

Magnified magnified_on_painting(const Screenshot& shot, int column, int row, int painting)
{
    if (shot.width == 0)
        return {.why_not = shot.error};
    return magnified_at({shot.width, shot.height, [&](int x, int y) { return shot.at(x, y); }}, column, row,
                        [&](int dx, int dy) -> std::optional<std::uint32_t> {
                            const int x = column + dx, y = row + dy;
                            if (x < 0 || y < 0 || x >= shot.width || y >= shot.height)
                                return std::nullopt;
                            return painted_color(painting, x, y);
                        });
}
