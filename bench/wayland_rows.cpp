// pixla on a headless sway against the floor of a Wayland client: start-up
// until its overlay is up, the time from a press to the printed color, the
// magnifier's motion, and peak memory.
#include "sway.hpp"
#include "table.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;

const std::string wayland_floor = WAYLAND_FLOOR;
constexpr double click_x = 100.5, click_y = 100.5;  // on HEADLESS-1

// From pixla's start until its overlay is up: committed, and mapped with the
// keyboard's focus, which the helper's watcher loses that moment.
double pixla_startup(Sway& sway, const std::string& pixla)
{
    const auto begin = Clock::now();
    Process process{{pixla}, with_env(sway.client_env())};
    if (!sway.helper_says("keyboard left", 30s))
        fail("pixla's overlay never took the keyboard: " + process.err());
    const double elapsed = milliseconds_since(begin);
    process.finish(0ms);  // killed
    if (!sway.helper_says("keyboard entered", 30s))
        fail("the keyboard never came back to the helper");
    return elapsed;
}

// From the floor client's start until it has ended, which closes its output.
double floor_startup(Sway& sway)
{
    const auto begin = Clock::now();
    Process process{{wayland_floor}, with_env(sway.client_env())};
    process.wait_for_stdout([](const std::string&) { return false; }, 30s);
    const double elapsed = milliseconds_since(begin);
    if (!process.finish(30s) || process.status() != 0)
        fail("the Wayland floor client failed");
    return elapsed;
}

// From the press sent to the compositor until the color's line is read.
double press_to_print(Sway& sway, Process& pixla)
{
    const std::size_t lines = lines_in(pixla.out());
    const auto begin = Clock::now();
    sway.click(1);
    if (!pixla.wait_for_stdout([&](const std::string& out) { return lines_in(out) > lines; }, 30s))
        fail("no color for a press: " + pixla.err());
    return milliseconds_since(begin);
}

// 101 presses of pixla -E on HEADLESS-1, each to its color, and pixla's
// peak memory after them.
struct Picks {
    std::vector<double> presses;
    double memory_peak_kb;
};
Picks pick_101_times(Sway& sway, const std::string& pixla, const Environment& client)
{
    sway.hand_pointer_to_helper(click_x, click_y, "HEADLESS-1");
    Process picking{{pixla, "-E"}, with_env(client)};
    if (!sway.overlay_took_pointer("HEADLESS-1", 30s))
        fail("pixla's overlay never took the pointer: " + picking.err());
    Picks picks;
    for (int press = 0; press < 101; ++press)
        picks.presses.push_back(press_to_print(sway, picking));
    picks.memory_peak_kb = static_cast<double>(picking.memory_peak_kb());
    sway.click(3);
    if (!picking.finish(30s) || picking.status() != 0)
        fail("pixla did not end cleanly: " + picking.err());
    return picks;
}

// Changes HEADLESS-1 with sway's output settings, if any, and waits for the
// helper to paint it anew.
void paint_anew(Sway& sway, const std::string& settings)
{
    if (settings.empty())
        return;
    sway.command("output HEADLESS-1 " + settings);
    if (!sway.helper_says("painted HEADLESS-1", 30s))
        fail("the helper did not paint HEADLESS-1 anew");
}

// How many times pixla has committed a surface, as its WAYLAND_DEBUG log says.
std::size_t commits(const Process& pixla)
{
    std::size_t count = 0;
    for (std::size_t at = 0; (at = pixla.err().find(".commit()", at)) != std::string::npos; at += 9)
        ++count;
    return count;
}

// Starts pixla -E on HEADLESS-1 with the environment's additions, and turns
// the wheel (up once, unless told otherwise).
std::unique_ptr<Process> start_magnifying(Sway& sway, const std::string& pixla, Environment env = {}, int steps = -1)
{
    sway.hand_pointer_to_helper(click_x, click_y, "HEADLESS-1");
    env.merge(Environment{sway.client_env()});
    auto process = std::make_unique<Process>(std::vector<std::string>{pixla, "-E"}, with_env(env));
    if (!sway.overlay_took_pointer("HEADLESS-1", 30s))
        fail("pixla's overlay never took the pointer: " + process->err());
    if (steps != 0)
        sway.scroll(steps);
    return process;
}

void end_magnifying(Sway& sway, Process& process)
{
    sway.click(3);
    if (!process.finish(30s) || process.status() != 0)
        fail("pixla did not end cleanly: " + process.err());
}

// The time of the log's line in milliseconds: libwayland writes it as
// "[1234.567]", in milliseconds, up to 1.23, and as the time of day,
// "[18:03:38.831960]", from 1.24 on.
double logged_ms(const std::string& log, std::size_t line_at)
{
    char* end = nullptr;
    const double first = std::strtod(log.c_str() + log.find('[', line_at) + 1, &end);
    if (*end != ':')
        return first;
    const double minutes = std::strtod(end + 1, &end);
    const double seconds = std::strtod(end + 1, nullptr);
    return ((first * 60 + minutes) * 60 + seconds) * 1000;
}

// From an arrow key as pixla reads it until pixla has the crosshair drawn
// at the point (its cursor set anew) and, with the magnifier, until it
// commits the magnifier moved, as its log shows: `presses` times each,
// back and forth.
void print_arrow_rows(Sway& sway, const std::string& pixla)
{
    for (const auto& [label, request, zoom] : {std::tuple{"arrow to crosshair, Wayland overlay", ".set_cursor(", 0},
                                                {"arrow to magnifier, Wayland overlay", ".commit()", -1}}) {
        auto logged = start_magnifying(sway, pixla, {{"WAYLAND_DEBUG", "client"}}, zoom);
        std::this_thread::sleep_for(200ms);  // for the magnifier's first drawing
        std::vector<double> latencies;
        for (int press = 0; press < 41; ++press) {
            const std::size_t before = logged->err().size();
            tap_key(sway.client_env(), press % 2 ? "Left" : "Right");
            std::size_t key = 0, drawn = 0;
            if (!logged->wait_for_stdout(
                    [&](const std::string&) {
                        key = logged->err().find("wl_keyboard", before);
                        key = key == std::string::npos ? key : logged->err().find(".key(", key);
                        drawn = key == std::string::npos ? key : logged->err().find(request, key);
                        return drawn != std::string::npos;
                    },
                    30s))
                fail("pixla did not draw the point moved: " + logged->err().substr(before));
            latencies.push_back(logged_ms(logged->err(), logged->err().rfind('\n', drawn)) -
                                logged_ms(logged->err(), logged->err().rfind('\n', key)));
        }
        end_magnifying(sway, *logged);
        print_percentile_row(label, latencies, "frame", sway.frame_ms("HEADLESS-1"), "median, p95 <= frame");
    }
}

// From a motion of the pointer until pixla commits its overlay with the
// magnifier moved, as its log shows (WAYLAND_DEBUG, which costs each
// message a line); then, without the log, pixla's CPU time for a second of
// motion, an event every 8 ms.
void print_magnifier_rows(Sway& sway, const std::string& pixla)
{
    auto logged = start_magnifying(sway, pixla, {{"WAYLAND_DEBUG", "client"}});
    std::size_t committed = 0;
    const auto committed_again = [&] {
        if (!logged->wait_for_stdout([&](const std::string&) { return commits(*logged) > committed; }, 30s))
            fail("pixla did not draw the magnifier: " + logged->err().substr(logged->err().size() - 2000));
        committed = commits(*logged);
    };
    committed_again();
    std::vector<double> latencies;
    for (int motion = 1; motion <= 301; ++motion) {
        const auto begin = Clock::now();
        sway.move_pointer(click_x + motion % 2, click_y);
        committed_again();
        latencies.push_back(milliseconds_since(begin));
    }
    end_magnifying(sway, *logged);
    print_percentile_row("motion to magnifier, Wayland overlay", latencies, "frame", sway.frame_ms("HEADLESS-1"),
                         "median, p95 <= frame");

    print_arrow_rows(sway, pixla);

    auto quiet = start_magnifying(sway, pixla);
    std::this_thread::sleep_for(200ms);  // for the capture and the first drawing
    print_cpu_of_motion_row("CPU per second of motion, overlay", quiet->pid(), [&](int motion) {
        sway.move_pointer(click_x + motion % 50, click_y + motion % 30);
    });
    end_magnifying(sway, *quiet);
}

}  // namespace

void print_wayland_rows(const std::string& pixla)
{
    Sway sway;
    // A refresh rate of its own, which sway then reports: sway 1.10 reports
    // none for a headless output's default mode.
    sway.command("output HEADLESS-1 mode 1280x720@60Hz");
    // The helper watches the keyboard's focus (the kit holds a keyboard, as
    // every session has): its keymap comes to pixla with it.
    sway.start_helper({"HEADLESS-1"}, {"--watch-keyboard"});
    if (!sway.helper_says("keyboard entered", 30s))
        fail("the helper never had the keyboard");

    print_row("Wayland start-up until the overlay",
              measure(41, [&] { return pixla_startup(sway, pixla); }, [&] { return floor_startup(sway); }), "ms",
              "<= 1.5");

    // Press to color on outputs of several sizes, turned or not, and at a
    // fractional scale: a pick's cost should not grow with the output. Where
    // sway offers both capture protocols, through each alone (the other
    // hidden by the test kit's proxy), with sway's own CPU time per press,
    // which a capture of the whole output costs.
    struct Route {
        const char* protocol;
        std::vector<std::string> hidden;
    };
    std::vector<Route> routes{{"wlr", {}}};
    if (offers_global(sway.client_env(), "ext_image_copy_capture_manager_v1"))
        routes = {{"ext", {"hide:zwlr_screencopy_manager_v1"}},
                  {"wlr", {"hide:ext_image_copy_capture_manager_v1"}}};
    struct Output {
        const char* label;
        const char* settings;  // for sway, which then has the helper paint anew but for the first
    };
    for (const Output& output : {Output{"press to color, 1280x720", ""},
                                 Output{"press to color, 1280x720 turned", "transform 90"},
                                 Output{"press to color, 3840x2160", "mode 3840x2160@60Hz transform normal"},
                                 Output{"press to color, 3840x2160 turned", "transform 90"},
                                 Output{"press to color, 2560x1440 at 1.5", "mode 2560x1440@60Hz transform normal "
                                                                            "scale 1.5"}}) {
        paint_anew(sway, output.settings);
        for (const Route& route : routes) {
            const std::optional<OddCompositor> proxy =
                route.hidden.empty() ? std::nullopt : std::optional<OddCompositor>{std::in_place, sway, route.hidden};
            const double sway_cpu = cpu_ms(sway.pid());
            const Picks picks = pick_101_times(sway, pixla, proxy ? proxy->client_env() : sway.client_env());
            const double sway_cpu_per_press = (cpu_ms(sway.pid()) - sway_cpu) / 101;
            const double frame = sway.frame_ms("HEADLESS-1");
            const std::string label = std::string{output.label} + ", " + route.protocol;
            std::printf("| %-40s | %10.3f ms | frame %6.3f ms | %5.2f | <= frame + 5 ms | sway %.2f ms |\n",
                        label.c_str(), median(picks.presses), frame, median(picks.presses) / frame,
                        sway_cpu_per_press);
        }
    }
    paint_anew(sway, "mode 1280x720@60Hz transform normal scale 1");
    // Peak memory as pixla picks, with the protocol it chooses.
    const double pixla_memory = pick_101_times(sway, pixla, sway.client_env()).memory_peak_kb;
    print_magnifier_rows(sway, pixla);

    Process floor_run{{wayland_floor, "--stay"}, with_env(sway.client_env())};
    if (!floor_run.wait_for_stdout([](const std::string& out) { return out == "done\n"; }, 30s))
        fail("the Wayland floor client did not get its globals");
    print_row("peak memory, Wayland, 101 picks", {pixla_memory, static_cast<double>(floor_run.memory_peak_kb())},
              "KB", "<= 1.5");
}
