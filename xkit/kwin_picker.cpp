// A stand-in for kwin's color picker, for the KDE tests where kwin has none
// (kwin 6 composites with QPainter where there is no render device): it
// owns org.kde.KWin on the session bus and serves /ColorPicker as kwin does,
// so that the real desktop portal and its real KDE backend ask it.
//
//   pixla_kwin_picker
//
// org.kde.kwin.ColorPicker.pick() -> (u) waits for a line on standard input
// as kwin waits for a click: "color AARRGGBB" (hex, as kwin answers: ARGB in
// one number) answers it; "cancel" answers kwin's error for Escape. A line
// while no pick waits is dropped, as Escape with no picker up. It says
// "ready" once the name is owned, and ends with its standard input.
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

sd_bus_message* waiting = nullptr;  // the pick not yet answered

int on_pick(sd_bus_message* call, void*, sd_bus_error*)
{
    std::puts("pick");
    std::fflush(stdout);
    sd_bus_message_unref(waiting);  // a pick asked anew leaves the old one for ever
    waiting = sd_bus_message_ref(call);
    return 1;
}

const sd_bus_vtable picker[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("pick", "", "(u)", on_pick, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

void answer(const std::string& line)
{
    if (!waiting)
        return;
    unsigned argb = 0;
    if (std::sscanf(line.c_str(), "color %x", &argb) == 1)
        sd_bus_reply_method_return(waiting, "(u)", argb);
    else if (line == "cancel")
        sd_bus_reply_method_errorf(waiting, "org.kde.kwin.ColorPicker.Error.Cancelled", "Color picking got cancelled");
    else
        return;
    waiting = sd_bus_message_unref(waiting);
}

}  // namespace

int main()
{
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0 ||
        sd_bus_add_object_vtable(bus, nullptr, "/ColorPicker", "org.kde.kwin.ColorPicker", picker, nullptr) < 0 ||
        sd_bus_request_name(bus, "org.kde.KWin", 0) < 0) {
        std::fprintf(stderr, "pixla_kwin_picker: can't serve org.kde.KWin on the session bus\n");
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);
    std::string input;
    for (;;) {
        const int processed = sd_bus_process(bus, nullptr);
        if (processed < 0)
            return 1;
        if (processed > 0)
            continue;
        pollfd both[] = {{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0}, {0, POLLIN, 0}};
        if (poll(both, 2, -1) < 0)
            return 1;
        if (!both[1].revents)
            continue;
        char bytes[256];
        const ssize_t got = read(0, bytes, sizeof bytes);
        if (got <= 0)
            return 0;
        input.append(bytes, static_cast<std::size_t>(got));
        for (std::size_t end; (end = input.find('\n')) != std::string::npos; input.erase(0, end + 1))
            answer(input.substr(0, end));
        if (sd_bus_flush(bus) < 0)
            return 1;
    }
}
