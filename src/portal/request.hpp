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
    std::string handle;  // the request's object path, known before the call
    bool call_returned = false;
    std::string error_name;  // of a call that failed
    std::string error_message;
    bool response_came = false;
    std::uint32_t response = 0;
    std::optional<std::array<double, 3>> color;  // as the desktop gave it, 0 to 1 a channel
};

// Subscribes to the Response of the request at pick.handle, then asks for a
// color with the token, which names that request. The slots keep both
// until they go; the results land in `pick`. Returns 0, or the negative
// errno of the first that could not be made, with no slot left.
int ask_for_color(sd_bus* bus, const std::string& token, Pick& pick, Slot& response, Slot& call);
