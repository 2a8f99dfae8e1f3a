// What pixla must do on every desktop whose own color picker it asks
// through the portal (GNOME, KDE), checked the same way on each. A desktop
// of the test kit gives its clients' environment, its display's name as
// pixla shows it, a wait until its picker is shown, clicks and Escape.
#pragma once

#include "painted_gradient.hpp"
#include "pixla_binary.hpp"
#include "pixla_session.hpp"

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The color that the helper's window shows at (x, y), as pixla prints it.
inline std::string painted(int x, int y)
{
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%06x", painted_color(0, x, y));
    return hex;
}

template <typename Desktop>
std::unique_ptr<Process> start_on(const Desktop& desktop, std::vector<std::string> args = {})
{
    args.insert(args.begin(), pixla);
    return std::make_unique<Process>(args, with_env(desktop.client_env()));
}

// The picker gives the exact color in hex: the middle, both far corners
// of the 1024x768 screen, another spot.
template <typename Desktop>
void expect_exact_picks(Desktop& desktop)
{
    for (const auto& [x, y] : {std::pair{500, 400}, {0, 0}, {1023, 767}, {301, 702}}) {
        auto pixla_run = start_on(desktop);
        ASSERT_TRUE(desktop.picker_shown()) << pixla_run->err();
        desktop.click(x, y);
        ASSERT_TRUE(pixla_run->finish(std::chrono::seconds{10}));
        EXPECT_EQ(pixla_run->out(), painted(x, y) + "\n") << x << "x" << y;
        EXPECT_EQ(pixla_run->err(), "");
        EXPECT_EQ(pixla_run->status(), 0);
    }
}

// Escape ends -E after the colors picked, and cancels a single pick: status
// 0 both times.
template <typename Desktop>
void expect_escape_ends_picking_or_cancels(Desktop& desktop)
{
    const auto escape_ends = [&](Process& pixla) { return press_until_ended(pixla, [&] { desktop.press_escape(); }); };
    auto picking = start_on(desktop, {"-E", "-N"});
    ASSERT_TRUE(desktop.picker_shown()) << picking->err();
    desktop.click(200, 300);
    ASSERT_TRUE(desktop.picker_shown()) << "no second pick was asked for";
    ASSERT_TRUE(escape_ends(*picking));
    EXPECT_EQ(picking->out(), painted(200, 300));
    EXPECT_EQ(picking->status(), 0);

    auto cancelled = start_on(desktop);
    ASSERT_TRUE(desktop.picker_shown()) << cancelled->err();
    ASSERT_TRUE(escape_ends(*cancelled));
    EXPECT_EQ(cancelled->out(), "");
    EXPECT_EQ(cancelled->err(), "");
    EXPECT_EQ(cancelled->status(), 0);
}

// -v is refused before any pick: the desktop's picker gives no position.
template <typename Desktop>
void expect_coordinates_refused(const Desktop& desktop)
{
    const auto refused = run_process({pixla, "-v"}, with_env(desktop.client_env()), std::chrono::seconds{5});
    EXPECT_EQ(refused.err,
              "pixla: can't print coordinates on " + desktop.display() + ": this session's color picker gives none\n");
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.status, 1);
}
