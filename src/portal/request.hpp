// One PickColor request of the desktop portal and what has come of it:
// org.freedesktop.portal.Screenshot's call, and its Request's Response
// subscribed to before the call, since the request's path is known first.
#pragma once

#include <systemd/sd-bus.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

inline constexpr char portal[] = "org.freedesktop.portal.Desktop";
inline constexpr char portal_path[] = "/org/freedesktop/portal/desktop";
inline constexpr char screenshot[] = "org.freedesktop.portal.Screenshot";
inline constexpr char request_interface[] = "org.freedesktop.portal.Request";

struct SlotFree {
    void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
using Slot = std::unique_ptr<sd_bus_slot, SlotFree>;

struct Pick {
    // The request's object path: as the token names it before the call, then
    // as the call's reply gives it (frontends before 0.9 answered on another).
    std::string handle;
    bool call_returned = false;
    std::string error_name;  // of a call that failed
    std::string error_message;
    bool response_came = false;
    std::uint32_t response = 0;
    std::optional<std::array<double, 3>> color;  // as the desktop gave it, 0 to 1 a channel

    // What keeps the subscriptions and the call until the pick goes: the
    // Response on the path the token names, the call, and the Response on
    // the path the reply names where that is another.
    sd_bus* bus = nullptr;
    Slot subscribed;
    Slot call;
    Slot followed;
};

// Subscribes to the Response of the request at pick.handle, then asks for a
// color with the token, which names that request; where the reply names
// another path, its Response is followed there too. The results land in
// `pick`. Returns 0, or the negative errno of the first that could not be
// made, with no slot left.
int ask_for_color(sd_bus* bus, const std::string& token, Pick& pick);
