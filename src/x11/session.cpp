#include "x11/session.hpp"

#include "core/color_output.hpp"
#include "core/keys.hpp"
#include "x11/keyboard.hpp"
#include "x11/magnifier.hpp"
#include "x11/pixel.hpp"
#include "x11/startup.hpp"

#include <X11/cursorfont.h>
#include <err.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

constexpr unsigned int button_events = ButtonPressMask | ButtonReleaseMask;

// Closes the display, then exits: with status 1 and the message when a
// message is given and the code is positive, with status 0 otherwise.
[[noreturn]] void close_and_exit(DisplayPtr display, int code, const char* format, ...)
{
    display.reset();
    if (format && code > 0) {
        va_list args;
        va_start(args, format);
        vwarnx(format, args);
        va_end(args);
        std::exit(1);
    }
    std::exit(0);
}

// Skips to the last of the motion events already come, stopping at any
// other event: only where the pointer is now is worth a magnifier.
void skip_to_latest_motion(Display* display, XEvent& event)
{
    XEvent next;
    while (XEventsQueued(display, QueuedAfterReading) > 0 && (XPeekEvent(display, &next), next.type == MotionNotify))
        XNextEvent(display, &event);
}

// Control and Shift of X's modifier mask.
Modifiers modifiers_of(unsigned int state)
{
    return {.shift = (state & ShiftMask) != 0, .control = (state & ControlMask) != 0};
}

}  // namespace

SessionAnswer pick_on_x11(const PickRequest& request)
{
    const char* shown_display = request.shown_display;
    int unreachable;
    DisplayPtr display{open_display(request.display_name, *request.connects, &unreachable)};
    if (!display) {
        // A Wayland session's stale DISPLAY: its compositor may pick.
        if (request.others_follow)
            return NotHere{std::string{"unable to open display "} + shown_display +
                           (unreachable ? std::string{": "} + std::strerror(unreachable) : "")};
        errno = unreachable;
        if (errno == 0)
            errx(1, "unable to open display %s", shown_display);
        err(1, "unable to open display %s", shown_display);
    }
    const Window root = DefaultRootWindow(display.get());

    // A server that grants the grab but never the pixel: refuse before the
    // crosshair promises a pick that can never come.
    switch (screen_access(display.get(), root)) {
    case ScreenAccess::readable: break;
    case ScreenAccess::refused_to_client:
        close_and_exit(std::move(display), 1,
                       "can't read the screen of %s: the X server refuses this client access to it, as it does "
                       "to untrusted ssh -X connections; connect with ssh -Y, or set ForwardX11Trusted yes",
                       shown_display);
    case ScreenAccess::unreadable:
        return NotHere{is_xwayland(display.get())
                           ? "Xwayland lets no client read it in a Wayland session"
                           : "this X server lets no client read it, as Xwayland does in a Wayland session"};
    }
    if (!claim_display(display.get()))
        return AlreadyPicking{};

    const Cursor cursor = XCreateFontCursor(display.get(), XC_crosshair);
    const int grab = grab_pointer(display.get(), root, cursor, button_events);
    if (grab != GrabSuccess)
        close_and_exit(std::move(display), 1, "can't grab on %s the mouse: %s", shown_display,
                       grab_failure_reason(grab));

    KeyboardGrab keyboard{display.get(), root};
    XMagnifier magnifier{display.get(), cursor, button_events};
    // Prints the color at (x, y) with the modifiers held; true when pixla is done.
    const auto pick = [&](int x, int y, unsigned int state) {
        if (!grab_color(display.get(), x, y, mode_for(modifiers_of(state)), request.show_xy))
            return false;
        if (!end_color_line(request.add_newline))
            close_and_exit(std::move(display), 1, "can't write to standard output: %s", std::strerror(errno));
        return request.exit_after_grab;
    };
    for (;;) {
        // The pointer is grabbed synchronously: let it go on until the next button event.
        XAllowEvents(display.get(), SyncPointer, CurrentTime);
        XEvent event;
        if (!next_event(display.get(), event, keyboard.next_try())) {
            keyboard.try_again();
            continue;
        }
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
            continue;
        }
        if (event.type == MotionNotify) {
            skip_to_latest_motion(display.get(), event);
            move_magnifier(magnifier, event.xmotion.x_root, event.xmotion.y_root);
            continue;
        }
        if (event.type == KeyPress) {
            const XKeyEvent& key = event.xkey;
            const KeyAction action = key_action(static_cast<std::uint32_t>(XLookupKeysym(&event.xkey, 0)));
            if (action == KeyAction::end)
                break;
            if (action == KeyAction::pick && pick(key.x_root, key.y_root, key.state))
                break;
            // By one pixel: the grab keeps the pointer on the screen.
            if (const Step step = step_of(action); step.dx != 0 || step.dy != 0)
                XWarpPointer(display.get(), None, None, 0, 0, 0, 0, step.dx, step.dy);
            continue;
        }
        if (event.type != ButtonPress)
            continue;
        const XButtonEvent& press = event.xbutton;
        if (press.button == Button3)
            break;
        if (press.button == Button4 || press.button == Button5) {
            // The pointer goes on at once, and moves while the magnifier is drawn.
            XAllowEvents(display.get(), SyncPointer, CurrentTime);
            scroll_magnifier(magnifier, press.button == Button4 ? 1 : -1, press.x, press.y);
            continue;
        }
        if (press.button == Button1 && pick(press.x, press.y, press.state))
            break;
    }
    return 0;
}
