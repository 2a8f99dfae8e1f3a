// The magnifier on a private X server: a pattern whose every pixel differs
// painted on the root window, the wheel turned through XTEST, and the cursor
// that pixla shows read back through XFixes, square by square.
#include <gtest/gtest.h>

#include "magnified.hpp"
#include "pixla_session.hpp"
#include "scratch.hpp"

#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The cursor as the server shows it: ARGB words, row by row.
struct CursorShot {
    int width = 0;
    int height = 0;
    int xhot = 0;
    int yhot = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t at(int x, int y) const { return pixels[y * width + x]; }
    bool operator==(const CursorShot&) const = default;
};

void PrintTo(const CursorShot& shot, std::ostream* out)
{
    *out << shot.width << "x" << shot.height << " cursor, hot spot " << shot.xhot << "x" << shot.yhot;
}

CursorShot cursor_now(Display* display)
{
    XFixesCursorImage* image = XFixesGetCursorImage(display);
    if (!image)
        throw std::runtime_error("XFixes gave no cursor image");
    CursorShot shot{image->width, image->height, image->xhot, image->yhot, {}};
    shot.pixels.assign(image->pixels, image->pixels + image->width * image->height);
    XFree(image);
    return shot;
}

// The cursor once it passes the check, or the last one seen when the time runs out.
CursorShot wait_for_cursor(Display* display, const std::function<bool(const CursorShot&)>& check)
{
    CursorShot shot = cursor_now(display);
    for (const auto give_up = std::chrono::steady_clock::now() + due_time;
         !check(shot) && std::chrono::steady_clock::now() < give_up; shot = cursor_now(display))
        std::this_thread::sleep_for(5ms);
    return shot;
}

// Steps of the wheel where the pointer is: up for positive, down for negative.
void scroll(Display* display, int steps)
{
    for (; steps != 0; steps -= steps > 0 ? 1 : -1)
        send_click(display, steps > 0 ? 4 : 5);
    XSync(display, False);
}

struct Screen {
    const char* name;
    const char* geometry;
};

void PrintTo(const Screen& screen, std::ostream* out) { *out << screen.geometry; }

// A screen of distinct pixels: pixel values that an odd factor spreads over
// the visual's range, each the only one of its kind, with the ARGB word that
// the default colormap holds for each.
class Magnifier : public testing::TestWithParam<Screen> {
protected:
    Magnifier()
    {
        Display* d = display();
        const int screen = DefaultScreen(d);
        width = DisplayWidth(d, screen);
        height = DisplayHeight(d, screen);
        const int depth = DefaultDepth(d, screen);
        XImage* image = XCreateImage(d, DefaultVisual(d, screen), depth, ZPixmap, 0, nullptr, width, height, 32, 0);
        image->data = static_cast<char*>(std::malloc(static_cast<std::size_t>(image->bytes_per_line) * height));
        std::vector<XColor> cells(static_cast<std::size_t>(width) * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const unsigned long pixel = (static_cast<unsigned long>(y * width + x) * 40503) & ((1ul << depth) - 1);
                XPutPixel(image, x, y, pixel);
                cells[y * width + x].pixel = pixel;
            }
        XPutImage(d, DefaultRootWindow(d), DefaultGC(d, screen), image, 0, 0, 0, 0, width, height);
        XDestroyImage(image);
        XQueryColors(d, DefaultColormap(d, screen), cells.data(), static_cast<int>(cells.size()));
        for (const XColor& cell : cells)
            truth.push_back(0xff000000u | (cell.red >> 8) << 16 | (cell.green >> 8) << 8 | cell.blue >> 8);
        XSync(d, False);
    }

    Display* display() const { return server.display(); }
    std::uint32_t screen_at(int x, int y) const
    {
        return x < 0 || y < 0 || x >= width || y >= height ? 0 : truth[y * width + x];
    }

    // The magnifier's zoom when the cursor is one that shows the pixels
    // around the spot exactly, its hot spot in the centre square; 0 with the
    // reason otherwise.
    int zoom_shown(const CursorShot& cursor, Spot at, std::string& why) const
    {
        const Magnified seen = magnified_at(
            {cursor.width, cursor.height, [&](int x, int y) { return cursor.at(x, y); }}, cursor.xhot, cursor.yhot,
            [&](int dx, int dy) { return std::optional{screen_at(at.x + dx, at.y + dy)}; });
        why = seen.why_not;
        if (seen.zoom > 0 && (seen.zoom * seen.side != cursor.width || cursor.width != cursor.height))
            why = "the cursor is " + std::to_string(cursor.width) + " pixels wide, the magnifier " +
                  std::to_string(seen.zoom * seen.side);
        return why.empty() ? seen.zoom : 0;
    }

    // Waits for the magnifier around the spot and checks it; its zoom.
    int magnifier_at(Spot at)
    {
        const CursorShot cursor = wait_for_cursor(display(), [&](const CursorShot& shot) {
            return shot.width > shot.xhot && shot.at(shot.xhot, shot.yhot) == screen_at(at.x, at.y) &&
                   shot.width > 32;
        });
        std::string why;
        const int zoom = zoom_shown(cursor, at, why);
        EXPECT_NE(zoom, 0) << why;
        const int size = cursor.width;
        EXPECT_TRUE(size >= 100 && size <= 150) << "the magnifier is " << size << " pixels across";
        return zoom;
    }

    const Xvfb server{GetParam().geometry};
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> truth;
    ScratchDir dir;
};

TEST_P(Magnifier, TheWheelZoomsInStepsAndGivesTheCrosshairBack)
{
    auto pixla = start_pixla(server, {"-E"});
    const CursorShot crosshair = cursor_now(display());
    const Spot spot{100, 80}, elsewhere{140, 90};
    move_pointer(display(), spot.x, spot.y);

    // Up from the crosshair through every step, each one closer; the wheel
    // then stops there, however far it turns.
    std::vector<int> zooms;
    std::string why;
    for (;;) {
        scroll(display(), 1);
        const int previous = zooms.empty() ? 1 : zooms.back();
        const CursorShot cursor = wait_for_cursor(display(), [&](const CursorShot& shot) {
            std::string why;
            return zoom_shown(shot, spot, why) > previous;
        });
        why.clear();
        const int zoom = zoom_shown(cursor, spot, why);
        if (zoom <= previous)
            break;
        zooms.push_back(zoom);
        ASSERT_LT(zooms.size(), 10u) << "the wheel never stops zooming in";
    }
    ASSERT_GE(zooms.size(), 3u) << "too few zoom steps; then " << why;
    EXPECT_EQ(zooms.front(), 4) << "the first step shows too little";
    move_pointer(display(), elsewhere.x, elsewhere.y);
    EXPECT_EQ(magnifier_at(elsewhere), zooms.back());

    // Down through the same steps, and once more to the crosshair.
    for (auto zoom = zooms.rbegin() + 1; zoom != zooms.rend(); ++zoom) {
        scroll(display(), -1);
        const CursorShot cursor = wait_for_cursor(display(), [&](const CursorShot& shot) {
            std::string why;
            return zoom_shown(shot, elsewhere, why) == *zoom;
        });
        why.clear();
        EXPECT_EQ(zoom_shown(cursor, elsewhere, why), *zoom) << why;
    }
    scroll(display(), -1);
    EXPECT_EQ(wait_for_cursor(display(), [&](const CursorShot& shot) { return shot == crosshair; }), crosshair)
        << "the crosshair did not come back";
    // Down from the crosshair changes nothing, and horizontal scrolling is ignored.
    scroll(display(), -1);
    send_click(display(), 6);
    send_click(display(), 7);
    pick(display(), *pixla, spot);
    EXPECT_EQ(cursor_now(display()), crosshair);
    end_with_button3(display(), *pixla);
    EXPECT_EQ(pixla->err(), "");
}

TEST_P(Magnifier, AClickPicksTheCentreSquareInEveryFormAndTheMagnifierStays)
{
    // Names for the colors under the spots, so that Shift has one to print.
    const Spot spots[] = {{60, 50}, {0, 0}, {width - 1, height - 1}, {200, 20}};
    std::string names;
    for (const Spot& spot : spots) {
        const std::uint32_t argb = screen_at(spot.x, spot.y);
        names += std::to_string(argb >> 16 & 0xff) + " " + std::to_string(argb >> 8 & 0xff) + " " +
                 std::to_string(argb & 0xff) + "\tspot " + std::to_string(spot.x) + "\n";
    }
    auto pixla = start_pixla(server, {"-E", "-r", dir.write("rgb.txt", names)});
    move_pointer(display(), spots[0].x, spots[0].y);
    scroll(display(), 2);

    std::string expected;
    for (const Spot& spot : spots) {
        pick(display(), *pixla, spot);
        pick(display(), *pixla, spot, {XK_Control_L});
        pick(display(), *pixla, spot, {XK_Shift_L});
        magnifier_at(spot);
        // What the centre square shows is what each click printed.
        const CursorShot cursor = cursor_now(display());
        const std::uint32_t centre = cursor.at(cursor.xhot, cursor.yhot);
        char hex[8];
        std::snprintf(hex, sizeof hex, "#%06x", centre & 0xffffff);
        expected += std::string{hex} + "\n" + std::to_string(centre >> 16 & 0xff) + " " +
                    std::to_string(centre >> 8 & 0xff) + " " + std::to_string(centre & 0xff) + "\nspot " +
                    std::to_string(spot.x) + "\n";
    }
    end_with_button3(display(), *pixla);
    EXPECT_EQ(pixla->out(), expected);
    EXPECT_EQ(pixla->err(), "");
}

INSTANTIATE_TEST_SUITE_P(TwoVisuals, Magnifier,
                         testing::Values(Screen{"Depth24", "320x200x24"}, Screen{"Depth16", "320x200x16"}),
                         [](const testing::TestParamInfo<Screen>& info) { return std::string{info.param.name}; });

TEST(MagnifierWithoutRender, TheWheelKeepsTheCrosshair)
{
    const Xvfb server{"320x200x24", {"-extension", "RENDER"}};
    Display* d = server.display();
    paint_root(d, "rgb:12/34/56");
    auto pixla = start_pixla(server, {"-E"});
    const CursorShot crosshair = cursor_now(d);
    move_pointer(d, 50, 50);
    scroll(d, 2);
    move_pointer(d, 60, 60);
    // The click comes after the wheel: once it is printed, the wheel was seen.
    pick(d, *pixla, {60, 60});
    EXPECT_EQ(cursor_now(d), crosshair);
    end_with_button3(d, *pixla);
    EXPECT_EQ(pixla->out(), "#123456\n");
    EXPECT_EQ(pixla->err(), "");
}

}  // namespace
