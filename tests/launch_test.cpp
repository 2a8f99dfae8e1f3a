// pixla started as key bindings, window managers and panels start it: while
// the launcher still holds the pointer, again and again by a held hotkey,
// with standard descriptors closed, on a terminal that has hung up, with the
// button still down.
#include <gtest/gtest.h>

#include "pixla_binary.hpp"
#include "pixla_session.hpp"
#include "scratch.hpp"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr Spot deep_sea{100, 100};  // rgb:12/34/56, the whole screen but one spot
constexpr Spot white{200, 100};

// What a second pixla on the screen says, at once.
std::string already_picking(const std::string& display_name)
{
    return "pixla: can't grab on " + display_name + " the mouse: another pixla is already picking\n";
}

class FromALauncher : public SharedServer<FromALauncher> {
public:
    static constexpr const char* screen = "320x200x24";
    static void paint(Display* d)
    {
        paint_root(d, "rgb:12/34/56");
        fill_root(d, white.x - 20, white.y - 20, 40, 40, alloc_pixel(d, "rgb:ff/ff/ff"));
    }

protected:
    // The two ways a launcher keeps pixla from the pointer, each with the
    // reason pixla gives when it lasts.
    struct Holder {
        std::function<int()> hold;
        std::string reason;
    };
    std::vector<Holder> holders() const
    {
        Display* d = display();
        const Window root = DefaultRootWindow(d);
        return {
            {[=] { return XGrabPointer(d, root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None,
                                       CurrentTime); },
             "another client has grabbed the pointer"},
            // A keyboard grab that freezes the pointer.
            {[=] { return XGrabKeyboard(d, root, False, GrabModeSync, GrabModeAsync, CurrentTime); },
             "the pointer is frozen by another client's grab"},
        };
    }
    void let_go() const
    {
        XUngrabPointer(display(), CurrentTime);
        XUngrabKeyboard(display(), CurrentTime);
        XSync(display(), False);
    }
    // Waits until all but one of the pixlas have ended, clicks once that one
    // shows the crosshair, and expects the one color from it, the pointer
    // let go after it, and every other one refused. Each ends as soon as it has started; under the sanitizers
    // eight starting at once take a few seconds.
    void click_and_expect_one_pick(std::vector<std::unique_ptr<Process>>& pixlas) const
    {
        std::vector<Process*> running;
        for (int waited = 0;; waited += 10) {
            running.clear();
            for (auto& pixla : pixlas)
                if (!pixla->has_exited())
                    running.push_back(pixla.get());
            if (running.size() <= 1)
                break;
            ASSERT_LT(waited, 15000) << running.size() << " pixlas are still running";
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_EQ(running.size(), 1u) << "none is left to pick";
        Process& picker = *running.front();
        ASSERT_TRUE(wait_for_grab(display(), picker));
        click(display(), white.x, white.y);
        // Nobody holds the pointer once the color is out, while the picker
        // is still to be waited for.
        ASSERT_TRUE(picker.wait_for_stdout([](const std::string& out) { return lines_in(out) > 0; }));
        bool let_go = false;
        for (const auto give_up = std::chrono::steady_clock::now() + 1200ms;
             !let_go && std::chrono::steady_clock::now() < give_up;)
            let_go = probe_pointer_grab(display()) != AlreadyGrabbed;
        EXPECT_TRUE(let_go) << "the pointer was still held 1.2 s after the pick";
        std::string colors;
        int picked = 0, refused = 0;
        for (auto& pixla : pixlas) {
            ASSERT_TRUE(pixla->finish());
            colors += pixla->out();
            picked += pixla->status() == 0;
            refused += pixla->status() == 1 && pixla->err() == already_picking(server->name());
        }
        EXPECT_EQ(colors, "#ffffff\n");
        EXPECT_EQ(picked, 1);
        EXPECT_EQ(refused, static_cast<int>(pixlas.size()) - 1);
    }
};

TEST_F(FromALauncher, TakesTheGrabWhenTheLauncherLetsGo)
{
    for (const auto& holder : holders()) {
        ASSERT_EQ(holder.hold(), GrabSuccess);
        XSync(display(), False);
        Process pixla{{::pixla}, with_env({{"DISPLAY", server->name()}})};
        std::this_thread::sleep_for(std::chrono::milliseconds{400});
        let_go();
        // The probe comes from the holder's own connection, so it sees pixla's grab only.
        ASSERT_TRUE(wait_for_grab(display(), pixla)) << holder.reason << ": " << pixla.err();
        click(display(), white.x, white.y);
        ASSERT_TRUE(pixla.finish());
        EXPECT_EQ(pixla.out(), "#ffffff\n");
        EXPECT_EQ(pixla.err(), "");
        EXPECT_EQ(pixla.status(), 0);
    }
}

// The keyboard held by another client, as a hotkey daemon holds it while
// the bound key is down: pixla picks with the pointer meanwhile and takes
// the keyboard once it is let go; held past its patience of about a second,
// pixla goes on with the pointer alone and says nothing.
TEST_F(FromALauncher, AKeyboardHeldElsewhereIsTakenWhenFreeAndNeverWaitedFor)
{
    Display* d = display();
    const auto held_elsewhere = [&] {
        EXPECT_EQ(XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync, CurrentTime),
                  GrabSuccess);
        XSync(d, False);
        auto pixla = std::make_unique<Process>(std::vector<std::string>{::pixla, "-E"},
                                               with_env({{"DISPLAY", server->name()}}));
        EXPECT_TRUE(wait_for_grab(d, *pixla)) << "pixla waited for the keyboard";
        return pixla;
    };
    auto taken = held_elsewhere();
    std::this_thread::sleep_for(300ms);
    let_go();
    EXPECT_TRUE(wait_for_keyboard_grab(d, *taken, 500ms)) << "pixla did not take the keyboard once it was free";
    tap_key(d, XK_Escape);
    ASSERT_TRUE(taken->finish());
    EXPECT_EQ(taken->status(), 0);

    auto without = held_elsewhere();
    std::this_thread::sleep_for(1500ms);
    let_go();
    std::this_thread::sleep_for(100ms);
    EXPECT_NE(probe_keyboard_grab(d), AlreadyGrabbed) << "pixla took the keyboard after its patience";
    click(d, white.x, white.y);
    click(d, white.x, white.y, 3);
    ASSERT_TRUE(without->finish());
    EXPECT_EQ(without->out(), "#ffffff\n");
    EXPECT_EQ(without->err(), "");
    EXPECT_EQ(without->status(), 0);
}

TEST_F(FromALauncher, AGrabHeldForGoodIsRefusedWithItsReasonAfterASecond)
{
    for (const auto& holder : holders()) {
        ASSERT_EQ(holder.hold(), GrabSuccess);
        XSync(display(), False);
        const auto result = run_process({::pixla, "-d", server->name()}, {}, std::chrono::seconds{5});
        let_go();
        EXPECT_EQ(result.err, "pixla: can't grab on " + server->name() + " the mouse: " + holder.reason + "\n");
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.status, 1) << "-1 means pixla was still running after 5 s";
    }
}

TEST_F(FromALauncher, ASecondPixlaEndsAtOnceAndTheFirstPicksUndisturbed)
{
    auto first = start_pixla(*server, {});
    const auto second = run_process({::pixla}, with_env({{"DISPLAY", server->name()}}), 500ms);
    EXPECT_EQ(second.status, 1) << "-1 means it was still running after 0.5 s";
    EXPECT_EQ(second.err, already_picking(server->name()));
    EXPECT_EQ(second.out, "");
    click(display(), white.x, white.y);
    ASSERT_TRUE(first->finish());
    EXPECT_EQ(first->out(), "#ffffff\n");
    EXPECT_EQ(first->err(), "");
    EXPECT_EQ(first->status(), 0);
}

TEST_F(FromALauncher, OfEightStartedAtOnceExactlyOnePicks)
{
    // A race is lost only now and then: several rounds make a loss likely.
    for (int round = 0; round < 4; ++round) {
        // The server is held while they start, so that all eight reach it at once when it is let go.
        XGrabServer(display());
        XSync(display(), False);
        std::vector<std::unique_ptr<Process>> pixlas;
        for (int i = 0; i < 8; ++i)
            pixlas.push_back(std::make_unique<Process>(std::vector<std::string>{::pixla},
                                                       with_env({{"DISPLAY", server->name()}})));
        std::this_thread::sleep_for(200ms);
        XUngrabServer(display());
        XSync(display(), False);

        click_and_expect_one_pick(pixlas);
    }
}

TEST_F(FromALauncher, AKilledPixlaLeavesTheScreenFree)
{
    auto killed = start_pixla(*server, {});
    kill(killed->pid(), SIGKILL);
    ASSERT_TRUE(killed->finish());
    auto next = start_pixla(*server, {});
    click(display(), white.x, white.y);
    ASSERT_TRUE(next->finish());
    EXPECT_EQ(next->out(), "#ffffff\n");
    EXPECT_EQ(next->status(), 0);
}

TEST_F(FromALauncher, TheServerIsLetGoRightAfterTheClaim)
{
    // Xlib loads libXcursor for the first cursor. Found as a FIFO, it stops
    // pixla right after its claim, until the test opens the FIFO's other end.
    const ScratchDir libraries;
    const auto library = libraries.path() / "libXcursor.so.1";
    ASSERT_EQ(mkfifo(library.c_str(), 0600), 0);
    // A second client of the server, connected before pixla takes it.
    Display* other = XOpenDisplay(server->name().c_str());
    ASSERT_TRUE(other);
    Process pixla{{::pixla}, with_env({{"DISPLAY", server->name()}, {"LD_LIBRARY_PATH", libraries.path().string()}})};
    // Its requests are answered only while the server is not held.
    auto claim_seen = std::async(std::launch::async, [&] {
        const Atom claim = XInternAtom(other, "_PIXLA", False);
        for (const auto give_up = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < give_up;
             std::this_thread::sleep_for(5ms))
            if (XGetSelectionOwner(other, claim) != None)
                return true;
        return false;
    });
    const bool answered = claim_seen.wait_for(2s) == std::future_status::ready;
    // Lets pixla go on, whatever happened: the FIFO is no library, and the
    // cursor comes from the system's libXcursor or the cursor font.
    int writer = -1;
    for (int waited = 0; writer < 0 && waited < 5000 && !pixla.has_exited(); waited += 5) {
        writer = open(library.c_str(), O_WRONLY | O_NONBLOCK);
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_GE(writer, 0) << "pixla never looked for libXcursor";
    close(writer);
    EXPECT_TRUE(answered) << "the server was still held after pixla's claim";
    EXPECT_TRUE(claim_seen.get()) << "pixla made no claim";
    XCloseDisplay(other);
    ASSERT_TRUE(wait_for_grab(display(), pixla)) << pixla.err();
    click(display(), white.x, white.y);
    ASSERT_TRUE(pixla.finish());
    EXPECT_EQ(pixla.out(), "#ffffff\n");
}

TEST_F(FromALauncher, AHeldHotkeyPicksOneColorAndNothingGrabsAfterIt)
{
    // The keyboard repeats as usual: after 250 ms, 30 times a second.
    Display* d = display();
    XKeyboardControl repeat{};
    repeat.auto_repeat_mode = AutoRepeatModeOn;
    XChangeKeyboardControl(d, KBAutoRepeatMode, &repeat);
    XkbSetAutoRepeatRate(d, XkbUseCoreKbd, 250, 33);
    // A hotkey daemon: it grabs the key and runs pixla on every press of it, repeats included.
    Display* daemon = XOpenDisplay(server->name().c_str());
    ASSERT_TRUE(daemon);
    const KeyCode key = XKeysymToKeycode(d, XK_c);
    XGrabKey(daemon, key, AnyModifier, DefaultRootWindow(daemon), False, GrabModeAsync, GrabModeAsync);
    XSync(daemon, False);

    std::vector<std::unique_ptr<Process>> pixlas;
    XTestFakeKeyEvent(d, key, True, CurrentTime);
    XSync(d, False);
    for (const auto release_at = std::chrono::steady_clock::now() + 600ms;
         std::chrono::steady_clock::now() < release_at;) {
        pollfd events{ConnectionNumber(daemon), POLLIN, 0};
        poll(&events, 1, 10);
        while (XPending(daemon)) {
            XEvent event;
            XNextEvent(daemon, &event);
            if (event.type == KeyPress)
                pixlas.push_back(std::make_unique<Process>(std::vector<std::string>{::pixla},
                                                           with_env({{"DISPLAY", server->name()}})));
        }
    }
    XTestFakeKeyEvent(d, key, False, CurrentTime);
    repeat.auto_repeat_mode = AutoRepeatModeOff;
    XChangeKeyboardControl(d, KBAutoRepeatMode, &repeat);
    XSync(d, False);
    XCloseDisplay(daemon);
    ASSERT_GE(pixlas.size(), 5u) << "the key did not repeat";

    click_and_expect_one_pick(pixlas);
}

TEST_F(FromALauncher, ClosedStandardDescriptorsNeverCarryTheXConnection)
{
    // With standard output closed, the color cannot be written: an error, not a hang.
    ProcessOptions no_stdout;
    no_stdout.descriptors = {{1, -1}};
    auto pixla = start_pixla(*server, {}, no_stdout);
    click(display(), white.x, white.y);
    ASSERT_TRUE(pixla->finish());
    EXPECT_EQ(pixla->err(), "pixla: can't write to standard output: Bad file descriptor\n");
    EXPECT_EQ(pixla->status(), 1);

    // With standard error closed, only the diagnostics are lost.
    ProcessOptions no_stderr;
    no_stderr.descriptors = {{2, -1}};
    pixla = start_pixla(*server, {"-r", "/nonexistent/rgb.txt"}, no_stderr);
    {
        const HeldKeys shift{display(), {XK_Shift_L}};
        click(display(), deep_sea.x, deep_sea.y);
        ASSERT_TRUE(pixla->finish());
    }
    EXPECT_EQ(pixla->out(), "#123456\n");
    EXPECT_EQ(pixla->status(), 0);
}

TEST_F(FromALauncher, AHungUpTerminalIsAWriteError)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    close(master);
    ProcessOptions hung_up;
    hung_up.descriptors = {{1, terminal}};

    const auto help = run_process({::pixla, "-h"}, hung_up);
    EXPECT_EQ(help.err, "pixla: can't write to standard output: Input/output error\n");
    EXPECT_EQ(help.status, 1);

    auto pixla = start_pixla(*server, {}, hung_up);
    click(display(), white.x, white.y);
    ASSERT_TRUE(pixla->finish());
    EXPECT_EQ(pixla->err(), "pixla: can't write to standard output: Input/output error\n");
    EXPECT_EQ(pixla->status(), 1);
    close(terminal);
}

TEST_F(FromALauncher, AButtonDownAtStartPicksNothingOnItsRelease)
{
    // A panel starts pixla on the press of button 1; its release reaches pixla.
    XTestFakeMotionEvent(display(), -1, deep_sea.x, deep_sea.y, CurrentTime);
    XTestFakeButtonEvent(display(), 1, True, CurrentTime);
    XSync(display(), False);
    auto pixla = start_pixla(*server, {});
    XTestFakeButtonEvent(display(), 1, False, CurrentTime);
    XSync(display(), False);
    click(display(), white.x, white.y);
    ASSERT_TRUE(pixla->finish());
    EXPECT_EQ(pixla->out(), "#ffffff\n");
    EXPECT_EQ(pixla->status(), 0);
}

}  // namespace
