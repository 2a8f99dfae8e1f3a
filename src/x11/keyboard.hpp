// The keyboard on X, grabbed beside the pointer so that keys pick too. It
// is asked for once the pointer is grabbed, so that it costs the start
// nothing, and asked for again every few milliseconds while another client
// holds it (a hotkey daemon's grab of the bound key lasts until the key is
// let go), for up to a second. pixla never waits for it before it picks, and
// a keyboard never had is no failure: pixla picks with the pointer alone.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <optional>

class KeyboardGrab {
public:
    using Clock = std::chrono::steady_clock;

    // Asks for the keyboard at once.
    KeyboardGrab(Display* display, Window root);

    // When to ask again, while another client holds the keyboard: none once
    // it is pixla's, refused for good, or the patience is over.
    std::optional<Clock::time_point> next_try() const { return next_try_; }
    void try_again();

private:
    Display* display_;
    Window root_;
    Clock::time_point give_up_;
    std::optional<Clock::time_point> next_try_;
};

// The next event, waited for no longer than until the deadline where there
// is one; false when none came by then.
bool next_event(Display* display, XEvent& event, std::optional<KeyboardGrab::Clock::time_point> until);
