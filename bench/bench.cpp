// pixla's costs against their floors, measured in one run on one private X
// server: grab latency, start-up, name lookups in a file and through showrgb,
// the magnifier's motion, and peak memory. Prints one table of medians and
// ratios, and writes the file lookup times by size for a plot.
#include "process.hpp"
#include "table.hpp"
#include "xvfb.hpp"

#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

const std::string pixla = PIXLA_BINARY;
const std::string floor_client = FLOOR_CLIENT;
constexpr int click_x = 100, click_y = 100;  // the whole screen is rgb:12/34/56

class Bench {
public:
    explicit Bench(std::filesystem::path out) : out_{std::move(out)}
    {
        paint_root(display(), "rgb:12/34/56");
        XTestFakeMotionEvent(display(), -1, click_x, click_y, CurrentTime);
        XSync(display(), False);
    }

    Display* display() const { return server_.display(); }

    std::unique_ptr<Process> start(const std::vector<std::string>& argv)
    {
        auto process = std::make_unique<Process>(argv, with_env({{"DISPLAY", server_.name()}}));
        if (!wait_for_grab(display(), *process, 30s))
            fail(argv.front() + " did not grab the pointer: " + process->err());
        return process;
    }

    void end(Process& process)
    {
        click(display(), click_x, click_y, 3);
        if (!process.finish(30s) || process.status() != 0)
            fail("a run did not end cleanly: " + process.err());
    }

    // Sends the clicks of button 1 without waiting for the client.
    void press_button1(int times)
    {
        for (int i = 1; i <= times; ++i) {
            send_click(display());
            if (i % 50 == 0)
                XSync(display(), False);
        }
        XSync(display(), False);
    }

    double pixla_latency(int clicks)
    {
        auto process = start({pixla, "-E"});
        const auto begin = Clock::now();
        press_button1(clicks);
        if (!process->wait_for_stdout([&](const std::string& out) { return lines_in(out) >= std::size_t(clicks); }, 120s))
            fail("pixla printed too few lines");
        const double elapsed = milliseconds_since(begin);
        end(*process);
        return elapsed;
    }

    double floor_latency(int clicks)
    {
        auto process = start({floor_client, std::to_string(clicks)});
        const auto begin = Clock::now();
        press_button1(clicks);
        if (!process->finish(120s))
            fail("the floor client did not end");
        return milliseconds_since(begin);
    }

    // Probes without a pause until the process holds the pointer grab, so
    // that the time to it is measured as finely as the probe allows.
    void probe_until_grabbed(Process& process, const std::string& program)
    {
        while (probe_pointer_grab(display()) != AlreadyGrabbed)
            if (process.has_exited())
                fail(program + " ended before it grabbed the pointer: " + process.err());
    }

    double startup(const std::vector<std::string>& argv)
    {
        const auto begin = Clock::now();
        Process process{argv, with_env({{"DISPLAY", server_.name()}})};
        probe_until_grabbed(process, argv.front());
        const double elapsed = milliseconds_since(begin);
        end(process);
        return elapsed;
    }

    // From the moment the bench lets go of a pointer grab that it held while
    // pixla started, until pixla holds the grab. The probe runs on the
    // holder's own connection, so that it sees pixla's grab only.
    double handover()
    {
        const Window root = DefaultRootWindow(display());
        if (XGrabPointer(display(), root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None,
                         CurrentTime) != GrabSuccess)
            fail("the bench could not grab the pointer");
        XSync(display(), False);
        Process process{{pixla}, with_env({{"DISPLAY", server_.name()}})};
        // Long enough for pixla to start and be refused (start-up takes about 9 ms).
        std::this_thread::sleep_for(50ms);
        XUngrabPointer(display(), CurrentTime);
        XSync(display(), False);
        const auto begin = Clock::now();
        probe_until_grabbed(process, pixla);
        const double elapsed = milliseconds_since(begin);
        end(process);
        return elapsed;
    }

    // How long one probe takes: no handover can be timed more finely.
    double probe_time()
    {
        const auto begin = Clock::now();
        probe_pointer_grab(display());
        return milliseconds_since(begin);
    }

    // One Shift-click in a running pixla -E, until its line has been read.
    double shift_click(Process& process, const std::string& expected_line)
    {
        const HeldKeys shift{display(), {XK_Shift_L}};
        const std::size_t before = process.out().size();
        const auto begin = Clock::now();
        click(display(), click_x, click_y);
        if (!process.wait_for_stdout([&](const std::string& out) { return out.find('\n', before) != std::string::npos; },
                                     120s))
            fail("no line for a Shift-click");
        const double elapsed = milliseconds_since(begin);
        if (process.out().substr(before) != expected_line + "\n")
            fail("a Shift-click printed " + process.out().substr(before));
        return elapsed;
    }

    // The most memory the program held after the clicks: pixla prints a
    // line for each, the floor client says "done" after them all.
    double peak_memory_kb(const std::vector<std::string>& argv, int clicks)
    {
        auto process = start(argv);
        press_button1(clicks);
        const std::size_t lines = argv.front() == pixla ? std::size_t(clicks) : 1;
        if (!process->wait_for_stdout([&](const std::string& out) { return lines_in(out) >= lines; }, 60s))
            fail(argv.front() + " did not see every click");
        return static_cast<double>(process->memory_peak_kb());
    }

    // From a motion of the pointer until the server shows pixla's magnifier
    // around it (XFixes says that the cursor changed), for each of `motions`
    // motions one after another; then pixla's CPU time for a second of
    // motion, an event every 8 ms as a 125 Hz mouse sends them.
    void magnifier_rows(int motions)
    {
        int fixes_events, fixes_errors;
        if (!XFixesQueryExtension(display(), &fixes_events, &fixes_errors))
            fail("the X server has no XFixes");
        const Window root = DefaultRootWindow(display());
        XFixesSelectCursorInput(display(), root, XFixesDisplayCursorNotifyMask);
        const auto cursor_changed = [&] {
            pollfd connection{ConnectionNumber(display()), POLLIN, 0};
            for (;;) {
                while (XPending(display())) {
                    XEvent event;
                    XNextEvent(display(), &event);
                    if (event.type == fixes_events + XFixesCursorNotify)
                        return;
                }
                if (poll(&connection, 1, 5000) <= 0)
                    fail("the cursor did not change within 5 s");
            }
        };
        auto process = start({pixla, "-E"});
        send_click(display(), 4);
        XFlush(display());
        cursor_changed();
        std::vector<double> latencies;
        for (int motion = 1; motion <= motions; ++motion) {
            const auto begin = Clock::now();
            XTestFakeMotionEvent(display(), -1, click_x + motion % 2, click_y, CurrentTime);
            XFlush(display());
            cursor_changed();
            latencies.push_back(milliseconds_since(begin));
        }
        print_percentile_row("motion to magnifier, X", latencies, "frame", 1000.0 / 60, "median, p95 <= frame");

        print_cpu_of_motion_row(
            "CPU per second of motion, X", process->pid(),
            [&](int motion) {
                XTestFakeMotionEvent(display(), -1, click_x + motion % 50, click_y + motion % 30, CurrentTime);
                XFlush(display());
            },
            [&] { XSync(display(), False); });
        XFixesSelectCursorInput(display(), root, 0);
        end(*process);
    }

    // From an arrow key's press until the pointer has moved by its pixel,
    // `presses` times, back and forth.
    void arrow_row(int presses)
    {
        auto process = start({pixla, "-E"});
        // The keyboard is taken right after the pointer.
        if (!wait_for_keyboard_grab(display(), *process, 5s))
            fail("pixla did not take the keyboard");
        const Window root = DefaultRootWindow(display());
        const auto pointer_x = [&] {
            Window unused_root, unused_child;
            int x, y, child_x, child_y;
            unsigned mask;
            XQueryPointer(display(), root, &unused_root, &unused_child, &x, &y, &child_x, &child_y, &mask);
            return x;
        };
        std::vector<double> latencies;
        for (int press = 0; press < presses; ++press) {
            const int from = pointer_x();
            const KeyCode arrow = XKeysymToKeycode(display(), press % 2 ? XK_Left : XK_Right);
            const auto begin = Clock::now();
            XTestFakeKeyEvent(display(), arrow, True, CurrentTime);
            XTestFakeKeyEvent(display(), arrow, False, CurrentTime);
            XFlush(display());
            while (pointer_x() == from)
                if (milliseconds_since(begin) > 5000)
                    fail("the pointer did not move on an arrow key");
            latencies.push_back(milliseconds_since(begin));
        }
        print_percentile_row("arrow to moved pointer, X", latencies, "frame", 1000.0 / 60, "median, p95 <= frame");
        end(*process);
    }

    // An rgb.txt-format file of `lines` lines whose only entry for 18 52 86 is the last.
    std::string database(int lines)
    {
        const auto path = out_ / ("rgb-" + std::to_string(lines) + ".txt");
        std::mt19937 random{static_cast<unsigned>(lines)};
        std::uniform_int_distribution<int> channel{0, 255};
        std::ofstream file{path};
        for (int line = 1; line < lines; ++line) {
            const int red = channel(random);
            file << (red == 18 ? 19 : red) << ' ' << channel(random) << ' ' << channel(random) << "\t\tcolor number "
                 << line << '\n';
        }
        file << "18 52 86\t\tthe match\n";
        file.close();
        // Written back now, so that no disk write competes with the runs.
        ::sync();
        return path.string();
    }

private:
    Xvfb server_{"640x480x24"};
    std::filesystem::path out_;
};

double read_with_fgets(const std::string& path)
{
    const auto begin = Clock::now();
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (!file)
        fail("cannot open " + path);
    char line[1024];
    while (std::fgets(line, sizeof line, file)) {
    }
    std::fclose(file);
    return milliseconds_since(begin);
}

double read_showrgb()
{
    const auto begin = Clock::now();
    std::FILE* pipe = popen("showrgb", "r");
    if (!pipe)
        fail("cannot run showrgb");
    char line[1024];
    while (std::fgets(line, sizeof line, pipe)) {
    }
    pclose(pipe);
    return milliseconds_since(begin);
}

}  // namespace

int main(int argc, char* argv[])
{
    const std::filesystem::path out = argc > 1 ? argv[1] : ".";
    Bench bench{out};

    std::printf("| %-40s | %13s | %13s | %5s | %-6s |\n", "measure (median)", "pixla", "floor", "ratio", "target");
    std::printf("|%s|%s|%s|%s|%s|\n", std::string(42, '-').c_str(), std::string(15, '-').c_str(),
                std::string(15, '-').c_str(), std::string(7, '-').c_str(), std::string(8, '-').c_str());

    constexpr int clicks = 2000;
    print_row("grab latency, 2,000 clicks", measure(7, [&] { return bench.pixla_latency(clicks); },
                                                    [&] { return bench.floor_latency(clicks); }),
              "ms", "<= 1.15");

    print_row("start-up until the grab", measure(41, [&] { return bench.startup({pixla}); },
                                                 [&] { return bench.startup({floor_client}); }),
              "ms", "<= 1.2");
    if (argc > 2) {
        // The program as the Debian package builds it: hardened, bound at load time.
        const std::string packaged = argv[2];
        print_row("start-up, packaged pixla", measure(41, [&] { return bench.startup({packaged}); },
                                                      [&] { return bench.startup({floor_client}); }),
                  "ms", "<= 1.2");
    }

    std::ofstream plot_data{out / "file_lookup.dat"};
    plot_data << "# lines pixla_ms fgets_ms\n";
    for (int lines : {1000, 10000, 100000, 300000, 1000000}) {
        const std::string path = bench.database(lines);
        auto process = bench.start({pixla, "-E", "-r", path});
        const int runs = lines >= 300000 ? 9 : 21;
        const Medians medians = measure(runs, [&] { return bench.shift_click(*process, "the match"); },
                                        [&] { return read_with_fgets(path); });
        bench.end(*process);
        plot_data << lines << ' ' << medians.pixla << ' ' << medians.floor << '\n';
        if (lines == 10000 || lines == 300000)
            continue;
        const std::string what = "file lookup, " + std::to_string(lines) + " lines";
        print_row(what.c_str(), medians, "ms", lines == 1000000 ? "<= 2.0" : "");
    }

    {
        auto process = bench.start({pixla, "-E"});
        print_row("showrgb lookup, no match", measure(31, [&] { return bench.shift_click(*process, "#123456"); },
                                                      read_showrgb),
                  "ms", "<= 1.1");
        bench.end(*process);
    }

    {
        std::vector<double> handovers, probes;
        for (int run = 0; run < 60; ++run) {
            handovers.push_back(bench.handover());
            probes.push_back(bench.probe_time());
        }
        std::printf("| %-40s | %10.3f ms | p95 %6.3f ms | probe %.3f ms | <= 10 ms |\n",
                    "grab handover, median of 60", median(handovers), percentile_95(handovers), median(probes));
        std::fflush(stdout);
    }

    bench.magnifier_rows(301);
    bench.arrow_row(301);
    print_wayland_rows(pixla);
    print_portal_rows(pixla);

    print_row("peak resident memory, 100 clicks",
              measure(5, [&] { return bench.peak_memory_kb({pixla, "-E"}, 100); },
                      [&] { return bench.peak_memory_kb({floor_client, "100", "--stay"}, 100); }),
              "KB", "<= 1.1");
}
