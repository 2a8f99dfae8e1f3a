// What the overlay session knows while it picks: the compositor's globals,
// the outputs with pixla's overlay on each, the seat's pointer and keyboard,
// and the presses waiting to be acted on. The registry and the pick loop
// (session.cpp), the outputs (outputs.cpp) and the input (input.cpp) share it.
#pragma once

#include "core/color_output.hpp"
#include "core/magnifier.hpp"
#include "core/session.hpp"
#include "overlay/buffer.hpp"
#include "overlay/capture.hpp"
#include "overlay/keyboard.hpp"
#include "overlay/wheel.hpp"

#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "overlay/layer_shell.hpp"
#include "xdg-output-unstable-v1-client-protocol.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <vector>

struct Session;

// Destroys the session's Wayland objects. The protocols' destroy functions
// are static, so a type in a header cannot name them as template arguments.
struct Destroy {
    void operator()(wl_registry* registry) const { wl_registry_destroy(registry); }
    void operator()(wl_compositor* compositor) const { wl_compositor_destroy(compositor); }
    void operator()(wl_shm* shm) const { wl_shm_destroy(shm); }
    void operator()(wl_seat* seat) const { wl_seat_destroy(seat); }
    void operator()(wl_output* output) const { wl_output_destroy(output); }
    void operator()(wl_surface* surface) const { wl_surface_destroy(surface); }
    void operator()(zxdg_output_manager_v1* manager) const { zxdg_output_manager_v1_destroy(manager); }
    void operator()(zxdg_output_v1* output) const { zxdg_output_v1_destroy(output); }
    void operator()(zwlr_layer_shell_v1* shell) const { zwlr_layer_shell_v1_destroy(shell); }
    void operator()(zwlr_layer_surface_v1* surface) const { zwlr_layer_surface_v1_destroy(surface); }
    void operator()(wp_fractional_scale_manager_v1* manager) const { wp_fractional_scale_manager_v1_destroy(manager); }
    void operator()(wp_fractional_scale_v1* scale) const { wp_fractional_scale_v1_destroy(scale); }
    void operator()(wp_viewporter* viewporter) const { wp_viewporter_destroy(viewporter); }
    void operator()(wp_viewport* viewport) const { wp_viewport_destroy(viewport); }
};
template <typename T>
using Owned = std::unique_ptr<T, Destroy>;

// An output of the layout, and pixla's overlay on it.
struct Output {
    Session* session;
    std::uint32_t name;  // the registry's
    Owned<wl_output> output;
    Owned<zxdg_output_v1> xdg_output;
    Owned<wl_surface> surface;
    Owned<zwlr_layer_surface_v1> overlay;
    Owned<wp_fractional_scale_v1> fractional_scale;
    std::unique_ptr<ShmBuffer> clear;  // the overlay's content: all transparent
    std::uint32_t clear_width = 0;
    std::uint32_t clear_height = 0;
    std::unique_ptr<ShmBuffer> capture;  // the last capture's, for the next one
    int captured_scale120 = 0;           // as a whole capture showed it
    bool regions_misplaced = false;      // a region came in another shape
    int transform = WL_OUTPUT_TRANSFORM_NORMAL;
    // The scale: in 120ths where the compositor says it for the overlay
    // (wp_fractional_scale_v1), else 0; and wl_output's, rounded up.
    int scale120 = 0;
    int integer_scale = 1;
    // Removed, or its overlay closed, by the compositor: let go of only once
    // the events at hand are dispatched, since libwayland 1.23 leaks an object
    // destroyed while a queued event still names it.
    bool gone = false;
    // The magnifier's drawing on the overlay: two canvases of the output's
    // physical size, taken in turn while the compositor still reads the other.
    struct Canvas {
        std::unique_ptr<ShmBuffer> buffer;
        bool busy = false;            // until the compositor releases it
        std::optional<Rect> drawn;    // where the magnifier is on it, in pixels
    };
    std::array<Canvas, 2> canvases;
    int canvas_scale120 = 0;          // the scale the canvases were made at
    Canvas* shown_canvas = nullptr;   // the one the overlay shows, if any
    Owned<wp_viewport> viewport;      // the overlay's, at fractional scales
    // In logical pixels, as the layout places it.
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The output's scale in 120ths as far as it is known: the compositor's, or
// as a whole capture showed it; 0 before either.
inline int known_scale120(const Output& output)
{
    return output.scale120 > 0 ? output.scale120 : output.captured_scale120;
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

struct Session {
    Session(const PickRequest& request, wl_display* display) : request{request}, display{display} {}

    const PickRequest& request;
    wl_display* display;
    Owned<wl_registry> registry;
    Owned<wl_compositor> compositor;
    Owned<wl_shm> shm;
    Owned<zwlr_layer_shell_v1> layer_shell;
    CaptureGlobals captures;
    Owned<zxdg_output_manager_v1> xdg_outputs;
    Owned<wp_fractional_scale_manager_v1> fractional_scales;  // where offered
    Owned<wp_viewporter> viewporter;                          // where offered
    Owned<wl_seat> seat;
    WaylandPtr<wl_pointer, release_pointer> pointer;
    WaylandPtr<wl_keyboard, release_keyboard> keyboard;
    Owned<wl_surface> cursor;
    Owned<wp_viewport> cursor_viewport;
    std::map<int, std::unique_ptr<ShmBuffer>> crosshairs;  // by their scale in 120ths
    int cursor_scale120 = 0;                               // of the one attached
    std::list<Output> outputs;  // listeners hold their addresses
    bool covering = false;      // overlays go on outputs from now on
    bool shown = false;         // an overlay has shown: a failure from now on ends pixla

    const Output* pointer_output = nullptr;
    std::uint32_t pointer_serial = 0;  // of the pointer's entering it
    double pointer_x = 0;
    double pointer_y = 0;

    KeyboardState keyboard_state;
    std::vector<std::uint32_t> keys_down_at_focus;  // as the keyboard came to pixla

    std::deque<Press> presses;

    // The magnifier: its zoom step (0 for the crosshair), the output whose
    // whole capture it shows and picks from, and what it has to do next.
    struct Magnifier {
        int level = 0;
        std::uint32_t output = 0;
        std::optional<CaptureImage> capture;
        bool moved = false;
        bool output_changed = false;
        Scrolled scrolled;    // this frame's, so far
        double carried = 0;   // smooth scrolling not yet a whole step
    } magnifier;
};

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
// Puts a transparent overlay over the whole output, above everything, that
// takes the pointer and the keyboard.
void cover(Session& session, Output& output);
// The output the registry removed: gone from now on, let go of later.
void forget_output(Session& session, std::uint32_t name);
void drop_gone_outputs(Session& session);

// --- cursor.cpp ---
// Shows the crosshair as the pointer's cursor over the output, drawn at the
// output's scale.
void show_crosshair(Session& session, const Output& output, std::uint32_t serial);

// --- magnifier.cpp ---
// Follows steps of the wheel (up positive): shows the magnifier, zooms it,
// or gives the crosshair back.
void scroll_magnifier(Session& session, int steps);
// Draws the magnifier where the pointer went, capturing the output anew
// where the pointer came to another, once the events at hand are dispatched.
void update_magnifier(Session& session);
// The color a pick while the magnifier shows gives: the centre of what it
// shows, from its capture; none where the press came on another output.
std::optional<Color> magnified_color(const Session& session, const Press& press);

// --- input.cpp ---
// The seat's pointer and keyboard, whenever it has them, turned into presses.
void follow_seat(Session& session);
