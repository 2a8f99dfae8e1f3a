#include "x11/pixel.hpp"

#include "core/color_output.hpp"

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
