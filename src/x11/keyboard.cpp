#include "x11/keyboard.hpp"

#include <poll.h>

namespace {

constexpr auto patience = std::chrono::seconds{1};
constexpr auto between_tries = std::chrono::milliseconds{5};

}  // namespace

KeyboardGrab::KeyboardGrab(Display* display, Window root)
    : display_{display}, root_{root}, give_up_{Clock::now() + patience}
{
    try_again();
}

void KeyboardGrab::try_again()
{
    const int status = XGrabKeyboard(display_, root_, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    const bool held_elsewhere = status == AlreadyGrabbed || status == GrabFrozen;
    const auto now = Clock::now();
    next_try_ = held_elsewhere && now < give_up_ ? std::optional{now + between_tries} : std::nullopt;
}

bool next_event(Display* display, XEvent& event, std::optional<KeyboardGrab::Clock::time_point> until)
{
    while (until && XPending(display) == 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(*until - KeyboardGrab::Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        poll(&connection, 1, static_cast<int>(left) + 1);
    }
    XNextEvent(display, &event);
    return true;
}
