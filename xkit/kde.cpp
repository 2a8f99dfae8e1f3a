#include "kde.hpp"

#include "desktop.hpp"
#include "helper_input.hpp"
#include "painted_gradient.hpp"
#include "portal_bus.hpp"

#include <linux/input-event-codes.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

}  // namespace

Kde::Kde(Picker picker)
{
    // The session bus starts the portal and its KDE backend when called.
    const auto [home, runtime, service_dir] = make_desktop_folders(
        dir_, {"org.freedesktop.portal.Desktop.service", "org.freedesktop.impl.portal.desktop.kde.service"});
    // kwin_wayland carries a file capability that this kind of sandbox
    // refuses to exec: a plain copy runs.
    const auto kwin = dir_.path() / "kwin_wayland";
    std::filesystem::copy_file("/usr/bin/kwin_wayland", kwin);
    socket_ = (runtime / "pixla-kde").string();

    env_ = {{"HOME", home.string()},
            {"XDG_RUNTIME_DIR", runtime.string()},
            {"XDG_CURRENT_DESKTOP", "KDE"},
            {"XDG_SESSION_TYPE", "wayland"},
            {"QT_QPA_PLATFORM", "wayland"},
            {"DISPLAY", std::nullopt}};
    Environment activated = env_;
    activated["WAYLAND_DISPLAY"] = socket_;
    // All of it, the services that the bus starts too, in one process group.
    bus_ = start_bus(dir_, "session", "session", activated, service_dir.string(), 0);
    env_["DBUS_SESSION_BUS_ADDRESS"] = bus_address(dir_, "session");
    Environment compositor = env_;
    compositor["KWIN_WAYLAND_NO_PERMISSION_CHECKS"] = "1";  // fake input for any client
    compositor["QT_QPA_PLATFORM"] = std::nullopt;
    if (picker == Picker::stand_in) {
        start_bus(dir_, "kwin", "session", {}, "", bus_);  // in the group, ended with it
        compositor["DBUS_SESSION_BUS_ADDRESS"] = bus_address(dir_, "kwin");
    }
    start_server({kwin.string(), "--virtual", "--width", "1024", "--height", "768", "--no-lockscreen", "--socket",
                  "pixla-kde"},
                 compositor, (dir_.path() / "kwin.log").string(), -1, bus_);
    env_["WAYLAND_DISPLAY"] = socket_;
    settle_or_stop(bus_, [&] { settle(picker); });
}

void Kde::settle(Picker picker)
{
    const std::string kwin_bus =
        picker == Picker::stand_in ? bus_address(dir_, "kwin") : env_.at("DBUS_SESSION_BUS_ADDRESS").value();
    if (!wait_for_bus_name(kwin_bus, "org.kde.KWin", busy_machine))
        throw std::runtime_error("kwin did not start; see " + (dir_.path() / "kwin.log").string());
    if (picker == Picker::stand_in) {
        ProcessOptions options = with_env(env_);
        options.stdin_pipe = true;
        stand_in_ = std::make_unique<Process>(std::vector<std::string>{KWIN_PICKER}, options);
        std::size_t read = 0;
        if (!stand_in_->wait_for_line("ready", read, busy_machine))
            throw std::runtime_error("the stand-in for kwin's picker did not start: " + stand_in_->err());
    }
    ProcessOptions helper = with_env(env_);
    helper.stdin_pipe = true;
    helper_ = std::make_unique<Process>(std::vector<std::string>{WAYLAND_HELPER, "--window"}, helper);
    std::size_t read = 0;
    if (!helper_->wait_for_line("painted window", read, busy_machine))
        throw std::runtime_error("the helper's window did not show: " + helper_->err());
    // The portal's KDE backend asks kwin for its picker.
    picker_asked_ = std::make_unique<CallWatch>(env_.at("DBUS_SESSION_BUS_ADDRESS").value(),
                                                "type='method_call',interface='org.kde.kwin.ColorPicker',member='pick'",
                                                "pick");
}

Kde::~Kde()
{
    helper_.reset();
    stand_in_.reset();
    picker_asked_.reset();
    stop_process_group(bus_);
}

bool Kde::picker_shown() { return picker_asked_->called_again(); }

void Kde::click(int x, int y)
{
    if (stand_in_) {
        char line[32];
        std::snprintf(line, sizeof line, "color ff%06x\n", painted_color(0, x, y));
        stand_in_->write_stdin(line);
        return;
    }
    // kwin's picker reads the pixel whose corner is nearest the pointer:
    // the pixel's own corner, not its centre.
    helper_move(*helper_, x, y, 1024, 768);
    std::this_thread::sleep_for(200ms);
    helper_click(*helper_, 1);
}

void Kde::press_escape()
{
    if (stand_in_)
        stand_in_->write_stdin("cancel\n");
    else
        helper_key(*helper_, KEY_ESC);
}
