// What the overlay session knows while it picks, split by who writes it:
// the compositor's globals (session.cpp, at the start), the outputs with
// pixla's overlay on each (outputs.cpp; the overlay's surface is its own,
// overlay.cpp), the seat's input and the presses waiting (input.cpp), the
// crosshair cursor (cursor.cpp) and the magnifier (magnifier.cpp). The
// others only read.
#pragma once

#include "core/color_output.hpp"
#include "core/magnifier.hpp"
#include "core/session.hpp"
#include "overlay/buffer.hpp"
#include "overlay/capture.hpp"
#include "overlay/keyboard.hpp"
#include "overlay/overlay.hpp"
#include "overlay/owned.hpp"
#include "overlay/wheel.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// The compositor's globals that pixla binds, once, at the start.
struct Globals {
    Owned<wl_registry> registry;
    Owned<wl_compositor> compositor;
    Owned<wl_shm> shm;
    Owned<zwlr_layer_shell_v1> layer_shell;
    CaptureGlobals captures;
    Owned<zxdg_output_manager_v1> xdg_outputs;
    Owned<wp_fractional_scale_manager_v1> fractional_scales;  // where offered
    Owned<wp_viewporter> viewporter;                          // where offered
    Owned<wl_seat> seat;

    OverlayGlobals for_overlays() const
    {
        return {compositor.get(), shm.get(), layer_shell.get(), fractional_scales.get(), viewporter.get()};
    }
};

// An output of the layout, as the compositor describes it, and pixla's
// overlay on it.
struct Output {
    std::uint32_t name;  // the registry's
    Owned<wl_output> output;
    Owned<zxdg_output_v1> xdg_output;
    std::unique_ptr<Overlay> overlay;  // once pixla covers outputs
    int transform = WL_OUTPUT_TRANSFORM_NORMAL;
    int integer_scale = 1;  // wl_output's, rounded up
    // In logical pixels, as the layout places it.
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    // Removed, or its overlay closed, by the compositor: let go of only once
    // the events at hand are dispatched, since libwayland 1.23 leaks an object
    // destroyed while a queued event still names it.
    bool gone = false;
    // The captures' bookkeeping (the pick and the magnifier write it): the
    // buffer of the last capture, for the next one of the same shape; the
    // scale as a whole capture showed it, as long as the overlay's size and
    // scale have not changed since; whether a region came back in another
    // shape than asked for.
    std::unique_ptr<ShmBuffer> capture;
    int captured_scale120 = 0;
    unsigned captured_at_changes = 0;
    bool regions_misplaced = false;
};

// The compositor's scale for the output in 120ths, where it says one
// (wp_fractional_scale_v1), else 0.
inline int scale120_of(const Output& output) { return output.overlay ? output.overlay->preferred_scale120() : 0; }
// The output's scale in 120ths as far as it is known: the compositor's, or
// as a whole capture showed it; 0 before either.
inline int known_scale120(const Output& output)
{
    const int said = scale120_of(output);
    if (said > 0)
        return said;
    const bool still = output.overlay && output.overlay->changes() == output.captured_at_changes;
    return still ? output.captured_scale120 : 0;
}

// A button or key press waiting to be acted on, with what it needs from the
// moment it happened.
struct Press {
    enum { pick, zoom, end } action = end;
    int steps = 0;             // of the wheel, up positive, for zoom
    std::uint32_t output = 0;  // the registry's name of the output under the pointer
    double x = 0;              // on that output, in logical pixels
    double y = 0;
    Modifiers modifiers;
};

// Released where the seat's version knows the request, else only forgotten.
void release_pointer(wl_pointer* pointer);
void release_keyboard(wl_keyboard* keyboard);

// The seat's pointer and keyboard, where the pointer is, the point that a
// pick takes, and the presses they make.
struct Input {
    WaylandPtr<wl_pointer, release_pointer> pointer;
    WaylandPtr<wl_keyboard, release_keyboard> keyboard;
    std::uint32_t pointer_output = 0;  // the registry's name of the output it is on, 0 for none
    std::uint32_t pointer_serial = 0;  // of its entering there
    double pointer_x = 0;              // on that output, in logical pixels
    double pointer_y = 0;
    // The point picked: the pointer's position, moved by the arrows (a
    // client cannot move the pointer), in logical pixels from it; back
    // under the pointer when that moves.
    double point_dx = 0;
    double point_dy = 0;
    KeyboardState keyboard_state;
    std::vector<std::uint32_t> keys_down_at_focus;  // as the keyboard came to pixla
    // The compositor's key repeat (keys a second, 0 for none; the delay in
    // ms), and the arrow held down and when it moves the point again.
    int repeat_rate = 25;
    int repeat_delay = 600;
    std::optional<std::uint32_t> repeating;
    std::chrono::steady_clock::time_point next_repeat;
    Scrolled scrolled;   // this frame's, so far
    double carried = 0;  // smooth scrolling not yet a whole step
    std::deque<Press> presses;
};

// Where a pick takes its color: the point, on the pointer's output.
inline double point_x(const Input& input) { return input.pointer_x + input.point_dx; }
inline double point_y(const Input& input) { return input.pointer_y + input.point_dy; }

// The crosshair cursor: its surface and the image at each scale drawn.
struct Cursor {
    Owned<wl_surface> surface;
    Owned<wp_viewport> viewport;
    std::map<int, std::unique_ptr<ShmBuffer>> crosshairs;  // by their scale in 120ths
    int scale120 = 0;                                      // of the one attached
};

// The magnifier: its zoom step (0 for the crosshair), and the whole capture
// it shows and picks from: of which output, as that output's overlay had
// changed so far, and where the point was when it was last drawn.
struct Magnifier {
    int level = 0;
    std::uint32_t output = 0;
    unsigned overlay_changes = 0;
    std::optional<CaptureImage> capture;
    std::optional<std::array<double, 2>> drawn_at;
};

struct Session {
    Session(const PickRequest& request, wl_display* display) : request{request}, display{display} {}

    const PickRequest& request;
    wl_display* display;
    Globals globals;
    std::list<Output> outputs;  // overlays' listeners hold their outputs' addresses
    bool covering = false;      // overlays go on outputs from now on
    bool shown = false;         // an overlay has shown: a failure from now on ends pixla
    Input input;
    Cursor cursor;
    Magnifier magnifier;
};

// The output of that registry name, still there, if any; const where the
// session is.
template <typename AnySession>
auto* output_named(AnySession& session, std::uint32_t name)
{
    const auto found = std::find_if(session.outputs.begin(), session.outputs.end(),
                                    [&](const Output& output) { return output.name == name && !output.gone; });
    return found == session.outputs.end() ? nullptr : &*found;
}

// A global of the registry's, bound at the version that pixla speaks or the
// one offered, whichever is lower.
template <typename T>
T* bind(wl_registry* registry, std::uint32_t name, const wl_interface& interface, std::uint32_t offered,
        std::uint32_t wanted)
{
    return static_cast<T*>(wl_registry_bind(registry, name, &interface, std::min(offered, wanted)));
}

// --- outputs.cpp ---
// A wl_output that the registry offers, covered at once once pixla covers outputs.
void add_output(Session& session, wl_registry* registry, std::uint32_t name, std::uint32_t version);
// Puts the overlay over the whole output.
void cover(Session& session, Output& output);
// The output the registry removed: gone from now on, let go of later.
void forget_output(Session& session, std::uint32_t name);
void drop_gone_outputs(Session& session);

// --- cursor.cpp ---
// Shows the crosshair as the pointer's cursor over the output, drawn at the
// output's scale; nothing where the seat has no pointer now.
void show_crosshair(Session& session, const Output& output);

// --- magnifier.cpp ---
// Follows steps of the wheel (up positive): shows the magnifier, zooms it,
// or gives the crosshair back.
void scroll_magnifier(Session& session, int steps);
// Draws the magnifier where the pointer went, capturing the output anew
// where the pointer came to another or the output's size or scale changed,
// once the events at hand are dispatched.
void update_magnifier(Session& session);
// The color a pick while the magnifier shows gives: the centre of what it
// shows, from its capture; none where the press came on another output.
std::optional<Color> magnified_color(const Session& session, const Press& press);

// --- input.cpp ---
// The seat's pointer and keyboard, whenever it has them, turned into presses.
void follow_seat(Session& session);
// Moves the point again for the arrow held down, once its repeat is due.
void repeat_key(Session& session);
