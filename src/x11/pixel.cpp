#include "x11/pixel.hpp"

#include "core/color_output.hpp"
#include "core/magnifier.hpp"

#include <err.h>

#include <optional>

namespace {

// The record every grab fills through XQueryColor.
XColor picked_color;

// Reads one pixel of the root window and resolves it through the default colormap.
std::optional<Color> read_pixel_color(Display* display, int x, int y)
{
    const int screen = DefaultScreen(display);
    const RootImage image{XGetImage(display, RootWindow(display, screen), x, y, 1, 1, AllPlanes, ZPixmap)};
    if (!image) {
        warnx("can't read the pixel at %dx%d", x, y);
        return std::nullopt;
    }
    picked_color.pixel = XGetPixel(image.get(), 0, 0);
    picked_color.flags = DoRed | DoGreen | DoBlue;
    XQueryColor(display, DefaultColormap(display, screen), &picked_color);
    return Color{picked_color.red, picked_color.green, picked_color.blue};
}

}  // namespace

bool grab_color(Display* display, int x, int y, int mode, int show_xy)
{
    // Read once: a color with no name prints in hex as the color that was
    // looked up, even when the screen changed during a slow lookup.
    const auto color = read_pixel_color(display, x, y);
    if (!color)
        return false;
    print_color(*color, x, y, mode, show_xy);
    return true;
}

std::vector<std::optional<Color>> colors_around(Display* display, int x, int y, int side)
{
    std::vector<std::optional<Color>> colors(static_cast<std::size_t>(side) * side);
    const int screen = DefaultScreen(display);
    const Rect part = square_on_screen(x, y, side, DisplayWidth(display, screen), DisplayHeight(display, screen));
    if (part.width == 0 || part.height == 0)
        return colors;
    const RootImage image{XGetImage(display, RootWindow(display, screen), part.x, part.y,
                                    static_cast<unsigned>(part.width), static_cast<unsigned>(part.height), AllPlanes,
                                    ZPixmap)};
    if (!image)
        return colors;
    // All the pixels resolved through the colormap in one request.
    std::vector<XColor> cells(static_cast<std::size_t>(part.width) * part.height);
    for (int row = 0; row < part.height; ++row)
        for (int column = 0; column < part.width; ++column)
            cells[row * part.width + column].pixel = XGetPixel(image.get(), column, row);
    XQueryColors(display, DefaultColormap(display, screen), cells.data(), static_cast<int>(cells.size()));
    const int left = x - side / 2;
    const int top = y - side / 2;
    for (int row = 0; row < part.height; ++row)
        for (int column = 0; column < part.width; ++column) {
            const XColor& cell = cells[row * part.width + column];
            colors[(part.y + row - top) * side + part.x + column - left] = Color{cell.red, cell.green, cell.blue};
        }
    return colors;
}
