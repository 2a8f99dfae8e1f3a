// A Wayland client for the tests and the benchmark on a headless wlroots
// compositor. It holds a virtual pointer, without which the headless seat
// has no pointer at all, and paints every output, now and later, on the
// background layer with painted_color() at physical resolution: output
// HEADLESS-N as number N. For each output painted and shown it prints
// "painted NAME" on standard output. When the pointer leaves its surfaces
// (an overlay went over them) it prints "left NAME" and "entered NAME" when
// it comes back. It runs until the compositor goes or it is killed.
//
// With --watch-keyboard it also holds the keyboard's focus, through a 1x1
// surface on the top layer, and prints "keyboard left" when an overlay takes
// it, "keyboard entered" when it comes back: the moment an overlay is up,
// which the pointer tells only once it moves on some compositors (sway 1.10).
//
// With --window, for compositors without layer shell (GNOME), it paints one
// fullscreen window instead, as number 0, and prints "painted window".


//
// With --globals it only prints the interface of each of the compositor's
// globals, a line each, and ends.
//
// On standard input it takes lines that move its pointer and press its
// buttons, for compositors that have no command of their own for it:
// "move X Y WIDTH HEIGHT" (X, Y in a layout of WIDTH x HEIGHT logical
// pixels), "press BUTTON" and "release BUTTON" (1, 2, 3), "key CODE"
// (a kernel key code, pressed and let go), and "scroll STEPS" (clicks of a
// wheel, down positive as in Wayland; sway 1.10's own scroll command sends
// a frame without the scrolling). Through a wlr virtual pointer, or through
// kwin's fake input (KDE), which also has the keys.
//
// "paint NAME NUMBER" paints output NAME anew as output NUMBER, and says
// "painted NAME" once that shows.
//
// "capture NAME FILE" captures output NAME through wlr-screencopy and
// writes it to FILE as a binary PPM, a pixel for each physical one, turned
// as the output shows it; then it says "captured NAME". grim would scale it
// by mode over logical size, which differ at fractional scales.
//
// With --scale NAME=SCALE120 (repeated for each output), it paints output
// NAME at that fractional scale through a viewport: the compositor's own
// scale is not known to clients where it offers no fractional scale (sway
// 1.7 says 2 for 1.5).
#include "painted_gradient.hpp"
#include "overlay/captured_pixel.hpp"
#include "overlay/listeners.hpp"

#include <wayland-client.h>

#include "overlay/layer_shell.hpp"
#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"
#if PIXLA_EXT_CAPTURE
#include "ext-image-capture-source-v1-client-protocol.h"
#include "ext-image-copy-capture-v1-client-protocol.h"
#endif
#include "xdg-output-unstable-v1-client-protocol.h"
#include "fake-input-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <string>
#include <vector>

namespace {

struct Output {
    std::uint32_t name;
    wl_output* output = nullptr;
    zxdg_output_v1* xdg_output = nullptr;
    wl_surface* surface = nullptr;
    zwlr_layer_surface_v1* layer = nullptr;
    std::string output_name;
    int scale = 1;
    int transform = WL_OUTPUT_TRANSFORM_NORMAL;
    int scale120 = 0;  // a fractional scale given with --scale, painted through a viewport
    std::uint32_t painted_width = 0;
    std::uint32_t painted_height = 0;
    std::string painted_line;
};

struct Helper {
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    zwlr_layer_shell_v1* layer_shell = nullptr;
    zxdg_output_manager_v1* xdg_outputs = nullptr;
    zwlr_virtual_pointer_manager_v1* pointers = nullptr;
    zwlr_screencopy_manager_v1* screencopy = nullptr;
#if PIXLA_EXT_CAPTURE
    ext_image_copy_capture_manager_v1* ext_capture = nullptr;
    ext_output_image_capture_source_manager_v1* ext_sources = nullptr;
#endif
    wl_seat* seat = nullptr;
    xdg_wm_base* windows = nullptr;
    wp_viewporter* viewporter = nullptr;
    zwlr_virtual_pointer_v1* pointer = nullptr;
    org_kde_kwin_fake_input* fake_input = nullptr;
    std::map<std::string, int> fractional_scales;  // --scale NAME=SCALE120
    std::list<Output> outputs;
    bool started = false;
    wl_surface* watcher = nullptr;  // holds the keyboard's focus, with --watch-keyboard
    std::vector<std::string> globals;
};

Helper helper;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "pixla_wayland_helper: %s\n", what);
    std::exit(1);
}

Output& output_of(void* data) { return *static_cast<Output*>(data); }

void say_line(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void say(const char* what, const Output& output) { say_line(what + (" " + output.output_name)); }

// The frame's data is the line to say once it is shown.
void on_frame_done(void* data, wl_callback* callback, std::uint32_t)
{
    wl_callback_destroy(callback);
    say_line(*static_cast<const std::string*>(data));
}
constexpr wl_callback_listener frame_listener{.done = on_frame_done};

// HEADLESS-3 is output number 3.
int number_of(const std::string& name)
{
    const auto digits = name.find_last_not_of("0123456789");
    return digits + 1 < name.size() ? std::atoi(name.c_str() + digits + 1) : 0;
}

// Paints the surface, `width` x `height` logical pixels at the scale (in
// 120ths), as output number `number`, and says the line once the frame is
// shown. A fractional scale is painted through a viewport, a buffer pixel
// for each physical one where the layout covers whole physical pixels.
void paint(wl_surface* surface, int width, int height, int scale120, int number, const std::string& said)
{
    const int columns = width * scale120 / 120, rows = height * scale120 / 120;
    const int stride = columns * 4;
    const int fd = memfd_create("pixla-helper", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(stride) * rows) != 0)
        fail("no memory for the painting");
    auto* pixels = static_cast<std::uint32_t*>(
        mmap(nullptr, static_cast<std::size_t>(stride) * rows, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    if (pixels == MAP_FAILED)
        fail("no memory for the painting");
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column)
            pixels[row * columns + column] = 0xff000000 | painted_color(number, column, row);
    munmap(pixels, static_cast<std::size_t>(stride) * rows);
    wl_shm_pool* pool = wl_shm_create_pool(helper.shm, fd, stride * rows);
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, columns, rows, stride, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    if (scale120 % 120 == 0) {
        wl_surface_set_buffer_scale(surface, scale120 / 120);
    } else {
        if (!helper.viewporter)
            fail("the compositor has no viewporter for a fractional scale");
        wp_viewport_set_destination(wp_viewporter_get_viewport(helper.viewporter, surface), width, height);
    }
    wl_surface_attach(surface, buffer, 0, 0);
    wl_surface_damage_buffer(surface, 0, 0, columns, rows);
    wl_callback_add_listener(wl_surface_frame(surface), &frame_listener, const_cast<std::string*>(&said));
    wl_surface_commit(surface);
}

// Paints the output's surface at its configured size as output `number`.
void paint_as(Output& output, int number)
{
    paint(output.surface, static_cast<int>(output.painted_width), static_cast<int>(output.painted_height),
          output.scale120 > 0 ? output.scale120 : output.scale * 120, number, output.painted_line);
}

void on_configure(void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial, std::uint32_t width,
                  std::uint32_t height)
{
    Output& output = output_of(data);
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    // The compositor configures again whenever it arranges the layers.
    if (width == output.painted_width && height == output.painted_height) {
        wl_surface_commit(output.surface);
        return;
    }
    output.painted_width = width;
    output.painted_height = height;
    output.painted_line = "painted " + output.output_name;
    paint_as(output, number_of(output.output_name));
}
constexpr zwlr_layer_surface_v1_listener layer_listener{.configure = on_configure, .closed = ignore};

void paint(Output& output)
{
    output.surface = wl_compositor_create_surface(helper.compositor);
    output.layer = zwlr_layer_shell_v1_get_layer_surface(helper.layer_shell, output.surface, output.output,
                                                         ZWLR_LAYER_SHELL_V1_LAYER_BACKGROUND, "pixla-test");
    zwlr_layer_surface_v1_set_anchor(output.layer,
                                     ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                         ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    zwlr_layer_surface_v1_set_exclusive_zone(output.layer, -1);
    zwlr_layer_surface_v1_add_listener(output.layer, &layer_listener, &output);
    wl_surface_commit(output.surface);
}

void on_xdg_name(void* data, zxdg_output_v1*, const char* name)
{
    Output& output = output_of(data);
    const bool first = output.output_name.empty();
    output.output_name = name;
    if (const auto given = helper.fractional_scales.find(name); given != helper.fractional_scales.end())
        output.scale120 = given->second;
    if (first)
        paint(output);
}
constexpr zxdg_output_v1_listener xdg_output_listener{
    .logical_position = ignore, .logical_size = ignore, .done = ignore, .name = on_xdg_name, .description = ignore
};

void on_scale(void* data, wl_output*, std::int32_t scale) { output_of(data).scale = scale; }
void on_geometry(void* data, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                 const char*, const char*, std::int32_t transform)
{
    output_of(data).transform = transform;
}
constexpr wl_output_listener output_listener{.geometry = on_geometry, .mode = ignore, .done = ignore, .scale = on_scale};

// --- Captures ---------------------------------------------------------------

// A capture of an output into a buffer of the helper's, through
// wlr-screencopy or, where the compositor has only that, through
// ext-image-copy-capture.
struct Capture {
    const Output* output;
    std::string file;
    zwlr_screencopy_frame_v1* frame = nullptr;
#if PIXLA_EXT_CAPTURE
    ext_image_capture_source_v1* source = nullptr;
    ext_image_copy_capture_session_v1* session = nullptr;
    ext_image_copy_capture_frame_v1* ext_frame = nullptr;
    std::uint32_t ext_format = 0;  // the first offered that the helper writes
#endif
    wl_buffer* buffer = nullptr;
    int fd = -1;
    std::uint32_t format = 0;
    int width = 0, height = 0, stride = 0;
    bool y_invert = false;
    int transform = WL_OUTPUT_TRANSFORM_NORMAL;
};
std::list<Capture> captures;

// A buffer for the capture, of the size and format the compositor asks for.
void make_buffer(Capture& capture, std::uint32_t format, int width, int height, int stride)
{
    if (format != WL_SHM_FORMAT_XRGB8888 && format != WL_SHM_FORMAT_ARGB8888)
        fail("a capture in a format that the helper does not write");
    capture.format = format;
    capture.width = width;
    capture.height = height;
    capture.stride = stride;
    capture.fd = memfd_create("pixla-helper-capture", MFD_CLOEXEC);
    if (capture.fd < 0 || ftruncate(capture.fd, static_cast<off_t>(stride) * height) != 0)
        fail("no memory for a capture");
    wl_shm_pool* pool = wl_shm_create_pool(helper.shm, capture.fd, stride * height);
    capture.buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, format);
    wl_shm_pool_destroy(pool);
}

// Writes the capture to its file, turned as the output shows it (the scale
// and logical size play no part), says so, and lets go of it.
void write_capture(Capture& capture)
{
    const std::size_t size = static_cast<std::size_t>(capture.stride) * capture.height;
    auto* bytes = static_cast<unsigned char*>(mmap(nullptr, size, PROT_READ, MAP_SHARED, capture.fd, 0));
    if (bytes == MAP_FAILED)
        fail("no memory for a capture");
    const OutputCapture shape{capture.width, capture.height, capture.y_invert, capture.transform, 1, 1, 120};
    const bool turned = capture.transform % 2 == 1;
    const int across = turned ? capture.height : capture.width, down = turned ? capture.width : capture.height;
    std::string ppm = "P6\n" + std::to_string(across) + " " + std::to_string(down) + "\n255\n";
    for (int y = 0; y < down; ++y)
        for (int x = 0; x < across; ++x) {
            const BufferPixel pixel = buffer_pixel(shape, {x, y});
            const unsigned char* bgrx = bytes + static_cast<std::size_t>(pixel.row) * capture.stride + pixel.column * 4;
            ppm += {static_cast<char>(bgrx[2]), static_cast<char>(bgrx[1]), static_cast<char>(bgrx[0])};
        }
    munmap(bytes, size);
    FILE* file = std::fopen(capture.file.c_str(), "wb");
    if (!file || std::fwrite(ppm.data(), 1, ppm.size(), file) != ppm.size() || std::fclose(file) != 0)
        fail("cannot write a capture");
    say("captured", *capture.output);
    close(capture.fd);
    wl_buffer_destroy(capture.buffer);
    if (capture.frame)
        zwlr_screencopy_frame_v1_destroy(capture.frame);
#if PIXLA_EXT_CAPTURE
    if (capture.ext_frame) {
        ext_image_copy_capture_frame_v1_destroy(capture.ext_frame);
        ext_image_copy_capture_session_v1_destroy(capture.session);
        ext_image_capture_source_v1_destroy(capture.source);
    }
#endif
    captures.remove_if([&](const Capture& done) { return &done == &capture; });
}

void on_capture_buffer(void* data, zwlr_screencopy_frame_v1* frame, std::uint32_t format, std::uint32_t width,
                       std::uint32_t height, std::uint32_t stride)
{
    Capture& capture = *static_cast<Capture*>(data);
    if (capture.fd >= 0)
        return;
    make_buffer(capture, format, static_cast<int>(width), static_cast<int>(height), static_cast<int>(stride));
    zwlr_screencopy_frame_v1_copy(frame, capture.buffer);
}
void on_capture_flags(void* data, zwlr_screencopy_frame_v1*, std::uint32_t flags)
{
    static_cast<Capture*>(data)->y_invert = flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
}
void on_capture_ready(void* data, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t)
{
    write_capture(*static_cast<Capture*>(data));
}
void on_capture_failed(void*, zwlr_screencopy_frame_v1*) { fail("a capture failed"); }
constexpr zwlr_screencopy_frame_v1_listener capture_listener{
    .buffer = on_capture_buffer, .flags = on_capture_flags, .ready = on_capture_ready, .failed = on_capture_failed,
    .damage = ignore
};

#if PIXLA_EXT_CAPTURE
void on_ext_size(void* data, ext_image_copy_capture_session_v1*, std::uint32_t width, std::uint32_t height)
{
    Capture& capture = *static_cast<Capture*>(data);
    capture.width = static_cast<int>(width);
    capture.height = static_cast<int>(height);
}
void on_ext_format(void* data, ext_image_copy_capture_session_v1*, std::uint32_t format)
{
    Capture& capture = *static_cast<Capture*>(data);
    if (!capture.ext_format && (format == WL_SHM_FORMAT_XRGB8888 || format == WL_SHM_FORMAT_ARGB8888))
        capture.ext_format = format;
}
void on_ext_transform(void* data, ext_image_copy_capture_frame_v1*, std::uint32_t transform)
{
    static_cast<Capture*>(data)->transform = static_cast<int>(transform);
}
void on_ext_ready(void* data, ext_image_copy_capture_frame_v1*) { write_capture(*static_cast<Capture*>(data)); }
void on_ext_failed(void*, ext_image_copy_capture_frame_v1*, std::uint32_t) { fail("a capture failed"); }
constexpr ext_image_copy_capture_frame_v1_listener ext_frame_listener{
    .transform = on_ext_transform, .damage = ignore, .presentation_time = ignore, .ready = on_ext_ready,
    .failed = on_ext_failed
};
// The constraints are all there: a buffer, and the capture into it.
void on_ext_done(void* data, ext_image_copy_capture_session_v1* session)
{
    Capture& capture = *static_cast<Capture*>(data);
    if (capture.ext_frame)
        return;
    make_buffer(capture, capture.ext_format, capture.width, capture.height, capture.width * 4);
    capture.ext_frame = ext_image_copy_capture_session_v1_create_frame(session);
    ext_image_copy_capture_frame_v1_add_listener(capture.ext_frame, &ext_frame_listener, &capture);
    ext_image_copy_capture_frame_v1_attach_buffer(capture.ext_frame, capture.buffer);
    ext_image_copy_capture_frame_v1_damage_buffer(capture.ext_frame, 0, 0, capture.width, capture.height);
    ext_image_copy_capture_frame_v1_capture(capture.ext_frame);
}
void on_ext_stopped(void*, ext_image_copy_capture_session_v1*) { fail("a capture session stopped"); }
constexpr ext_image_copy_capture_session_v1_listener ext_session_listener{
    .buffer_size = on_ext_size, .shm_format = on_ext_format, .dmabuf_device = ignore, .dmabuf_format = ignore,
    .done = on_ext_done, .stopped = on_ext_stopped
};
#endif

void paint_as(const std::string& name, int number)
{
    for (Output& output : helper.outputs)
        if (output.output_name == name)
            paint_as(output, number);
}

void capture(const std::string& name, const std::string& file)
{
    const auto output = std::find_if(helper.outputs.begin(), helper.outputs.end(),
                                     [&](const Output& output) { return output.output_name == name; });
    if (output == helper.outputs.end())
        fail(("cannot capture " + name).c_str());
    Capture& capture = captures.emplace_back(Capture{.output = &*output, .file = file, .transform = output->transform});
    if (helper.screencopy) {
        capture.frame = zwlr_screencopy_manager_v1_capture_output(helper.screencopy, 0, output->output);
        zwlr_screencopy_frame_v1_add_listener(capture.frame, &capture_listener, &capture);
        return;
    }
#if PIXLA_EXT_CAPTURE
    if (helper.ext_capture && helper.ext_sources) {
        capture.source = ext_output_image_capture_source_manager_v1_create_source(helper.ext_sources, output->output);
        capture.session = ext_image_copy_capture_manager_v1_create_session(helper.ext_capture, capture.source, 0);
        ext_image_copy_capture_session_v1_add_listener(capture.session, &ext_session_listener, &capture);
        return;
    }
#endif
    fail(("cannot capture " + name + ": the compositor offers no capture").c_str());
}

// The output is painted once its name is known, from its xdg_output.
void watch(Output& output)
{
    output.xdg_output = zxdg_output_manager_v1_get_xdg_output(helper.xdg_outputs, output.output);
    zxdg_output_v1_add_listener(output.xdg_output, &xdg_output_listener, &output);
}

const Output* output_with_surface(wl_surface* surface)
{
    for (const Output& output : helper.outputs)
        if (output.surface == surface)
            return &output;
    return nullptr;
}
void on_enter(void*, wl_pointer*, std::uint32_t, wl_surface* surface, wl_fixed_t, wl_fixed_t)
{
    if (const Output* output = output_with_surface(surface))
        say("entered", *output);
}
void on_leave(void*, wl_pointer*, std::uint32_t, wl_surface* surface)
{
    if (const Output* output = output_with_surface(surface))
        say("left", *output);
}
constexpr wl_pointer_listener pointer_listener{
    .enter = on_enter, .leave = on_leave, .motion = ignore, .button = ignore, .axis = ignore, .frame = ignore,
    .axis_source = ignore, .axis_stop = ignore, .axis_discrete = ignore
};

void on_keymap(void*, wl_keyboard*, std::uint32_t, int fd, std::uint32_t) { close(fd); }
void on_keyboard_enter(void*, wl_keyboard*, std::uint32_t, wl_surface* surface, wl_array*)
{
    if (surface == helper.watcher)
        say_line("keyboard entered");
}
void on_keyboard_leave(void*, wl_keyboard*, std::uint32_t, wl_surface* surface)
{
    if (surface == helper.watcher)
        say_line("keyboard left");
}
constexpr wl_keyboard_listener keyboard_listener{
    .keymap = on_keymap, .enter = on_keyboard_enter, .leave = on_keyboard_leave, .key = ignore, .modifiers = ignore,
    .repeat_info = ignore
};

void on_capabilities(void*, wl_seat* seat, std::uint32_t capabilities)
{
    static wl_pointer* pointer = nullptr;
    static wl_keyboard* keyboard = nullptr;
    if (capabilities & WL_SEAT_CAPABILITY_POINTER && !pointer) {
        pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(pointer, &pointer_listener, nullptr);
    }
    if (capabilities & WL_SEAT_CAPABILITY_KEYBOARD && !keyboard && helper.watcher) {
        keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(keyboard, &keyboard_listener, nullptr);
    }
}

void on_watcher_configure(void*, zwlr_layer_surface_v1* layer, std::uint32_t serial, std::uint32_t, std::uint32_t)
{
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    static bool shown = false;
    if (!shown) {
        shown = true;
        static const std::string said = "keyboard watcher shown";
        paint(helper.watcher, 1, 1, 120, 0, said);
    } else {
        wl_surface_commit(helper.watcher);
    }
}
constexpr zwlr_layer_surface_v1_listener watcher_listener{.configure = on_watcher_configure, .closed = ignore};

// A 1x1 surface in the top left corner, above the paintings and below any
// overlay, that takes the keyboard for itself.
void watch_keyboard()
{
    helper.watcher = wl_compositor_create_surface(helper.compositor);
    zwlr_layer_surface_v1* layer = zwlr_layer_shell_v1_get_layer_surface(
        helper.layer_shell, helper.watcher, nullptr, ZWLR_LAYER_SHELL_V1_LAYER_TOP, "pixla-test-keyboard");
    zwlr_layer_surface_v1_set_anchor(layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT);
    zwlr_layer_surface_v1_set_size(layer, 1, 1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(layer, 1);
    zwlr_layer_surface_v1_add_listener(layer, &watcher_listener, nullptr);
    wl_surface_commit(helper.watcher);
}
constexpr wl_seat_listener seat_listener{.capabilities = on_capabilities, .name = ignore};

template <typename T>
T* bind(wl_registry* registry, std::uint32_t name, const wl_interface& interface, std::uint32_t version)
{
    return static_cast<T*>(wl_registry_bind(registry, name, &interface, version));
}

void on_global(void*, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version)
{
    const std::string kind = interface;
    helper.globals.push_back(kind);
    if (kind == wl_compositor_interface.name)
        helper.compositor = bind<wl_compositor>(registry, name, wl_compositor_interface, 4);
    else if (kind == wl_shm_interface.name)
        helper.shm = bind<wl_shm>(registry, name, wl_shm_interface, 1);
    else if (kind == zwlr_layer_shell_v1_interface.name)
        helper.layer_shell = bind<zwlr_layer_shell_v1>(registry, name, zwlr_layer_shell_v1_interface, 1);
    else if (kind == zxdg_output_manager_v1_interface.name)
        helper.xdg_outputs = bind<zxdg_output_manager_v1>(registry, name, zxdg_output_manager_v1_interface, 2);
    else if (kind == zwlr_screencopy_manager_v1_interface.name)
        helper.screencopy = bind<zwlr_screencopy_manager_v1>(registry, name, zwlr_screencopy_manager_v1_interface, 1);
#if PIXLA_EXT_CAPTURE
    else if (kind == ext_image_copy_capture_manager_v1_interface.name)
        helper.ext_capture =
            bind<ext_image_copy_capture_manager_v1>(registry, name, ext_image_copy_capture_manager_v1_interface, 1);
    else if (kind == ext_output_image_capture_source_manager_v1_interface.name)
        helper.ext_sources = bind<ext_output_image_capture_source_manager_v1>(
            registry, name, ext_output_image_capture_source_manager_v1_interface, 1);
#endif
    else if (kind == zwlr_virtual_pointer_manager_v1_interface.name)
        helper.pointers =
            bind<zwlr_virtual_pointer_manager_v1>(registry, name, zwlr_virtual_pointer_manager_v1_interface, 1);
    else if (kind == org_kde_kwin_fake_input_interface.name) {
        helper.fake_input =
            bind<org_kde_kwin_fake_input>(registry, name, org_kde_kwin_fake_input_interface, std::min(version, 4u));
        org_kde_kwin_fake_input_authenticate(helper.fake_input, "pixla tests", "clicks for the tests");
    } else if (kind == wp_viewporter_interface.name)
        helper.viewporter = bind<wp_viewporter>(registry, name, wp_viewporter_interface, 1);
    else if (kind == xdg_wm_base_interface.name)
        helper.windows = bind<xdg_wm_base>(registry, name, xdg_wm_base_interface, 1);
    else if (kind == wl_seat_interface.name && !helper.seat) {
        helper.seat = bind<wl_seat>(registry, name, wl_seat_interface, std::min(version, 5u));
        wl_seat_add_listener(helper.seat, &seat_listener, nullptr);
    }
    else if (kind == wl_output_interface.name) {
        Output& output = helper.outputs.emplace_back();
        output.name = name;
        output.output = bind<wl_output>(registry, name, wl_output_interface, std::min(version, 3u));
        // At once: its scale comes right after the bind.
        wl_output_add_listener(output.output, &output_listener, &output);
        if (helper.started)
            watch(output);
    }
}

void on_global_remove(void*, wl_registry*, std::uint32_t name)
{
    helper.outputs.remove_if([&](const Output& output) { return output.name == name; });
}
constexpr wl_registry_listener registry_listener{.global = on_global, .global_remove = on_global_remove};

// --- A fullscreen window, for compositors without layer shell --------------

struct Window {
    wl_surface* surface = nullptr;
    int width = 0;
    int height = 0;
    bool painted = false;
};
Window window;

void on_ping(void*, xdg_wm_base* windows, std::uint32_t serial) { xdg_wm_base_pong(windows, serial); }
constexpr xdg_wm_base_listener wm_base_listener{.ping = on_ping};

void on_toplevel_configure(void*, xdg_toplevel*, std::int32_t width, std::int32_t height, wl_array*)
{
    window.width = width;
    window.height = height;
}
constexpr xdg_toplevel_listener toplevel_listener{.configure = on_toplevel_configure, .close = ignore};

void on_surface_configure(void*, xdg_surface* surface, std::uint32_t serial)
{
    xdg_surface_ack_configure(surface, serial);
    if (!window.painted && window.width > 0 && window.height > 0) {
        window.painted = true;
        static const std::string said = "painted window";
        paint(window.surface, window.width, window.height, 120, 0, said);
    } else {
        wl_surface_commit(window.surface);
    }
}
constexpr xdg_surface_listener surface_listener{.configure = on_surface_configure};

void open_window()
{
    if (!helper.compositor || !helper.shm || !helper.windows)
        fail("the compositor lacks a protocol that the helper needs");
    xdg_wm_base_add_listener(helper.windows, &wm_base_listener, nullptr);
    window.surface = wl_compositor_create_surface(helper.compositor);
    xdg_surface* surface = xdg_wm_base_get_xdg_surface(helper.windows, window.surface);
    xdg_surface_add_listener(surface, &surface_listener, nullptr);
    xdg_toplevel* toplevel = xdg_surface_get_toplevel(surface);
    xdg_toplevel_add_listener(toplevel, &toplevel_listener, nullptr);
    xdg_toplevel_set_fullscreen(toplevel, nullptr);
    wl_surface_commit(window.surface);
}

// Carries out the whole lines on standard input; false once it has ended.
bool obey(wl_display* display, int fd)
{
    static std::string pending;
    char bytes[256];
    const ssize_t got = read(fd, bytes, sizeof bytes);
    if (got <= 0)
        return false;
    pending.append(bytes, static_cast<std::size_t>(got));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
        const std::string line = pending.substr(0, end);
        double x, y, width, height;
        unsigned button;
        const auto now = static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                        std::chrono::steady_clock::now().time_since_epoch())
                                                        .count());
        const bool pressed = line.starts_with("press");
        if (char name[64], file[4096]; std::sscanf(line.c_str(), "capture %63s %4095s", name, file) == 2) {
            capture(name, file);
            continue;
        }
        if (char name[64]; std::sscanf(line.c_str(), "paint %63s %u", name, &button) == 2) {
            paint_as(name, static_cast<int>(button));
            continue;
        }
        if (!helper.pointer && !helper.fake_input)
            fail("the compositor has neither a virtual pointer nor fake input");
        if (std::sscanf(line.c_str(), "move %lf %lf %lf %lf", &x, &y, &width, &height) == 4) {
            if (helper.pointer)
                zwlr_virtual_pointer_v1_motion_absolute(helper.pointer, now, static_cast<std::uint32_t>(x * 256),
                                                        static_cast<std::uint32_t>(y * 256),
                                                        static_cast<std::uint32_t>(width * 256),
                                                        static_cast<std::uint32_t>(height * 256));
            else
                org_kde_kwin_fake_input_pointer_motion_absolute(helper.fake_input, wl_fixed_from_double(x),
                                                                wl_fixed_from_double(y));
        } else if (std::sscanf(line.c_str(), "press %u", &button) == 1 ||
                   std::sscanf(line.c_str(), "release %u", &button) == 1) {
            const std::uint32_t code = button == 3 ? BTN_RIGHT : button == 2 ? BTN_MIDDLE : BTN_LEFT;
            if (helper.pointer)
                zwlr_virtual_pointer_v1_button(helper.pointer, now, code,
                                               pressed ? WL_POINTER_BUTTON_STATE_PRESSED
                                                       : WL_POINTER_BUTTON_STATE_RELEASED);
            else
                org_kde_kwin_fake_input_button(helper.fake_input, code, pressed ? 1 : 0);
        } else if (int steps; std::sscanf(line.c_str(), "scroll %d", &steps) == 1 && helper.pointer) {
            zwlr_virtual_pointer_v1_axis_source(helper.pointer, WL_POINTER_AXIS_SOURCE_WHEEL);
            zwlr_virtual_pointer_v1_axis_discrete(helper.pointer, now, WL_POINTER_AXIS_VERTICAL_SCROLL,
                                                  wl_fixed_from_int(15 * steps), steps);
        } else if (std::sscanf(line.c_str(), "key %u", &button) == 1 && helper.fake_input) {
            org_kde_kwin_fake_input_keyboard_key(helper.fake_input, button, 1);
            org_kde_kwin_fake_input_keyboard_key(helper.fake_input, button, 0);
        } else {
            fail(("unknown command " + line).c_str());
        }
        if (helper.pointer)
            zwlr_virtual_pointer_v1_frame(helper.pointer);
    }
    wl_display_flush(display);
    return true;
}

// Dispatches the compositor's events and carries out the commands on
// standard input, until the compositor goes.
void serve(wl_display* display)
{
    bool commands = true;
    for (;;) {
        wl_display_flush(display);
        pollfd both[] = {{wl_display_get_fd(display), POLLIN, 0}, {commands ? 0 : -1, POLLIN, 0}};
        if (poll(both, 2, -1) < 0 && errno != EINTR)
            fail("poll");
        if (both[0].revents && wl_display_dispatch(display) < 0)
            return;
        if (both[1].revents)
            commands = obey(display, STDIN_FILENO);
    }
}

}  // namespace

int main(int argc, char* argv[])
{
    bool window_only = false, keyboard = false, globals_only = false;
    for (int at = 1; at < argc; ++at) {
        const std::string option = argv[at];
        if (option == "--window")
            window_only = true;
        else if (option == "--globals")
            globals_only = true;
        else if (option == "--watch-keyboard")
            keyboard = true;
        else if (const char* equals = option == "--scale" && at + 1 < argc ? std::strchr(argv[at + 1], '=') : nullptr) {
            helper.fractional_scales[std::string(argv[at + 1], static_cast<std::size_t>(equals - argv[at + 1]))] = std::atoi(equals + 1);
            ++at;
        } else
            fail(("unknown option " + option).c_str());
    }
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        fail("cannot connect to the compositor");
    wl_registry_add_listener(wl_display_get_registry(display), &registry_listener, nullptr);
    wl_display_roundtrip(display);
    if (globals_only) {
        for (const std::string& global : helper.globals)
            say_line(global);
        return 0;
    }
    if (window_only) {
        open_window();
        serve(display);
        return 0;
    }
    if (!helper.compositor || !helper.shm || !helper.layer_shell || !helper.xdg_outputs || !helper.pointers)
        fail("the compositor lacks a protocol that the helper needs");
    if (keyboard)
        watch_keyboard();
    // The seat gets its pointer now, and keeps it while this runs; phoc
    // makes its seat only then.
    helper.pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(helper.pointers, helper.seat);
    wl_display_roundtrip(display);
    if (!helper.seat)
        fail("the compositor has no seat");
    helper.started = true;
    for (Output& output : helper.outputs)
        watch(output);
    serve(display);
    return 0;
}
