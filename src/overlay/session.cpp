// The overlay session's registry and pick loop: the globals it needs, the
// overlays and the cursor put up, and each press acted on in turn.
#include "overlay/session.hpp"

#include "core/color_output.hpp"
#include "overlay/capture.hpp"
#include "overlay/listeners.hpp"
#include "overlay/state.hpp"

#include <err.h>
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

Session& session_of(void* data) { return *static_cast<Session*>(data); }

void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version)
{
    Session& session = session_of(data);
    Globals& globals = session.globals;
    const std::string_view kind = interface;
    if (kind == wl_compositor_interface.name) {
        globals.compositor.reset(bind<wl_compositor>(registry, name, wl_compositor_interface, version, 4));
    } else if (kind == wl_shm_interface.name) {
        globals.shm.reset(bind<wl_shm>(registry, name, wl_shm_interface, version, 1));
    } else if (kind == zwlr_layer_shell_v1_interface.name) {
        globals.layer_shell.reset(bind<zwlr_layer_shell_v1>(registry, name, zwlr_layer_shell_v1_interface, version, 4));
    } else if (globals.captures.bind(registry, name, interface, version)) {
    } else if (kind == zxdg_output_manager_v1_interface.name) {
        globals.xdg_outputs.reset(
            bind<zxdg_output_manager_v1>(registry, name, zxdg_output_manager_v1_interface, version, 3));
    } else if (kind == wp_fractional_scale_manager_v1_interface.name) {
        globals.fractional_scales.reset(bind<wp_fractional_scale_manager_v1>(
            registry, name, wp_fractional_scale_manager_v1_interface, version, 1));
    } else if (kind == wp_viewporter_interface.name) {
        globals.viewporter.reset(bind<wp_viewporter>(registry, name, wp_viewporter_interface, version, 1));
    } else if (kind == wl_seat_interface.name && !globals.seat) {
        globals.seat.reset(bind<wl_seat>(registry, name, wl_seat_interface, version, 5));
        follow_seat(session);
    } else if (kind == wl_output_interface.name) {
        add_output(session, registry, name, version);
    }
}

void on_global_remove(void* data, wl_registry*, std::uint32_t name) { forget_output(session_of(data), name); }

constexpr wl_registry_listener registry_listener{.global = on_global, .global_remove = on_global_remove};

// libwayland writes its own complaints to standard error; pixla says what
// went wrong itself, in one line.
void quiet(const char*, va_list) {}

// Why the connection to the compositor failed, in a line's words.
std::string why_lost(const Session& session)
{
    const wl_interface* interface = nullptr;
    std::uint32_t object;
    if (wl_display_get_error(session.display) == EPROTO) {
        const std::uint32_t code = wl_display_get_protocol_error(session.display, &interface, &object);
        return "protocol error " + std::to_string(code) + " on " + (interface ? interface->name : "the display");
    }
    return std::strerror(wl_display_get_error(session.display));
}

[[noreturn]] void connection_lost(const Session& session)
{
    if (wl_display_get_error(session.display) == EPROTO)
        errx(1, "the compositor of %s ended the connection: %s", session.request.shown_display,
             why_lost(session).c_str());
    errno = wl_display_get_error(session.display);
    err(1, "connection to %s broken", session.request.shown_display);
}

// A connection lost before pixla showed anything leaves the desktop portal
// to try; once an overlay has shown, it ends pixla.
SessionAnswer lost_before_shown(const Session& session)
{
    if (session.shown)
        connection_lost(session);
    return NotHere{"the compositor ended the connection: " + why_lost(session)};
}

// The scale at which a region of the output may be captured, or 0 where the
// whole output must be: the scale must be known, from the compositor or
// from a whole capture, and the region placed where pixla looks for it.
// wlroots 0.15 (sway 1.7, phoc 0.24) reads a region of a scaled or turned
// output from the wrong place, but places it right on an output at scale 1
// as the layout shows it. From 0.17 on it places regions right at whole
// scales, turned or not, and at fractional ones where the output is not
// turned (turned, it places them from the truncated logical size); it
// offers wp_fractional_scale_v1 from then on, which tells the two apart. A
// region that comes back in another shape than the scale gives is not
// asked for again.
int region_scale(const Session& session, const Output& output)
{
    const int scale = known_scale120(output);
    const bool as_shown = output.transform == WL_OUTPUT_TRANSFORM_NORMAL;
    const bool placed_right =
        session.globals.fractional_scales ? as_shown || scale % 120 == 0 : as_shown && scale == 120;
    return placed_right && !output.regions_misplaced ? scale : 0;
}

// Ends the line of a color printed: the exit status when pixla is done.
std::optional<int> end_of_color(const Session& session)
{
    if (!end_color_line(session.request.add_newline))
        err(1, "can't write to standard output");
    if (session.request.exit_after_grab)
        return 0;
    return std::nullopt;
}

// Reads and prints the color of a pick. Returns the exit status when pixla
// is done.
std::optional<int> pick(Session& session, const Press& press)
{
    Output* output = output_named(session, press.output);
    if (!output)
        return std::nullopt;  // gone since the press
    // Pointer positions can reach the far edge itself: it belongs to the
    // output's last pixel.
    const int x = output->x + std::clamp(static_cast<int>(std::floor(press.x)), 0, std::max(output->width - 1, 0));
    const int y = output->y + std::clamp(static_cast<int>(std::floor(press.y)), 0, std::max(output->height - 1, 0));
    if (const auto color = magnified_color(session, press)) {
        print_color(*color, x, y, mode_for(press.modifiers), session.request.show_xy);
        return end_of_color(session);
    }
    // The crosshair again, whose clear centre must be what the capture
    // shows: phoc puts its own cursor back when a keyboard comes or goes.
    if (session.magnifier.level == 0)
        if (const Output* under = output_named(session, session.input.pointer_output))
            show_crosshair(session, *under);
    const unsigned changes = output->overlay->changes();
    const CapturedPixel captured =
        capture_pixel(session.display, session.globals.shm.get(), session.globals.captures,
                      {output->output.get(), output->transform, output->width, output->height, scale120_of(*output),
                       region_scale(session, *output), output->capture},
                      press.x, press.y);
    if (captured.scale120 > 0) {
        output->captured_scale120 = captured.scale120;
        output->captured_at_changes = changes;
    }
    output->regions_misplaced = output->regions_misplaced || captured.region_misplaced;
    switch (captured.outcome) {
    case CaptureOutcome::read: break;
    case CaptureOutcome::failed:
        warnx("can't read the pixel at %dx%d: %s", x, y, captured.why.c_str());
        return std::nullopt;
    case CaptureOutcome::unanswered:
        errx(1, "can't pick on %s: the compositor did not answer a screen capture within %d ms",
             session.request.shown_display, capture_timeout_ms);
    case CaptureOutcome::interrupted: return 0;  // not a pick's: only the magnifier's capture is cut short
    case CaptureOutcome::broken: connection_lost(session);
    }
    print_color(captured.color, x, y, mode_for(press.modifiers), session.request.show_xy);
    return end_of_color(session);
}

// What of the protocols that pixla needs the compositor does not offer, in
// words a user can act on: "no layer shell, ... and no seat".
std::string missing_globals(const Session& session)
{
    std::vector<std::string> missing;
    const auto need = [&](const void* global, const char* lacking) {
        if (!global)
            missing.emplace_back(lacking);
    };
    const Globals& globals = session.globals;
    need(globals.layer_shell.get(), "no layer shell");
    if (std::string capture = globals.captures.missing(); !capture.empty())
        missing.push_back(std::move(capture));
    need(globals.xdg_outputs.get(), "no xdg-output");
    need(globals.compositor.get(), "no wl_compositor");
    need(globals.shm.get(), "no wl_shm");
    need(globals.seat.get(), "no seat");
    std::string said;
    for (std::size_t i = 0; i < missing.size(); ++i)
        said += (i == 0 ? "" : i + 1 == missing.size() ? " and " : ", ") + missing[i];
    return said;
}

// Dispatches the compositor's events, waiting for them no longer than
// until the deadline where there is one: -1 where the connection failed.
int dispatch(wl_display* display, std::optional<std::chrono::steady_clock::time_point> until)
{
    if (!until)
        return wl_display_dispatch(display);
    while (wl_display_prepare_read(display) != 0)
        if (wl_display_dispatch_pending(display) < 0)
            return -1;
    if (wl_display_flush(display) < 0 && errno != EAGAIN) {
        wl_display_cancel_read(display);
        return -1;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(*until - std::chrono::steady_clock::now()).count();
    pollfd connection{wl_display_get_fd(display), POLLIN, 0};
    if (left > 0 && poll(&connection, 1, static_cast<int>(left) + 1) > 0) {
        if (wl_display_read_events(display) < 0)
            return -1;
    } else {
        wl_display_cancel_read(display);
    }
    return wl_display_dispatch_pending(display);
}

struct DisplayDisconnect {
    void operator()(wl_display* display) const { wl_display_disconnect(display); }
};

}  // namespace

SessionAnswer pick_on_overlay(const PickRequest& request)
{
    wl_log_set_handler_client(quiet);
    // The desktop portal is tried after this session, whatever came of it.
    const std::unique_ptr<wl_display, DisplayDisconnect> display{wl_display_connect(request.display_name)};
    if (!display)
        return NotHere{std::string{"can't connect to the compositor: "} + std::strerror(errno)};
    Session session{request, display.get()};
    session.globals.registry.reset(wl_display_get_registry(display.get()));
    wl_registry_add_listener(session.globals.registry.get(), &registry_listener, &session);
    if (wl_display_roundtrip(display.get()) < 0)
        return lost_before_shown(session);
    drop_gone_outputs(session);
    if (std::string missing = missing_globals(session); !missing.empty())
        return NotHere{"the compositor has " + missing};

    session.covering = true;
    for (Output& output : session.outputs)
        cover(session, output);
    session.cursor.surface.reset(wl_compositor_create_surface(session.globals.compositor.get()));

    std::deque<Press>& presses = session.input.presses;
    for (;;) {
        while (!presses.empty()) {
            const Press press = presses.front();
            presses.pop_front();
            if (press.action == Press::end)
                return 0;
            if (press.action == Press::zoom) {
                scroll_magnifier(session, press.steps);
                continue;
            }
            if (const auto status = pick(session, press))
                return *status;
        }
        // Every overlay closed, or every output gone: nothing to pick on.
        if (session.outputs.empty())
            errx(1, "can't pick on %s: the compositor shows pixla's overlay on no output", request.shown_display);
        if (dispatch(display.get(), session.input.repeating ? std::optional{session.input.next_repeat}
                                                            : std::nullopt) < 0)
            return lost_before_shown(session);
        repeat_key(session);
        session.shown = session.shown || std::any_of(session.outputs.begin(), session.outputs.end(),
                                                     [](const Output& output) { return output.overlay->mapped(); });
        drop_gone_outputs(session);
        if (presses.empty())
            update_magnifier(session);
    }
}
