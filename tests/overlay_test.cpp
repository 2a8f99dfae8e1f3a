// pixla on a real wlroots compositor: a headless sway with four outputs, one
// scaled by 2 and two turned each way, each painted by the test kit's
// helper with colors known pixel by pixel; clicks and modifier keys sent
// through sway and wtype; pixla run as a user would run it.
#include <gtest/gtest.h>

#include "painted_gradient.hpp"
#include "pixla_binary.hpp"
#include "pixla_session.hpp"
#include "headless.hpp"
#include "magnified.hpp"
#include "scratch.hpp"
#include "sway.hpp"
#include "xvfb.hpp"

#include <signal.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A point of the layout on one of the outputs, where the test clicks.
struct Point {
    std::string output;
    double x;  // in the layout, logical pixels
    double y;
};

class OverlaySession : public ServerSuite {
protected:
    static void SetUpTestSuite() { start_servers(start_sway); }
    static void start_sway()
    {
        sway = std::make_unique<Sway>();
        for (int created = 0; created < 3; ++created)
            sway->command("create_output");
        sway->command("output HEADLESS-2 scale 2");
        // sway turns clockwise, Wayland's transforms count the other way:
        // these are WL_OUTPUT_TRANSFORM_270 and WL_OUTPUT_TRANSFORM_90.
        sway->command("output HEADLESS-3 transform 90");
        sway->command("output HEADLESS-4 transform 270");
        // Side by side, in order.
        int x = 0;
        for (const char* output : outputs) {
            sway->command("output " + std::string{output} + " pos " + std::to_string(x) + " 0");
            x += sway->output_rect(output).width;
        }
        sway->start_helper({outputs, outputs + 4});
    }
    static void TearDownTestSuite()
    {
        route.reset();
        sway.reset();
    }

    // pixla with the options, started once the pointer is at the point and
    // the helper has it, and ready once its overlay has taken it there.
    std::unique_ptr<Process> start(std::vector<std::string> args, const Point& at, ProcessOptions options = {})
    {
        sway->hand_pointer_to_helper(at.x, at.y, at.output);
        args.insert(args.begin(), pixla);
        options.env.merge(route ? route->client_env() : sway->client_env());
        auto process = std::make_unique<Process>(args, options);
        if (!sway->overlay_took_pointer(at.output))
            ADD_FAILURE() << "pixla's overlay did not take the pointer; it wrote: " << process->err();
        return process;
    }
    // Clicks button 1 at the point and waits for the color's line.
    void pick(Process& pixla, const Point& at)
    {
        const auto lines = lines_in(pixla.out());
        sway->move_pointer(at.x, at.y);
        sway->click(1);
        if (!pixla.wait_for_stdout([&](const std::string& out) { return lines_in(out) > lines; }))
            throw std::runtime_error("no line for a click at " + std::to_string(at.x) + "x" + std::to_string(at.y) +
                                     "; so far: " + pixla.out() + pixla.err());
    }
    static void end_with(Process& pixla, unsigned button)
    {
        sway->click(button);
        ASSERT_TRUE(pixla.finish()) << "pixla did not end after button " << button;
        EXPECT_EQ(pixla.status(), 0) << pixla.err();
    }

    // pixla -E -v picks each point in turn: every line the painted color
    // under it, with its coordinates; button 3 ends it.
    void expect_exact_picks(const std::vector<Point>& points)
    {
        auto pixla = start({"-E", "-v"}, points.front());
        std::string expected;
        for (const Point& at : points) {
            pick(*pixla, at);
            expected += expected_line(at);
        }
        end_with(*pixla, 3);
        EXPECT_EQ(pixla->out(), expected);
        EXPECT_EQ(pixla->err(), "");
    }

    // The painted color under a point, as pixla prints it with -v: the
    // layout's logical pixel, then the color of the physical pixel under the
    // point, counted among those that the layout covers whole (the
    // compositor draws its clear colour beyond).
    static std::string expected_line(const Point& at)
    {
        const auto rect = sway->output_rect(at.output);
        const double scale = scales[at.output];
        const auto physical = [&](double local, int logical) {
            return std::min(static_cast<int>(std::floor(local * scale)), static_cast<int>(logical * scale) - 1);
        };
        char line[64];
        std::snprintf(line, sizeof line, "%dx%d #%06x\n", static_cast<int>(std::floor(at.x)),
                      static_cast<int>(std::floor(at.y)),
                      painted_color(at.output.back() - '0', physical(at.x - rect.x, rect.width),
                                    physical(at.y - rect.y, rect.height)));
        return line;
    }
    // The centre of the physical pixel at (column, row) of the output.
    static Point physical(const std::string& output, int column, int row)
    {
        const auto rect = sway->output_rect(output);
        const double scale = scales[output];
        return {output, rect.x + (column + 0.5) / scale, rect.y + (row + 0.5) / scale};
    }

    // pixla -E on the output, the wheel turned up at some of the physical
    // pixels (column, row), each magnified exactly, each closer than the
    // last (or as close, without a turn), each picked; then down to the
    // crosshair again, which shows the painting as it is.
    void expect_exact_magnifier(const std::string& output)
    {
        SCOPED_TRACE(output);
        const int number = output.back() - '0';
        const double scale = scales[output];
        auto pixla = start({"-E"}, physical(output, 100, 80));
        std::string expected;
        int last_zoom = 0;
        for (const auto& [column, row, turns] :
             {std::tuple{100, 80, 1}, {101, 80, 0}, {3, 150, 0}, {5, 151, 1}, {160, 2, 0}}) {
            const int steps = turns;  // clang before 16 lets no lambda capture a structured binding
            const Point at = physical(output, column, row);
            sway->move_pointer(at.x, at.y);
            sway->scroll(-steps);
            const auto wanted = [&](const Magnified& seen) {
                return seen.why_not.empty() && (steps > 0 ? seen.zoom > last_zoom : seen.zoom == last_zoom);
            };
            const Magnified seen = wait_for_magnifier(output, column, row, wanted);
            ASSERT_EQ(seen.why_not, "") << "at " << column << "x" << row;
            EXPECT_TRUE(wanted(seen)) << "zoom " << seen.zoom << " after " << last_zoom;
            const double across = seen.zoom * seen.side / scale;
            EXPECT_TRUE(across >= 100 && across <= 150) << "the magnifier is " << across << " logical pixels across";
            last_zoom = seen.zoom;
            pick(*pixla, at);
            char line[9];
            std::snprintf(line, sizeof line, "#%06x\n", painted_color(number, column, row));
            expected += line;
        }
        sway->scroll(zoom_steps_turned_down);
        const Point back = physical(output, 60, 60);
        sway->move_pointer(back.x, back.y);
        pick(*pixla, back);
        EXPECT_NE(magnified_in_screenshot(output, 60, 60).why_not, "") << "the magnifier stayed";
        end_with(*pixla, 3);
        char line[9];
        std::snprintf(line, sizeof line, "#%06x\n", painted_color(number, 60, 60));
        EXPECT_EQ(pixla->out(), expected + line);
        EXPECT_EQ(pixla->err(), "");
    }
    // More steps down than the magnifier has.
    static constexpr int zoom_steps_turned_down = 8;

    // pixla -E -v on the output, the keys only: the arrows move the point
    // by a logical pixel, with the crosshair; by a physical one while the
    // magnifier shows, its centre on the point; Return and space pick the
    // point; a motion of the pointer brings it back; Escape ends.
    void expect_keys_pick_exactly(const std::string& output, int column, int row)
    {
        SCOPED_TRACE(output);
        // A quarter of a physical pixel past the centre of one, so that a
        // logical pixel on never lands on an edge between two at 1.5.
        const Point centre = physical(output, column, row);
        const double quarter = 0.25 / scales[output];
        const Point at{output, centre.x + quarter, centre.y + quarter};
        auto pixla = start({"-E", "-v"}, at);
        const auto tap = [&](const char* key) { tap_key(sway->client_env(), key); };
        std::string expected;
        const auto key_pick = [&](const char* key, const Point& point) {
            const auto lines = lines_in(pixla->out());
            tap(key);
            ASSERT_TRUE(pixla->wait_for_stdout([&](const std::string& out) { return lines_in(out) > lines; }))
                << key << ": " << pixla->err();
            expected += expected_line(point);
        };
        tap("Right");
        key_pick("Return", {output, at.x + 1, at.y});
        tap("Down");
        tap("Left");
        key_pick("space", {output, at.x, at.y + 1});
        // The pointer moved: the point is back under it.
        const Point moved = physical(output, column + 2, row);
        sway->move_pointer(moved.x, moved.y);
        key_pick("Return", moved);
        sway->scroll(-1);
        const auto exact = [](const Magnified& seen) { return seen.why_not.empty(); };
        ASSERT_EQ(wait_for_magnifier(output, column + 2, row, exact).why_not, "");
        tap("Right");
        tap("Up");
        EXPECT_EQ(wait_for_magnifier(output, column + 3, row - 1, exact).why_not, "") << "the centre did not move";
        key_pick("Return", physical(output, column + 3, row - 1));
        tap("Escape");
        ASSERT_TRUE(pixla->finish()) << "pixla did not end on Escape";
        EXPECT_EQ(pixla->out(), expected);
        EXPECT_EQ(pixla->err(), "");
        EXPECT_EQ(pixla->status(), 0);
    }

    // What the output shows of a magnifier around the physical pixel
    // (column, row) once it is as wanted, or when the time runs out.
    Magnified wait_for_magnifier(const std::string& output, int column, int row,
                                 const std::function<bool(const Magnified&)>& wanted, int painting = -1) const
    {
        Magnified seen = magnified_in_screenshot(output, column, row, painting);
        for (const auto give_up = std::chrono::steady_clock::now() + due_time;
             !wanted(seen) && std::chrono::steady_clock::now() < give_up;)
            seen = magnified_in_screenshot(output, column, row, painting);
        return seen;
    }

    // What a screenshot of the output shows of a magnifier around the
    // physical pixel (column, row), checked against the painting.
    Magnified magnified_in_screenshot(const std::string& output, int column, int row, int painting = -1) const
    {
        return magnified_on_painting(captured(output), column, row, painting < 0 ? output.back() - '0' : painting);
    }

    // A screenshot by grim with the options: at the output's scale, as a
    // person sees the screen.
    Screenshot screenshot(std::vector<std::string> options) const
    {
        const std::string file = (dir.path() / "shot.ppm").string();
        options.insert(options.begin(), {"grim", "-t", "ppm"});
        options.push_back(file);
        const auto grim = run_process(options, with_env(sway->client_env()));
        if (grim.status != 0)
            return {.error = "grim failed: " + grim.err};
        return read_ppm(file);
    }
    // The output's physical pixels as a capture holds them.
    Screenshot captured(const std::string& output) const
    {
        const std::string file = (dir.path() / "captured.ppm").string();
        if (!sway->capture(output, file))
            return {.error = "the helper did not capture " + output};
        return read_ppm(file);
    }

    // The corners, next to every edge, and pixels inside, on every output;
    // on the scaled one both physical pixels of a logical one.
    static std::vector<Point> points_on_every_output()
    {
        std::vector<Point> points;
        for (const char* output : outputs) {
            const auto rect = sway->output_rect(output);
            const int scale = std::string{output} == "HEADLESS-2" ? 2 : 1;
            const int columns = rect.width * scale, rows = rect.height * scale;
            for (const auto& [column, row] :
                 {std::pair{0, 0}, {columns - 1, 0}, {0, rows - 1}, {columns - 1, rows - 1}, {columns / 3, rows / 5},
                  {columns / 3 + 1, rows / 5 + 1}, {columns / 2 + 7, rows - 2}, {1, rows / 2}})
                points.push_back(physical(output, column, row));
        }
        return points;
    }

    // Where the compositor offers both capture protocols, pixla reaches it
    // through a proxy that hides the one it would choose, so that the
    // other is tested alone (ext-image-copy-capture on sway 1.12); the test
    // is skipped where the compositor offers only one.
    static void route_around_screencopy()
    {
        if (offers_global(sway->client_env(), "ext_image_copy_capture_manager_v1"))
            route = std::make_unique<OddCompositor>(*sway, std::vector<std::string>{"hide:zwlr_screencopy_manager_v1"});
    }
    void skip_without_route()
    {
        if (!route)
            GTEST_SKIP() << "sway here offers no ext-image-copy-capture beside wlr-screencopy";
    }

    static constexpr const char* outputs[] = {"HEADLESS-1", "HEADLESS-2", "HEADLESS-3", "HEADLESS-4"};
    static inline std::unique_ptr<Sway> sway;
    static inline std::unique_ptr<OddCompositor> route;
    static inline std::map<std::string, double> scales{
        {"HEADLESS-1", 1}, {"HEADLESS-2", 2}, {"HEADLESS-3", 1}, {"HEADLESS-4", 1}, {"HEADLESS-5", 1}};
    ScratchDir dir;
};

TEST_F(OverlaySession, EveryOutputGivesTheExactColorUnderThePointerAndItsCoordinates)
{
    expect_exact_picks(points_on_every_output());
}

TEST_F(OverlaySession, ModifierKeysChooseTheFormAndEscapeEnds)
{
    const Point named = physical("HEADLESS-1", 100, 200), unnamed = physical("HEADLESS-1", 300, 40);
    const std::uint32_t color = painted_color(1, 100, 200);
    const unsigned red = color >> 16, green = color >> 8 & 0xff, blue = color & 0xff;
    const std::string rgb =
        dir.write("rgb.txt", std::to_string(red) + " " + std::to_string(green) + " " + std::to_string(blue) +
                                 " painted spot\n");
    auto pixla = start({"-E", "-r", rgb}, named);
    {
        const HeldModifier control{sway->client_env(), "ctrl"};
        pick(*pixla, named);
    }
    {
        const HeldModifier shift{sway->client_env(), "shift"};
        pick(*pixla, named);
        pick(*pixla, unnamed);
    }
    pick(*pixla, named);
    // Escape typed while pixla is slow, here stopped, as on a busy machine,
    // is still seen.
    kill(pixla->pid(), SIGSTOP);
    tap_key(sway->client_env(), "Escape");
    kill(pixla->pid(), SIGCONT);
    ASSERT_TRUE(pixla->finish()) << "pixla did not end on Escape";
    EXPECT_EQ(pixla->status(), 0);
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%06x", color);
    char unnamed_hex[8];
    std::snprintf(unnamed_hex, sizeof unnamed_hex, "#%06x", painted_color(1, 300, 40));
    EXPECT_EQ(pixla->out(), std::to_string(red) + " " + std::to_string(green) + " " + std::to_string(blue) +
                                "\npainted spot\n" + unnamed_hex + "\n" + hex + "\n");
    EXPECT_EQ(pixla->err(), "");
}

// Started from a key binding, the bound key is still down when the overlay
// takes the keyboard: noted, not looked up, and a plain click goes on
// without the keymap.
TEST_F(OverlaySession, AKeyDownAtTheStartAndAPlainClickLoadNoKeymap)
{
    const Point at = physical("HEADLESS-1", 50, 60);
    const HeldModifier key{sway->client_env(), "a", HeldModifier::Kind::key};
    auto pixla = start({}, at);
    const auto loaded_xkbcommon = [&] {
        std::ifstream maps{"/proc/" + std::to_string(pixla->pid()) + "/maps"};
        return std::string{std::istreambuf_iterator<char>{maps}, {}}.find("libxkbcommon") != std::string::npos;
    };
    EXPECT_FALSE(loaded_xkbcommon()) << "the keys down at the start were looked up";
    sway->move_pointer(at.x, at.y);
    sway->click(1);
    ASSERT_TRUE(pixla->wait_for_stdout([](const std::string& out) { return lines_in(out) > 0; }));
    EXPECT_FALSE(loaded_xkbcommon()) << "a plain click loaded the keymap";
    ASSERT_TRUE(pixla->finish());
    char hex[9];
    std::snprintf(hex, sizeof hex, "#%06x\n", painted_color(1, 50, 60));
    EXPECT_EQ(pixla->out(), hex);
}

// The crosshair is drawn at the output's scale, and the pick beneath it is
// still exact there.
TEST_F(OverlaySession, OnAScaledOutputTheCrosshairIsDrawnAtItsScale)
{
    const Point at = physical("HEADLESS-2", 301, 151);
    auto pixla = start({}, at, with_env({{"WAYLAND_DEBUG", "client"}}));
    pick(*pixla, at);
    ASSERT_TRUE(pixla->finish());
    // Only the crosshair's surface sets a buffer scale.
    EXPECT_NE(pixla->err().find(".set_buffer_scale(2)"), std::string::npos) << "the crosshair is not drawn at scale 2";
    char hex[9];
    std::snprintf(hex, sizeof hex, "#%06x\n", painted_color(2, 301, 151));
    EXPECT_EQ(pixla->out(), hex);
}

TEST_F(OverlaySession, OneColorWithoutNewlineOrAnother)
{
    const Point at = physical("HEADLESS-3", 500, 1000);
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%06x", painted_color(3, 500, 1000));
    // -N: nothing after the color; without -E the first color ends pixla.
    auto pixla = start({"-N"}, at);
    sway->click(1);
    ASSERT_TRUE(pixla->finish());
    EXPECT_EQ(pixla->out(), hex);
    EXPECT_EQ(pixla->status(), 0);

    // A click and button 3 at once: the click's color, then the end, as on
    // X.
    pixla = start({"-E"}, at);
    sway->click(1);
    sway->click(3);
    ASSERT_TRUE(pixla->finish());
    EXPECT_EQ(pixla->out(), std::string{hex} + "\n");
    EXPECT_EQ(pixla->status(), 0);

    // A color that cannot be written is an error, as on X.
    pixla = start({}, at, with_stdout_to("/dev/full"));
    sway->click(1);
    ASSERT_TRUE(pixla->finish());
    EXPECT_EQ(pixla->err(), "pixla: can't write to standard output: No space left on device\n");
    EXPECT_EQ(pixla->status(), 1);
}

TEST_F(OverlaySession, TheCrosshairShowsAndThePickIsTheColorBeneathIt)
{
    const Point at = physical("HEADLESS-1", 640, 360);
    auto pixla = start({"-E"}, at);
    sway->move_pointer(at.x, at.y);
    // The screen as a screenshot shows it, cursor included (grim -c): the
    // crosshair's arms around the pointer, the painting at its centre.
    // Drawn at the point, which the arrows moved from the pointer: once at
    // the start, twice across and once down after.
    const auto crosshair_at = [&](int x, int y) {
        const Screenshot shot = screenshot({"-c", "-g", std::to_string(x - 10) + "," + std::to_string(y - 10) + " 21x21"});
        ASSERT_EQ(shot.width, 21) << shot.error;
        EXPECT_EQ(shot.at(10, 10), painted_color(1, x, y)) << "the centre is not clear";
        for (const auto& [across, down] : {std::pair{10, 2}, {10, 18}, {2, 10}, {18, 10}})
            EXPECT_EQ(shot.at(across, down), 0xffffffu) << "no white arm at " << across << "," << down;
    };
    crosshair_at(640, 360);
    for (const char* key : {"Right", "Right", "Down"})
        tap_key(sway->client_env(), key);
    crosshair_at(642, 361);
    // A click picks where the crosshair is.
    sway->click(1);
    ASSERT_TRUE(pixla->wait_for_stdout([](const std::string& out) { return lines_in(out) > 0; }));
    end_with(*pixla, 3);
    EXPECT_EQ(pixla->out(), as_hex(painted_color(1, 642, 361)) + "\n");
}

// The magnifier on outputs at scale 1 and 2 and turned: the squares are the
// output's physical pixels as the helper painted them, and never pixla's own
// drawing, however the magnifier moves; a click prints its centre.
TEST_F(OverlaySession, TheWheelMagnifiesThePhysicalPixelsAndAClickPicksItsCentre)
{
    for (const char* output : {"HEADLESS-1", "HEADLESS-2", "HEADLESS-3"})
        expect_exact_magnifier(output);
}

TEST_F(OverlaySession, TheArrowsMoveThePointPickedByAPixelWithAndWithoutTheMagnifier)
{
    for (const auto& [output, column, row] : {std::tuple{"HEADLESS-1", 300, 200}, {"HEADLESS-2", 301, 201},
                                              {"HEADLESS-3", 150, 700}})
        expect_keys_pick_exactly(output, column, row);

    // An arrow held down moves on, as the compositor repeats keys.
    auto pixla = start({"-v"}, physical("HEADLESS-1", 100, 50));
    { const HeldModifier held{sway->client_env(), "Right", HeldModifier::Kind::key}; }
    tap_key(sway->client_env(), "Return");
    ASSERT_TRUE(pixla->finish());
    int x = 0, y = 0;
    unsigned color = 0;
    ASSERT_EQ(std::sscanf(pixla->out().c_str(), "%dx%d #%x", &x, &y, &color), 3) << pixla->out();
    EXPECT_GT(x, 105) << "the held arrow did not repeat";
    EXPECT_EQ(color, painted_color(1, x, y));
}

// The magnifier shows one capture of the screen while the pointer moves,
// taken again at each turn of the wheel: a painting that came meanwhile
// shows then, and is what a click picks.
TEST_F(OverlaySession, TheMagnifierShowsTheScreenAsTheWheelLastTurnedIt)
{
    const auto magnifies = [&](int column, int row, int painting) {
        const auto exact = [](const Magnified& seen) { return seen.why_not.empty(); };
        return wait_for_magnifier("HEADLESS-1", column, row, exact, painting).why_not;
    };
    const Point before = physical("HEADLESS-1", 300, 300), after = physical("HEADLESS-1", 600, 300);
    auto pixla = start({"-E"}, before);
    sway->scroll(-1);
    ASSERT_EQ(magnifies(300, 300, 1), "");
    // The painting changes, to the one of an output 7, unseen until the wheel turns.
    sway->repaint("HEADLESS-1", 7);
    sway->move_pointer(after.x, after.y);
    EXPECT_EQ(magnifies(600, 300, 1), "");
    sway->scroll(-1);
    EXPECT_EQ(magnifies(600, 300, 7), "");
    pick(*pixla, after);
    end_with(*pixla, 3);
    char line[9];
    std::snprintf(line, sizeof line, "#%06x\n", painted_color(7, 600, 300));
    EXPECT_EQ(pixla->out(), line);
    sway->repaint("HEADLESS-1", 1);
}

TEST_F(OverlaySession, OutputsAddedOrRemovedWhilePicking)
{
    const Point first = physical("HEADLESS-1", 10, 10);
    auto pixla = start({"-E"}, first);
    sway->command("create_output");
    const auto last = sway->output_rect("HEADLESS-4");
    sway->command("output HEADLESS-5 pos " + std::to_string(last.x + last.width) + " 0");
    ASSERT_TRUE(sway->helper_says("painted HEADLESS-5", 10s));
    // Picks on the new output, and still after another went away.
    const Point added = physical("HEADLESS-5", 20, 30);
    pick(*pixla, added);
    sway->command("output HEADLESS-5 disable");
    pick(*pixla, first);
    end_with(*pixla, 3);
    char expected[32];
    std::snprintf(expected, sizeof expected, "#%06x\n#%06x\n", painted_color(5, 20, 30), painted_color(1, 10, 10));
    EXPECT_EQ(pixla->out(), expected);
    EXPECT_EQ(pixla->err(), "");
}

// The output under the magnifier changes: its mode while the magnifier
// shows and after it showed, its scale while it shows. The crosshair comes
// back at each change, a click picks the exact color, and the wheel shows
// the output as it is now. (A larger mode after the magnifier had shown once
// crashed pixla: its drawing kept the size it was made at.)
TEST_F(OverlaySession, TheMagnifierFollowsAnOutputWhoseModeOrScaleChanges)
{
    const std::string output = "HEADLESS-4";  // the last one, whose size moves no other
    const auto turned = sway->output_rect(output);
    const std::string mode = std::to_string(turned.height) + "x" + std::to_string(turned.width);
    const auto change = [&](const std::string& settings) {
        sway->command("output " + output + " " + settings);
        ASSERT_TRUE(sway->helper_says("painted " + output, 10s));
    };
    std::string expected;
    const auto picked = [&](Process& pixla, int column, int row) {
        pick(pixla, physical(output, column, row));
        expected += as_hex(painted_color(4, column, row)) + "\n";
    };
    const auto magnified_and_picked = [&](Process& pixla, int column, int row) {
        const Point at = physical(output, column, row);
        sway->move_pointer(at.x, at.y);
        sway->scroll(-1);
        const auto exact = [](const Magnified& seen) { return seen.why_not.empty(); };
        EXPECT_EQ(wait_for_magnifier(output, column, row, exact).why_not, "") << "at " << column << "x" << row;
        picked(pixla, column, row);
    };
    auto pixla = start({"-E"}, physical(output, 100, 80));
    magnified_and_picked(*pixla, 100, 80);
    // Far into the larger output, (turned) 900 x 1600 pixels.
    sway->scroll(zoom_steps_turned_down);
    change("mode 1600x900");
    magnified_and_picked(*pixla, 850, 1500);
    change("mode " + mode);
    picked(*pixla, 600, 1200);
    magnified_and_picked(*pixla, 610, 1210);
    change("scale 2");
    scales[output] = 2;
    picked(*pixla, 700, 1250);
    magnified_and_picked(*pixla, 710, 1260);
    change("scale 1");
    scales[output] = 1;
    end_with(*pixla, 3);
    EXPECT_EQ(pixla->out(), expected);
    EXPECT_EQ(pixla->err(), "");
}

// No memory for the magnifier's drawing: the crosshair stays, one line says
// why, and picking goes on. The address space is limited, after two picks
// (the second of which captures a few pixels), to what pixla has mapped, a
// capture of the output and some room; it is given back after.
TEST_F(OverlaySession, AMagnifierWithNoMemoryForItsDrawingLeavesPixlaPicking)
{
    const Point at = physical("HEADLESS-1", 200, 150);
    const std::string line = as_hex(painted_color(1, 200, 150)) + "\n";
    auto pixla = start({"-E"}, at);
    pick(*pixla, at);
    pick(*pixla, at);
    std::ifstream status{"/proc/" + std::to_string(pixla->pid()) + "/status"};
    rlim_t mapped_kb = 0;
    for (std::string field; std::getline(status, field) && !mapped_kb;)
        if (field.starts_with("VmSize:"))
            mapped_kb = std::stoull(field.substr(7));
    ASSERT_GT(mapped_kb, 0u);
    rlimit limit;
    ASSERT_EQ(prlimit(pixla->pid(), RLIMIT_AS, nullptr, &limit), 0) << std::strerror(errno);
    const auto rect = sway->output_rect("HEADLESS-1");
    const rlim_t capture_bytes = static_cast<rlim_t>(rect.width) * rect.height * 4;
    const rlimit short_of_memory{mapped_kb * 1024 + capture_bytes + capture_bytes / 2, limit.rlim_max};
    ASSERT_EQ(prlimit(pixla->pid(), RLIMIT_AS, &short_of_memory, nullptr), 0) << std::strerror(errno);
    sway->scroll(-1);
    ASSERT_TRUE(pixla->wait_for_stdout([&](const std::string&) { return lines_in(pixla->err()) > 0; }));
    EXPECT_EQ(pixla->err(), "pixla: can't show the magnifier: no memory for its drawing\n");
    ASSERT_EQ(prlimit(pixla->pid(), RLIMIT_AS, &limit, nullptr), 0) << std::strerror(errno);
    pick(*pixla, at);
    end_with(*pixla, 3);
    EXPECT_EQ(pixla->out(), line + line + line);
}

TEST_F(OverlaySession, OnePixlaADisplayAndAKilledOneFreesIt)
{
    const Point at = physical("HEADLESS-2", 200, 100);
    auto first = start({}, at);
    ProcessOptions options = with_env(sway->client_env());
    const auto second = run_process({pixla}, options, 500ms);
    EXPECT_EQ(second.err, "pixla: can't grab on " + sway->socket() + " the mouse: another pixla is already picking\n");
    EXPECT_EQ(second.status, 1) << "-1 means it was still running after 0.5 s";
    kill(first->pid(), SIGKILL);
    ASSERT_TRUE(first->finish());
    auto next = start({}, at);
    pick(*next, at);
    ASSERT_TRUE(next->finish());
    EXPECT_EQ(next->status(), 0);
}

// Outputs at fractional scales as sway makes them: the logical size
// truncated from the mode's, the layout drawn at exactly the scale. Each is
// painted a buffer pixel for each physical one, so that the color under the
// pointer tells the physical pixel.
class FractionalScales : public OverlaySession {
protected:
    struct Made {
        const char* output;
        int mode_width, mode_height;
        const char* scale;
        int scale120;
        bool turned;
    };
    static constexpr Made made[] = {
        {"HEADLESS-1", 2560, 1440, "1.5", 180, false},  // 1706 x 960, drawn on 2559 x 1440
        {"HEADLESS-2", 1711, 961, "1.25", 150, false},  // 1368 x 768, drawn on 1710 x 960
        {"HEADLESS-3", 1000, 700, "1.5", 180, false},   // 666 x 466, drawn on 999 x 699
        {"HEADLESS-4", 1000, 700, "1.5", 180, true},    // 466 x 666, drawn on 699 x 999
    };

    static void SetUpTestSuite() { start_servers(start_fractional_sway); }
    static void start_fractional_sway()
    {
        sway = std::make_unique<Sway>();
        for (int created = 0; created < 3; ++created)
            sway->command("create_output");
        std::vector<std::string> helper_options;
        int x = 0;
        for (const Made& output : made) {
            const std::string name = output.output;
            sway->command("output " + name + " mode " + std::to_string(output.mode_width) + "x" +
                          std::to_string(output.mode_height) + " scale " + output.scale + " transform " +
                          (output.turned ? "90" : "normal") + " pos " + std::to_string(x) + " 0");
            x += sway->output_rect(name).width;
            scales[name] = output.scale120 / 120.0;
            helper_options.insert(helper_options.end(), {"--scale", name + "=" + std::to_string(output.scale120)});
        }
        sway->start_helper({outputs, outputs + 4}, helper_options);
    }
    static void TearDownTestSuite()
    {
        OverlaySession::TearDownTestSuite();
        scales = {{"HEADLESS-1", 1}, {"HEADLESS-2", 2}, {"HEADLESS-3", 1}, {"HEADLESS-4", 1}, {"HEADLESS-5", 1}};
    }

    // A point of the output's layout, on the 1/256 grid that pointer
    // positions come on, under the physical pixel (column, row) where
    // mapping by mode / logical size would give another pixel, if any such
    // point lies under it. Never within 2/256 of the pixel's edges, nor of
    // a logical pixel's: sway 1.10 reports some positions 1/256 short.
    static Point telling(const Made& output, int column, int row)
    {
        const auto rect = sway->output_rect(output.output);
        const double scale = output.scale120 / 120.0;
        const int mode_across = output.turned ? output.mode_height : output.mode_width;
        const int mode_down = output.turned ? output.mode_width : output.mode_height;
        const auto local = [&](int pixel, int mode, int logical) {
            double any = (pixel + 0.5) / scale;
            for (int step = 0; step < 256; ++step) {
                const double at = std::floor((pixel / scale) * 256 + step) / 256;
                if (std::floor((at - 2.0 / 256) * scale) != pixel || std::floor((at + 2.0 / 256) * scale) != pixel ||
                    std::floor(at - 2.0 / 256) != std::floor(at + 2.0 / 256))
                    continue;
                any = at;
                if (std::floor(at * mode / logical) != pixel)
                    return at;
            }
            return any;
        };
        return {output.output, rect.x + local(column, mode_across, rect.width),
                rect.y + local(row, mode_down, rect.height)};
    }
    // Where the exact picks are checked, on every output.
    static std::vector<Point> telling_points()
    {
        std::vector<Point> points;
        for (const Made& output : made) {
            const auto rect = sway->output_rect(output.output);
            const double scale = output.scale120 / 120.0;
            const int columns = static_cast<int>(rect.width * scale), rows = static_cast<int>(rect.height * scale);
            // The corners, every edge, and inside.
            for (const auto& [column, row] : {std::pair{0, 0}, {columns - 1, 0}, {0, rows - 1}, {columns - 1, rows - 1},
                                              {columns / 2, 0}, {columns / 2 + 1, rows - 1}, {0, rows / 2},
                                              {columns - 1, rows / 2 + 1}, {columns / 3, rows / 5}, {columns - 2, rows - 2}})
                points.push_back(telling(output, column, row));
            // The last logical pixel, which reaches past what the layout covers.
            points.push_back({output.output, rect.x + rect.width - 2.0 / 256, rect.y + rect.height - 2.0 / 256});
        }
        return points;
    }
};

TEST_F(FractionalScales, EveryPointGivesThePhysicalPixelUnderItAndNeverTheClearColourBeyond)
{
    expect_exact_picks(telling_points());
}

TEST_F(FractionalScales, TheMagnifierShowsThePhysicalPixelsCrispAtTheScale)
{
    for (const char* output : {"HEADLESS-2", "HEADLESS-3", "HEADLESS-4"})
        expect_exact_magnifier(output);
}

TEST_F(FractionalScales, TheArrowsMoveThePointPickedByAPixel)
{
    for (const auto& [output, column, row] : {std::tuple{"HEADLESS-1", 301, 200}, {"HEADLESS-4", 200, 401}})
        expect_keys_pick_exactly(output, column, row);
}

// The same on sway through ext-image-copy-capture alone: wlr-screencopy,
// which pixla chooses where both are offered, hidden by the test kit's proxy.
class ExtCaptureAlone : public OverlaySession {
protected:
    static void SetUpTestSuite()
    {
        start_servers([] {
            start_sway();
            route_around_screencopy();
        });
    }
    void SetUp() override
    {
        OverlaySession::SetUp();
        skip_without_route();
    }
};

TEST_F(ExtCaptureAlone, EveryOutputGivesTheExactColorUnderThePointerAndItsCoordinates)
{
    expect_exact_picks(points_on_every_output());
}

TEST_F(ExtCaptureAlone, TheWheelMagnifiesThePhysicalPixelsAndAClickPicksItsCentre)
{
    for (const char* output : {"HEADLESS-1", "HEADLESS-2", "HEADLESS-3"})
        expect_exact_magnifier(output);
}

class ExtCaptureAloneAtFractionalScales : public FractionalScales {
protected:
    static void SetUpTestSuite()
    {
        start_servers([] {
            start_fractional_sway();
            route_around_screencopy();
        });
    }
    void SetUp() override
    {
        FractionalScales::SetUp();
        skip_without_route();
    }
};

TEST_F(ExtCaptureAloneAtFractionalScales, EveryPointGivesThePhysicalPixelUnderIt)
{
    expect_exact_picks(telling_points());
}

TEST_F(ExtCaptureAloneAtFractionalScales, TheMagnifierShowsThePhysicalPixelsCrispAtTheScale)
{
    for (const char* output : {"HEADLESS-2", "HEADLESS-3", "HEADLESS-4"})
        expect_exact_magnifier(output);
}

// The other compositors that Debian ships and these machines run headless,
// through the capture that pixla chooses on each: every form of a pick, with
// -v and -r, the magnifier, Escape; and button 3.
void picks_exactly_on(HeadlessCompositor::Kind kind)
{
    HeadlessCompositor compositor{kind};
    compositor.start_helper();
    const Environment client = compositor.client_env();
    const ScratchDir dir;
    const std::uint32_t named = painted_color(1, 100, 200);
    const std::string rgb = dir.write("rgb.txt", as_decimal(named) + " painted spot\n");
    compositor.move_pointer(100.5, 200.5);
    Process pixla_run{{pixla, "-E", "-v", "-r", rgb}, with_env(client)};
    ASSERT_TRUE(compositor.overlay_took_pointer()) << "pixla's overlay did not take the pointer: " << pixla_run.err();
    std::string expected;
    const auto pick = [&](int x, int y, const std::string& color) {
        compositor.move_pointer(x + 0.5, y + 0.5);
        compositor.click(1);
        expected += std::to_string(x) + "x" + std::to_string(y) + " " + color + "\n";
        ASSERT_TRUE(pixla_run.wait_for_stdout([&](const std::string& out) { return out.size() >= expected.size(); }))
            << pixla_run.err();
    };
    for (const auto& [x, y] : {std::pair{100, 200}, {0, 0}, {HeadlessCompositor::width - 1, HeadlessCompositor::height - 1}})
        pick(x, y, as_hex(painted_color(1, x, y)));
    {
        const HeldModifier control{client, "ctrl"};
        pick(640, 360, as_decimal(painted_color(1, 640, 360)));
    }
    {
        const HeldModifier shift{client, "shift"};
        pick(100, 200, "painted spot");
    }
    compositor.move_pointer(300.5, 300.5);
    compositor.scroll(-1);
    const std::string shot = (dir.path() / "shot.ppm").string();
    Magnified seen;
    for (const auto give_up = std::chrono::steady_clock::now() + due_time;
         seen.zoom == 0 && std::chrono::steady_clock::now() < give_up;)
        seen = magnified_on_painting(compositor.capture(shot) ? read_ppm(shot) : Screenshot{.error = "no capture"},
                                     300, 300, 1);
    EXPECT_EQ(seen.why_not, "") << "no exact magnifier";
    pick(300, 300, as_hex(painted_color(1, 300, 300)));
    tap_key(client, "Escape");
    ASSERT_TRUE(pixla_run.finish()) << "pixla did not end on Escape";
    EXPECT_EQ(pixla_run.out(), expected);
    EXPECT_EQ(pixla_run.err(), "");
    EXPECT_EQ(pixla_run.status(), 0);

    Process ended{{pixla, "-E"}, with_env(client)};
    ASSERT_TRUE(compositor.overlay_took_pointer()) << ended.err();
    compositor.click(3);
    ASSERT_TRUE(ended.finish()) << "pixla did not end on button 3";
    EXPECT_EQ(ended.out(), "");
    EXPECT_EQ(ended.status(), 0) << ended.err();
}

TEST(OtherCompositors, PhocPicksExactly) { picks_exactly_on(HeadlessCompositor::Kind::phoc); }

TEST(OtherCompositors, LabwcPicksExactly)
{
    if (debian_release() == "bookworm")
        GTEST_SKIP() << "Debian 12 has no labwc";
    picks_exactly_on(HeadlessCompositor::Kind::labwc);
}

// Mir given layer shell and ext-image-copy-capture but no wlr-screencopy, as
// COSMIC offers them: what a compositor of that kind gets.
TEST(OtherCompositors, MirWithExtCaptureAlonePicksExactly)
{
    if (debian_release() == "bookworm" || debian_release() == "trixie")
        GTEST_SKIP() << "Mir offers ext-image-copy-capture from 2.25 on, which Debian 12 and 13 lack";
    picks_exactly_on(HeadlessCompositor::Kind::mir);
}

// cage is a kiosk: screen capture, but no layer shell for an overlay.
TEST(OtherCompositors, CageIsRefusedAtOnce)
{
    HeadlessCompositor cage{HeadlessCompositor::Kind::cage};
    Environment client = cage.client_env();
    client["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/nonexistent/bus";
    const auto refused = run_process({pixla}, with_env(client), 2s);
    EXPECT_TRUE(refused.err.starts_with("pixla: can't read the screen of " + cage.socket() +
                                        ": the session offers neither screen capture (the compositor has no "
                                        "layer shell) nor a color picker (no D-Bus session bus: "))
        << refused.err;
    EXPECT_EQ(lines_in(refused.err), 1u) << refused.err;
    EXPECT_EQ(refused.status, 1) << "-1 means it was still running after 2 s";
}

TEST(WaylandSessionsXwayland, DisplayLeadsToTheCompositorAndTheOptionToXOnly)
{
    Sway sway{Sway::Xwayland::on};
    sway.start_helper({"HEADLESS-1"});
    const std::string x_display = sway.x_display();
    // As a Wayland session's clients are started: both variables set.
    Environment env = sway.client_env();
    env["DISPLAY"] = x_display;
    sway.hand_pointer_to_helper(10.5, 20.5, "HEADLESS-1");
    Process through_display{{pixla}, with_env(env)};
    ASSERT_TRUE(sway.overlay_took_pointer("HEADLESS-1")) << through_display.err();
    sway.click(1);
    ASSERT_TRUE(through_display.finish());
    char expected[16];
    std::snprintf(expected, sizeof expected, "#%06x\n", painted_color(1, 10, 20));
    EXPECT_EQ(through_display.out(), expected);
    EXPECT_EQ(through_display.status(), 0) << through_display.err();

    const auto x_only = run_process({pixla, "-d", x_display}, with_env(env));
    EXPECT_EQ(x_only.err, unreadable_screen_line(x_display));
    EXPECT_EQ(x_only.status, 1);

    // A stale DISPLAY, of an X server that is gone, leads on to the
    // compositor too.
    env["DISPLAY"] = ":987";
    sway.hand_pointer_to_helper(10.5, 20.5, "HEADLESS-1");
    Process through_stale{{pixla}, with_env(env)};
    ASSERT_TRUE(sway.overlay_took_pointer("HEADLESS-1")) << through_stale.err();
    sway.click(1);
    ASSERT_TRUE(through_stale.finish());
    EXPECT_EQ(through_stale.out(), expected);
    EXPECT_EQ(through_stale.err(), "");
    EXPECT_EQ(through_stale.status(), 0);
}

// Each failure: one line on standard error, status 1, at once. (A compositor
// without the protocols is the portal's test.)
TEST(WaylandFailures, NoCompositorOrACompositorThatGoes)
{
    // No X server, no compositor, no bus: each kind of session tried, and
    // each one's reason in the one line.
    const auto nothing = run_process({pixla}, with_env({{"WAYLAND_DISPLAY", "/nonexistent/wayland-9"},
                                                        {"DISPLAY", ":987"},
                                                        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}}));
    EXPECT_TRUE(nothing.err.starts_with("pixla: can't read the screen of /nonexistent/wayland-9: the session offers "
                                        "neither a readable X screen (unable to open display :987: "))
        << nothing.err;
    EXPECT_TRUE(nothing.err.ends_with("), screen capture (can't connect to the compositor: No such file or "
                                      "directory) nor a color picker (no D-Bus session bus: No such file or "
                                      "directory)\n"))
        << nothing.err;
    EXPECT_EQ(lines_in(nothing.err), 1u) << nothing.err;
    EXPECT_EQ(nothing.status, 1);

    Sway sway;
    sway.start_helper({"HEADLESS-1"});
    sway.hand_pointer_to_helper(100, 100, "HEADLESS-1");
    Process pixla_run{{pixla}, with_env(sway.client_env())};
    ASSERT_TRUE(sway.overlay_took_pointer("HEADLESS-1"));
    sway.kill_compositor();
    ASSERT_TRUE(pixla_run.finish(2s)) << "pixla outlived its compositor";
    EXPECT_TRUE(pixla_run.err().starts_with("pixla: connection to " + sway.socket() + " broken: ")) << pixla_run.err();
    EXPECT_EQ(lines_in(pixla_run.err()), 1u) << pixla_run.err();
    EXPECT_EQ(pixla_run.status(), 1);
}

// A compositor's odd answers, made by a proxy in front of a real sway:
// pixla picks, or ends with one line and status 1, and never hangs.
TEST(WaylandFailures, OddAnswersOfTheCompositor)
{
    Sway sway;
    sway.start_helper({"HEADLESS-1"});
    char hex[9];
    std::snprintf(hex, sizeof hex, "#%06x\n", painted_color(1, 100, 100));
    const auto start = [&](const OddCompositor& odd, bool up = true, std::vector<std::string> args = {}) {
        sway.hand_pointer_to_helper(100.5, 100.5, "HEADLESS-1");
        args.insert(args.begin(), pixla);
        auto run = std::make_unique<Process>(args, with_env(odd.client_env()));
        if (up && !sway.overlay_took_pointer("HEADLESS-1"))
            ADD_FAILURE() << "pixla's overlay did not take the pointer: " << run->err();
        return run;
    };
    {
        // 0x0 leaves the size to pixla: still the whole output.
        const OddCompositor odd{sway, {"zero-configure"}};
        auto run = start(odd);
        sway.click(1);
        ASSERT_TRUE(run->finish(2s));
        EXPECT_EQ(run->out(), hex);
        EXPECT_EQ(run->status(), 0) << run->err();
    }
    {
        const OddCompositor odd{sway, {"close-overlays"}};
        auto run = start(odd, false);
        ASSERT_TRUE(run->finish(2s)) << "pixla went on with no overlay left";
        EXPECT_EQ(run->err(), "pixla: can't pick on " + odd.socket() +
                                  ": the compositor shows pixla's overlay on no output\n");
        EXPECT_EQ(run->status(), 1);
    }
    // A capture's odd answers, through each capture protocol that sway
    // offers alone: the one pixla chooses, and ext-image-copy-capture with
    // wlr-screencopy hidden.
    std::vector<std::vector<std::string>> protocols{{}};
    if (offers_global(sway.client_env(), "ext_image_copy_capture_manager_v1"))
        protocols.push_back({"hide:zwlr_screencopy_manager_v1"});
    for (const auto& hidden : protocols) {
        SCOPED_TRACE(hidden.empty() ? "as pixla chooses" : hidden.front());
        const auto with = [&](const char* mode) {
            std::vector<std::string> modes{hidden};
            modes.emplace_back(mode);
            return modes;
        };
        {
            const OddCompositor odd{sway, with("silent-capture")};
            auto run = start(odd);
            sway.click(1);
            ASSERT_TRUE(run->finish(3s)) << "pixla waited on for the capture";
            EXPECT_EQ(run->err(), "pixla: can't pick on " + odd.socket() +
                                      ": the compositor did not answer a screen capture within 1000 ms\n");
            EXPECT_EQ(run->status(), 1);
            EXPECT_EQ(run->out(), "");
        }
        {
            // Button 3 while a click's capture is late, as on a busy machine:
            // the click came first, and its color is printed first; button 3,
            // read meanwhile, then ends -E.
            const OddCompositor odd{sway, with("slow-capture")};
            auto run = start(odd, true, {"-E"});
            sway.click(1);
            sway.click(3);
            ASSERT_TRUE(run->finish(2s));
            EXPECT_EQ(run->out(), hex);
            EXPECT_EQ(run->status(), 0) << run->err();
        }
        // A capture that fails, or whose session stops (ext alone): one
        // line for the click, and pixla picks on.
        for (const char* mode : {"failed-capture", "stopped-capture"}) {
            if (hidden.empty() && std::string{mode} == "stopped-capture")
                continue;
            const OddCompositor odd{sway, with(mode)};
            auto run = start(odd, true, {"-E"});
            sway.click(1);
            sway.click(3);
            ASSERT_TRUE(run->finish(2s));
            EXPECT_EQ(run->err(), std::string{"pixla: can't read the pixel at 100x100: the compositor "} +
                                      (std::string{mode} == "failed-capture" ? "could not capture the output\n"
                                                                             : "stopped the capture\n"));
            EXPECT_EQ(run->out(), "");
            EXPECT_EQ(run->status(), 0);
        }
    }
    {
        // Numbers that make no sense, after sensible ones, are ignored: no
        // arithmetic on them (undefined behaviour, which the sanitizers'
        // build aborts on), and the picks still exact.
        const OddCompositor odd{sway, {"absurd-numbers"}};
        auto run = start(odd, true, {"-E", "-v"});
        sway.click(1);
        sway.scroll(-1);
        sway.click(1);
        sway.click(3);
        ASSERT_TRUE(run->finish(2s));
        EXPECT_EQ(run->out(), std::string{"100x100 "} + hex + "100x100 " + hex);
        EXPECT_EQ(run->err(), "");
        EXPECT_EQ(run->status(), 0);
    }
    // A protocol error before pixla has shown anything: the portal is tried
    // next; after, the end.
    {
        const OddCompositor odd{sway, {"error-0"}};
        auto run = start(odd, false);
        ASSERT_TRUE(run->finish(2s));
        EXPECT_TRUE(run->err().starts_with("pixla: can't read the screen of " + odd.socket() +
                                           ": the session offers neither screen capture (the compositor ended the "
                                           "connection: protocol error 0 on zwlr_layer_surface_v1) nor a color "
                                           "picker (no D-Bus session bus: "))
            << run->err();
        EXPECT_EQ(run->status(), 1);
    }
    {
        const OddCompositor odd{sway, {"error-0-shown"}};
        auto run = start(odd, false);
        ASSERT_TRUE(run->finish(2s));
        EXPECT_EQ(run->err(), "pixla: the compositor of " + odd.socket() +
                                  " ended the connection: protocol error 0 on zwlr_layer_surface_v1\n");
        EXPECT_EQ(run->status(), 1);
    }
}

}  // namespace
