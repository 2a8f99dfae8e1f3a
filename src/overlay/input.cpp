// The seat's pointer and keyboard, turned into presses: button 1, Return
// and space pick, the wheel zooms, the arrows move the point picked, button
// 3 and Escape end pixla.
#include "overlay/crosshair.hpp"
#include "overlay/listeners.hpp"
#include "overlay/state.hpp"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

Session& session_of(void* data) { return *static_cast<Session*>(data); }
Input& input_of(void* data) { return session_of(data).input; }

// --- The keyboard -------------------------------------------------------

void on_keymap(void* data, wl_keyboard*, std::uint32_t format, int fd, std::uint32_t size)
{
    UniqueFd file{fd};
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1)
        input_of(data).keyboard_state.set_keymap(std::move(file), size);
}

// Moves the point by one pixel: a physical one while the magnifier shows,
// whose centre is the point (to the middle of the next pixel, so that no
// error adds up at a fractional scale), a logical one otherwise, with the
// crosshair drawn there. It stays on the pointer's output.
void move_point(Session& session, Step step)
{
    Input& input = session.input;
    const Output* output = output_named(session, input.pointer_output);
    if (!output)
        return;
    const Magnifier& magnifier = session.magnifier;
    const auto moved = [&](double pointer, double offset, int by, int logical, double scale) {
        double to = pointer + offset + by;
        if (scale > 0)
            to = (std::floor((pointer + offset) * scale) + by + 0.5) / scale;
        return std::clamp(to, 0.0, std::max(logical - 1.0 / 256, 0.0)) - pointer;
    };
    const double scale = magnifier.level > 0 && magnifier.capture ? scale_of(magnifier.capture->shape) / 120.0 : 0;
    input.point_dx = moved(input.pointer_x, input.point_dx, step.dx, output->width, scale);
    input.point_dy = moved(input.pointer_y, input.point_dy, step.dy, output->height, scale);
    // The magnifier follows once the events at hand are dispatched.
    if (magnifier.level == 0)
        show_crosshair(session, *output);
}

// A key pressed: an arrow moves the point (and again while it is held, as
// the compositor repeats keys), Return or space picks there, Escape ends.
// A key already down as the keyboard came to pixla (a keyboard that has only
// just appeared) ends pixla when let go, if it is Escape. Only these need
// the keymap read: a key let go that was not down then, such as the key
// that started pixla from a binding, is not looked up.
void on_key(void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key, std::uint32_t state)
{
    Session& session = session_of(data);
    Input& input = session.input;
    const bool pressed = state == WL_KEYBOARD_KEY_STATE_PRESSED;
    if (!pressed && input.repeating == key)
        input.repeating.reset();
    const auto held = std::find(input.keys_down_at_focus.begin(), input.keys_down_at_focus.end(), key);
    const bool down_at_focus = held != input.keys_down_at_focus.end();
    if (!pressed && !down_at_focus)
        return;
    if (down_at_focus)
        input.keys_down_at_focus.erase(held);
    const KeyAction action = input.keyboard_state.action_of(key);
    if (action == KeyAction::end)
        input.presses.push_back({.action = Press::end});
    if (!pressed || input.pointer_output == 0)
        return;
    if (action == KeyAction::pick)
        input.presses.push_back({.action = Press::pick,
                                 .output = input.pointer_output,
                                 .x = point_x(input),
                                 .y = point_y(input),
                                 .modifiers = input.keyboard_state.modifiers_held()});
    if (const Step step = step_of(action); step.dx != 0 || step.dy != 0) {
        move_point(session, step);
        input.repeating = key;
        input.next_repeat = std::chrono::steady_clock::now() + std::chrono::milliseconds{input.repeat_delay};
    } else {
        input.repeating.reset();
    }
}
// The keys already down are noted, not looked up.
void on_keyboard_focus(void* data, wl_keyboard*, std::uint32_t, wl_surface*, wl_array* keys)
{
    Input& input = input_of(data);
    input.keys_down_at_focus.clear();
    for (std::size_t at = 0; at + sizeof(std::uint32_t) <= keys->size; at += sizeof(std::uint32_t)) {
        std::uint32_t key;
        std::memcpy(&key, static_cast<const char*>(keys->data) + at, sizeof key);
        input.keys_down_at_focus.push_back(key);
    }
}
void on_modifiers(void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed, std::uint32_t latched,
                  std::uint32_t locked, std::uint32_t group)
{
    input_of(data).keyboard_state.set_modifiers(depressed, latched, locked, group);
}

void on_keyboard_leave(void* data, wl_keyboard*, std::uint32_t, wl_surface*) { input_of(data).repeating.reset(); }
void on_repeat_info(void* data, wl_keyboard*, std::int32_t rate, std::int32_t delay)
{
    Input& input = input_of(data);
    input.repeat_rate = std::clamp(rate, 0, 1000);
    input.repeat_delay = std::clamp(delay, 0, 10000);
}

constexpr wl_keyboard_listener keyboard_listener{
    .keymap = on_keymap, .enter = on_keyboard_focus, .leave = on_keyboard_leave, .key = on_key,
    .modifiers = on_modifiers, .repeat_info = on_repeat_info
};

// --- The pointer ----------------------------------------------------------

void on_pointer_enter(void* data, wl_pointer* pointer, std::uint32_t serial, wl_surface* surface, wl_fixed_t x,
                      wl_fixed_t y)
{
    Session& session = session_of(data);
    Input& input = session.input;
    const auto output = std::find_if(session.outputs.begin(), session.outputs.end(), [&](const Output& output) {
        return output.overlay && output.overlay->surface() == surface && !output.gone;
    });
    input.pointer_output = output == session.outputs.end() ? 0 : output->name;
    input.pointer_serial = serial;
    input.pointer_x = wl_fixed_to_double(x);
    input.pointer_y = wl_fixed_to_double(y);
    input.point_dx = input.point_dy = 0;
    // The magnifier hides the crosshair, and follows the pointer once the
    // events at hand are dispatched.
    if (session.magnifier.level > 0)
        return;
    if (output != session.outputs.end())
        show_crosshair(session, *output);
    else
        wl_pointer_set_cursor(pointer, serial, session.cursor.surface.get(), crosshair_hotspot, crosshair_hotspot);
}
void on_pointer_leave(void* data, wl_pointer*, std::uint32_t, wl_surface*) { input_of(data).pointer_output = 0; }
void on_motion(void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y)
{
    Session& session = session_of(data);
    Input& input = session.input;
    input.pointer_x = wl_fixed_to_double(x);
    input.pointer_y = wl_fixed_to_double(y);
    // The point back under the pointer, and the crosshair with it.
    if (input.point_dx == 0 && input.point_dy == 0)
        return;
    input.point_dx = input.point_dy = 0;
    if (const Output* output = output_named(session, input.pointer_output); output && session.magnifier.level == 0)
        show_crosshair(session, *output);
}
void on_button(void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t button, std::uint32_t state)
{
    Input& input = input_of(data);
    if (state != WL_POINTER_BUTTON_STATE_PRESSED || input.pointer_output == 0)
        return;
    if (button == BTN_RIGHT)
        input.presses.push_back({.action = Press::end});
    else if (button == BTN_LEFT)
        input.presses.push_back({.action = Press::pick,
                                 .output = input.pointer_output,
                                 .x = point_x(input),
                                 .y = point_y(input),
                                 .modifiers = input.keyboard_state.modifiers_held()});
}

// Vertical scrolling, gathered over a frame and turned into steps of the
// wheel at its end.
void on_axis(void* data, wl_pointer*, std::uint32_t, std::uint32_t axis, wl_fixed_t value)
{
    if (axis == WL_POINTER_AXIS_VERTICAL_SCROLL)
        add_scrolling(input_of(data).scrolled, wl_fixed_to_double(value));
}
void on_axis_discrete(void* data, wl_pointer*, std::uint32_t axis, std::int32_t discrete)
{
    if (axis == WL_POINTER_AXIS_VERTICAL_SCROLL)
        add_clicks(input_of(data).scrolled, discrete);
}
void on_axis_source(void* data, wl_pointer*, std::uint32_t source)
{
    input_of(data).scrolled.continuous = source != WL_POINTER_AXIS_SOURCE_WHEEL;
}
void on_axis_stop(void* data, wl_pointer*, std::uint32_t, std::uint32_t axis)
{
    if (axis == WL_POINTER_AXIS_VERTICAL_SCROLL)
        input_of(data).carried = 0;
}
void on_frame(void* data, wl_pointer*)
{
    Input& input = input_of(data);
    const int steps = wheel_steps(input.scrolled, input.carried);
    input.scrolled = {};
    if (steps != 0 && input.pointer_output != 0)
        input.presses.push_back({.action = Press::zoom, .steps = steps});
}

// The events of a seat of version 5.
constexpr wl_pointer_listener pointer_listener{
    .enter = on_pointer_enter, .leave = on_pointer_leave, .motion = on_motion, .button = on_button, .axis = on_axis,
    .frame = on_frame, .axis_source = on_axis_source, .axis_stop = on_axis_stop, .axis_discrete = on_axis_discrete
};

// --- The seat -------------------------------------------------------------

// Pointers and keyboards come and go with the devices (a virtual keyboard
// lasts as long as the program that made it).
void on_capabilities(void* data, wl_seat* seat, std::uint32_t capabilities)
{
    Session& session = session_of(data);
    Input& input = session.input;
    if (!(capabilities & WL_SEAT_CAPABILITY_POINTER)) {
        input.pointer.reset();
        input.pointer_output = 0;
    } else if (!input.pointer) {
        input.pointer.reset(wl_seat_get_pointer(seat));
        wl_pointer_add_listener(input.pointer.get(), &pointer_listener, &session);
    }
    if (!(capabilities & WL_SEAT_CAPABILITY_KEYBOARD)) {
        input.keyboard.reset();
    } else if (!input.keyboard) {
        input.keyboard.reset(wl_seat_get_keyboard(seat));
        wl_keyboard_add_listener(input.keyboard.get(), &keyboard_listener, &session);
    }
}

constexpr wl_seat_listener seat_listener{.capabilities = on_capabilities, .name = ignore};

}  // namespace

void release_pointer(wl_pointer* pointer)
{
    wl_pointer_get_version(pointer) >= WL_POINTER_RELEASE_SINCE_VERSION ? wl_pointer_release(pointer)
                                                                        : wl_pointer_destroy(pointer);
}
void release_keyboard(wl_keyboard* keyboard)
{
    wl_keyboard_get_version(keyboard) >= WL_KEYBOARD_RELEASE_SINCE_VERSION ? wl_keyboard_release(keyboard)
                                                                           : wl_keyboard_destroy(keyboard);
}

void follow_seat(Session& session) { wl_seat_add_listener(session.globals.seat.get(), &seat_listener, &session); }

void repeat_key(Session& session)
{
    Input& input = session.input;
    if (!input.repeating || input.repeat_rate == 0 || std::chrono::steady_clock::now() < input.next_repeat)
        return;
    move_point(session, step_of(input.keyboard_state.action_of(*input.repeating)));
    input.next_repeat += std::chrono::microseconds{1000000 / input.repeat_rate};
}
