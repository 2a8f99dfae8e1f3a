// The floor for pixla's start in a desktop portal session: a client that
// asks what pixla must ask, with the same libraries, and no more: whether
// the compositor offers wlroots capture (a connection and one round trip
// for its globals; a wlroots compositor started under a GNOME desktop name
// would otherwise lose Control, Shift and -v), then the call itself:
// connect to the session bus, subscribe to the request's Response, ask
// PickColor. It ends with the answer.
#include <systemd/sd-bus.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstdio>

namespace {

bool answered = false;

int on_response(sd_bus_message*, void*, sd_bus_error*)
{
    answered = true;
    return 0;
}

void on_global(void*, wl_registry*, std::uint32_t, const char*, std::uint32_t) {}
void on_global_remove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener registry_listener{on_global, on_global_remove};

}  // namespace

int main()
{
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return 1;
    wl_registry_add_listener(wl_display_get_registry(display), &registry_listener, nullptr);
    if (wl_display_roundtrip(display) < 0)
        return 1;
    wl_display_disconnect(display);

    sd_bus* bus = nullptr;
    const char* unique = nullptr;
    if (sd_bus_open_user(&bus) < 0 || sd_bus_get_unique_name(bus, &unique) < 0)
        return 1;
    // No C++ library: the floor loads nothing that the call does not need.
    char sender[64], token[32], handle[160];
    std::snprintf(sender, sizeof sender, "%s", unique + 1);
    for (char* c = sender; *c; ++c)
        *c = *c == '.' ? '_' : *c;
    std::snprintf(token, sizeof token, "floor%d", static_cast<int>(getpid()));
    std::snprintf(handle, sizeof handle, "/org/freedesktop/portal/desktop/request/%s/%s", sender, token);
    sd_bus_match_signal_async(bus, nullptr, nullptr, handle, "org.freedesktop.portal.Request", "Response", on_response,
                              nullptr, nullptr);
    sd_bus_call_method_async(bus, nullptr, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                             "org.freedesktop.portal.Screenshot", "PickColor", nullptr, nullptr, "sa{sv}", "", 1,
                             "handle_token", "s", token);
    while (!answered) {
        const int processed = sd_bus_process(bus, nullptr);
        if (processed < 0 || (processed == 0 && sd_bus_wait(bus, UINT64_MAX) < 0))
            return 1;
    }
    sd_bus_flush_close_unref(bus);
    return 0;
}
