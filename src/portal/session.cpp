#include "portal/session.hpp"

#include "core/color_output.hpp"
#include "core/unique_fd.hpp"
#include "core/visible_text.hpp"
#include "portal/request.hpp"

#include <err.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

namespace {

constexpr char no_pick_color[] = "the desktop portal has no Screenshot.PickColor";

// The portal's answers to a request (Request.Response).
constexpr std::uint32_t answered = 0, cancelled = 1;
// GNOME gives up after about 25 s without a click, and answers "other".
constexpr auto desktop_gives_up = std::chrono::seconds{20};

struct BusClose {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct BusError {
    sd_bus_error error{};  // as SD_BUS_ERROR_NULL, a C compound literal, makes it
    BusError() = default;
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;
    ~BusError() { sd_bus_error_free(&error); }
};

// Why the session has no color picker, for an error that says so; empty for
// any other error.
std::string no_picker_reason(const char* error_name)
{
    const std::string name = error_name ? error_name : "";
    if (name == SD_BUS_ERROR_SERVICE_UNKNOWN || name == SD_BUS_ERROR_NAME_HAS_NO_OWNER)
        return "no desktop portal on the session bus";
    if (name == SD_BUS_ERROR_UNKNOWN_METHOD || name == SD_BUS_ERROR_UNKNOWN_INTERFACE ||
        name == SD_BUS_ERROR_UNKNOWN_OBJECT || name == SD_BUS_ERROR_UNKNOWN_PROPERTY)
        return no_pick_color;
    return "";
}

// The desktop's color, 0 to 1 a channel, as pixla prints it: each channel
// rounded to the nearest of 0 to 255, halves up, as lround() rounds them
// (which would load libm for this one call); a finite value out of range is
// taken as the nearest end. Nothing where a channel is not a finite number.
std::optional<Color> color_of(const std::array<double, 3>& channels)
{
    if (!std::all_of(channels.begin(), channels.end(), [](double value) { return std::isfinite(value); }))
        return std::nullopt;
    const auto channel = [](double value) {
        return intensity(static_cast<unsigned>(std::clamp(value, 0.0, 1.0) * 255 + 0.5), 8);
    };
    return Color{channel(channels[0]), channel(channels[1]), channel(channels[2])};
}

class PortalSession {
public:
    PortalSession(const PickRequest& request, sd_bus* bus, std::string sender)
        : request_{request}, bus_{bus}, sender_{std::move(sender)}
    {
        // SIGINT, SIGTERM and SIGHUP wait for the loop, which closes the
        // request before it ends as the signal would.
        sigemptyset(&signals_);
        for (int signal : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&signals_, signal);
        sigprocmask(SIG_BLOCK, &signals_, nullptr);
        signal_fd_ = UniqueFd{signalfd(-1, &signals_, SFD_CLOEXEC)};
        // Blocked with nothing to read them, they would end pixla only
        // through SIGKILL.
        if (!signal_fd_) {
            const int error = errno;
            sigprocmask(SIG_UNBLOCK, &signals_, nullptr);
            errno = error;
            err(1, "can't pick on %s: can't take signals while waiting", request_.shown_display);
        }
    }

    // Asks for one color and prints it. Returns the exit status when pixla is
    // done, and nothing to go on; nothing too, with `why_not` set, when the
    // first request finds that the session has no picker.
    std::optional<int> pick(bool first, std::string& why_not);

private:
    void wait_for(const std::function<bool()>& done);
    [[noreturn]] void end_on_signal(int signal);

    const PickRequest& request_;
    sd_bus* bus_;
    const std::string sender_;
    sigset_t signals_;
    UniqueFd signal_fd_;
    int requests_ = 0;
    const Pick* pending_ = nullptr;
};

void PortalSession::wait_for(const std::function<bool()>& done)
{
    for (;;) {
        const int processed = sd_bus_process(bus_, nullptr);
        if (processed < 0) {
            errno = -processed;
            err(1, "connection to the session bus broken");
        }
        if (done())
            return;
        if (processed > 0)
            continue;
        std::uint64_t deadline;
        int timeout = -1;
        if (sd_bus_get_timeout(bus_, &deadline) >= 0 && deadline != UINT64_MAX) {
            timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            const std::uint64_t now_us = static_cast<std::uint64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
            timeout = deadline > now_us ? static_cast<int>((deadline - now_us + 999) / 1000) : 0;
        }
        pollfd fds[] = {{sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0},
                        {signal_fd_.get(), POLLIN, 0}};
        poll(fds, 2, timeout);
        signalfd_siginfo signal;
        if (fds[1].revents & POLLIN && read(signal_fd_.get(), &signal, sizeof signal) == sizeof signal)
            end_on_signal(static_cast<int>(signal.ssi_signo));
    }
}

// Closes the request, so that the desktop need not wait for a click that
// no one wants, then ends as the signal does.
void PortalSession::end_on_signal(int signal)
{
    if (pending_) {
        sd_bus_set_method_call_timeout(bus_, 1000000);
        BusError error;
        sd_bus_call_method(bus_, portal, pending_->handle.c_str(), request_interface, "Close", &error.error, nullptr,
                           "");
    }
    std::signal(signal, SIG_DFL);
    sigprocmask(SIG_UNBLOCK, &signals_, nullptr);
    raise(signal);
    std::_Exit(128 + signal);
}

std::optional<int> PortalSession::pick(bool first, std::string& why_not)
{
    // A fresh token for every request, and the Response subscribed to before
    // the call: the request's path is known in advance.
    const std::string token = "pixla" + std::to_string(getpid()) + "_" + std::to_string(++requests_);
    Pick pick;
    pick.handle = "/org/freedesktop/portal/desktop/request/" + sender_ + "/" + token;
    if (const int failed = ask_for_color(bus_, token, pick); failed < 0) {
        errno = -failed;
        err(1, "can't pick on %s: can't ask the desktop portal", request_.shown_display);
    }
    const auto asked = std::chrono::steady_clock::now();
    pending_ = &pick;
    wait_for([&] { return pick.response_came || (pick.call_returned && !pick.error_name.empty()); });
    pending_ = nullptr;

    if (!pick.error_name.empty()) {
        why_not = no_picker_reason(pick.error_name.c_str());
        if (first && !why_not.empty())
            return std::nullopt;
        errx(1, "can't pick on %s: the desktop portal refused: %s", request_.shown_display,
             visible(pick.error_message).c_str());
    }
    if (pick.response == cancelled)
        return 0;
    if (pick.response != answered)
        errx(1, "can't pick on %s: %s", request_.shown_display,
             std::chrono::steady_clock::now() - asked >= desktop_gives_up
                 ? "the desktop's color picker gave up waiting for a click"
                 : "the desktop's color picker failed");
    const auto color = pick.color ? color_of(*pick.color) : std::nullopt;
    if (!color)
        errx(1, "can't pick on %s: the desktop's color picker answered without a color", request_.shown_display);
    std::fputs(format_color(*color, MODE_HEX).c_str(), stdout);
    if (!end_color_line(request_.add_newline))
        err(1, "can't write to standard output");
    return request_.exit_after_grab ? std::optional{0} : std::nullopt;
}

// Whether the portal has PickColor (Screenshot version 2 or later), asked
// only when -v must be refused, so that a session with no picker at all is
// told so instead; empty when it has.
std::string picker_missing(sd_bus* bus)
{
    BusError error;
    std::uint32_t version = 0;
    // Any failure means no picker: the frontend answers InvalidArgs where it
    // has no Screenshot portal.
    if (sd_bus_get_property_trivial(bus, portal, portal_path, screenshot, "version", &error.error, 'u', &version) < 0) {
        const std::string reason = no_picker_reason(error.error.name);
        return reason.empty() ? no_pick_color : reason;
    }
    return version >= 2 ? "" : no_pick_color;
}

}  // namespace

SessionAnswer pick_through_portal(const PickRequest& request)
{
    sd_bus* raw = nullptr;
    if (const int failed = sd_bus_open_user(&raw); failed < 0)
        return NotHere{std::string{"no D-Bus session bus: "} + std::strerror(-failed)};
    const std::unique_ptr<sd_bus, BusClose> bus{raw};
    const char* unique = nullptr;
    if (const int failed = sd_bus_get_unique_name(bus.get(), &unique); failed < 0)
        return NotHere{std::string{"no D-Bus session bus: "} + std::strerror(-failed)};
    if (request.show_xy) {
        if (std::string missing = picker_missing(bus.get()); !missing.empty())
            return NotHere{missing};
        errx(1, "can't print coordinates on %s: this session's color picker gives none", request.shown_display);
    }
    // ":1.42" is the sender "1_42" in request paths.
    std::string sender = unique + 1;
    std::replace(sender.begin(), sender.end(), '.', '_');
    PortalSession session{request, bus.get(), sender};
    std::string why_not;
    for (bool first = true;; first = false) {
        if (const auto status = session.pick(first, why_not))
            return *status;
        if (!why_not.empty())
            return NotHere{why_not};
    }
}
