// The magnifier in an overlay session, drawn on pixla's overlay at the
// output's physical pixels. Compositors such as sway put the cursor and
// every overlay into captures, so the magnifier never reads the screen while
// it shows: it shows a whole capture of the output taken without anything of
// pixla's on it (no cursor, a clear overlay), made at each turn of the
// wheel and when the pointer comes to another output, and a click picks from
// that same capture, the pixel in its centre.
#include "overlay/listeners.hpp"
#include "overlay/state.hpp"

#include <err.h>

#include <algorithm>
#include <cstring>

namespace {

// The output of that registry name, still there; const where the session is.
template <typename AnySession>
auto* output_named(AnySession& session, std::uint32_t name)
{
    const auto found = std::find_if(session.outputs.begin(), session.outputs.end(),
                                    [&](const Output& output) { return output.name == name && !output.gone; });
    return found == session.outputs.end() ? nullptr : &*found;
}

// Whether Escape or button 3 waits among the presses.
bool end_asked(const Session& session)
{
    return std::any_of(session.presses.begin(), session.presses.end(),
                       [](const Press& press) { return press.action == Press::end; });
}

void on_release(void* data, wl_buffer*) { static_cast<Output::Canvas*>(data)->busy = false; }
constexpr wl_buffer_listener release_listener{.release = on_release};

// The scale the canvases are drawn at: the capture's own where a viewport
// can show a fractional one, else the whole scale above it.
int canvas_scale(const Session& session, const OutputCapture& shape)
{
    const int scale = scale_of(shape);
    return scale % 120 == 0 || session.viewporter ? scale : (scale / 120 + 1) * 120;
}

// A side of the overlay in physical pixels: as the compositor rounds it.
int physical(int logical, int scale120) { return (logical * scale120 + 60) / 120; }

// A canvas that the compositor does not read, made at the scale if need be;
// none while both are busy.
Output::Canvas* free_canvas(Session& session, Output& output, int scale120)
{
    if (output.canvas_scale120 != scale120) {
        for (Output::Canvas& canvas : output.canvases)
            canvas = {};
        output.shown_canvas = nullptr;
        output.canvas_scale120 = scale120;
    }
    for (Output::Canvas& canvas : output.canvases) {
        if (canvas.busy)
            continue;
        if (!canvas.buffer) {
            const int width = physical(output.width, scale120), height = physical(output.height, scale120);
            canvas.buffer =
                std::make_unique<ShmBuffer>(session.shm.get(), width, height, width * 4, WL_SHM_FORMAT_ARGB8888);
            if (!*canvas.buffer || !canvas.buffer->bytes())
                return nullptr;
            wl_buffer_add_listener(canvas.buffer->get(), &release_listener, &canvas);
        }
        return &canvas;
    }
    return nullptr;
}

void damage(wl_surface* surface, const std::optional<Rect>& rect)
{
    if (rect)
        wl_surface_damage_buffer(surface, rect->x, rect->y, rect->width, rect->height);
}

// The overlay transparent again, as pixla's overlays start.
void clear_overlay(Output& output)
{
    if (!output.shown_canvas)
        return;
    wl_surface* surface = output.surface.get();
    if (output.viewport)
        wp_viewport_set_destination(output.viewport.get(), -1, -1);
    wl_surface_set_buffer_scale(surface, 1);
    wl_surface_attach(surface, output.clear->get(), 0, 0);
    wl_surface_damage_buffer(surface, 0, 0, static_cast<int>(output.clear_width),
                             static_cast<int>(output.clear_height));
    wl_surface_commit(surface);
    output.shown_canvas = nullptr;
}

// Draws the magnifier around the pointer on the overlay of the output that
// the capture is of. Where the compositor still reads both canvases, the
// drawing waits for one to come free.
void draw(Session& session, Output& output)
{
    Session::Magnifier& magnifier = session.magnifier;
    const OutputCapture& shape = magnifier.capture->shape;
    const int scale120 = canvas_scale(session, shape);
    const auto extent = shown_pixels(shape);
    const auto under = shown_pixel_under(shape, session.pointer_x, session.pointer_y);
    Output::Canvas* canvas = free_canvas(session, output, scale120);
    if (!extent || !under || !canvas)
        return;
    magnifier.moved = false;

    // The source: the physical pixels around the one under the pointer.
    const Zoom step = zoom_steps[magnifier.level - 1];
    const Zoom zoom{std::max(1, physical(step.factor, scale120)), step.side};
    std::vector<std::optional<Color>> source(static_cast<std::size_t>(zoom.side) * zoom.side);
    for (int row = 0; row < zoom.side; ++row)
        for (int column = 0; column < zoom.side; ++column) {
            const ShownPixel pixel{under->x + column - zoom.side / 2, under->y + row - zoom.side / 2};
            if (pixel.x >= 0 && pixel.y >= 0 && pixel.x < extent->x && pixel.y < extent->y)
                source[row * zoom.side + column] = magnifier.capture->color_at(buffer_pixel(shape, pixel));
        }
    const auto image = magnifier_image(source, zoom);

    // Onto the canvas, with the hot spot on the pointer's physical pixel (a
    // canvas at a whole scale above a fractional one counts more of them).
    ShmBuffer& buffer = *canvas->buffer;
    const int width = physical(output.width, scale120), height = physical(output.height, scale120);
    auto* pixels = reinterpret_cast<std::uint32_t*>(buffer.bytes());
    if (canvas->drawn)
        for (int row = canvas->drawn->y; row < canvas->drawn->y + canvas->drawn->height; ++row)
            std::fill_n(pixels + row * width + canvas->drawn->x, canvas->drawn->width, 0u);
    const int left = under->x * scale120 / scale_of(shape) - hot_spot(zoom);
    const int top = under->y * scale120 / scale_of(shape) - hot_spot(zoom);
    const int x0 = std::max(left, 0), y0 = std::max(top, 0);
    const int x1 = std::min(left + zoom.size(), width), y1 = std::min(top + zoom.size(), height);
    for (int row = y0; row < y1; ++row)
        std::memcpy(pixels + row * width + x0, image.data() + (row - top) * zoom.size() + (x0 - left),
                    static_cast<std::size_t>(x1 - x0) * sizeof(std::uint32_t));
    const std::optional<Rect> old_here = canvas->drawn;
    canvas->drawn = x1 > x0 && y1 > y0 ? std::optional<Rect>{{x0, y0, x1 - x0, y1 - y0}} : std::nullopt;

    wl_surface* surface = output.surface.get();
    if (scale120 % 120 == 0) {
        if (output.viewport)
            wp_viewport_set_destination(output.viewport.get(), -1, -1);
        wl_surface_set_buffer_scale(surface, scale120 / 120);
    } else {
        if (!output.viewport)
            output.viewport.reset(wp_viewporter_get_viewport(session.viewporter.get(), surface));
        wp_viewport_set_destination(output.viewport.get(), output.width, output.height);
        wl_surface_set_buffer_scale(surface, 1);
    }
    wl_surface_attach(surface, buffer.get(), 0, 0);
    // What changed since what the overlay showed: everything, coming from
    // the clear overlay; else the magnifier there and here.
    if (!output.shown_canvas) {
        wl_surface_damage_buffer(surface, 0, 0, width, height);
    } else {
        damage(surface, output.shown_canvas->drawn);
        damage(surface, old_here);
        damage(surface, canvas->drawn);
    }
    wl_surface_commit(surface);
    canvas->busy = true;
    output.shown_canvas = canvas;
}

// Takes the magnifier off the overlay, and its capture with it.
void put_away(Session& session)
{
    if (Output* shown = output_named(session, session.magnifier.output))
        clear_overlay(*shown);
    session.magnifier.capture.reset();
}

// Captures the output under the pointer with nothing of pixla's on it, and
// draws the magnifier from it. Back to the crosshair where it cannot.
void capture_and_draw(Session& session)
{
    Session::Magnifier& magnifier = session.magnifier;
    magnifier.output_changed = false;
    put_away(session);
    Output* output = session.pointer_output ? output_named(session, session.pointer_output->name) : nullptr;
    if (!output || !session.pointer)
        return;
    wl_pointer_set_cursor(session.pointer.get(), session.pointer_serial, nullptr, 0, 0);
    CapturedImage captured = capture_output_image(session.display, session.shm.get(), session.captures,
                                                  {output->output.get(), output->transform, output->width,
                                                   output->height, known_scale120(*output), 0, output->capture},
                                                  [&] { return end_asked(session); });
    if (captured.outcome != CaptureOutcome::read) {
        if (captured.outcome == CaptureOutcome::failed || captured.outcome == CaptureOutcome::unanswered)
            warnx("can't show the magnifier: %s",
                  captured.outcome == CaptureOutcome::failed ? captured.why.c_str()
                                                            : "the compositor did not answer a screen capture");
        // A broken connection shows at the next dispatch.
        magnifier.level = 0;
        show_crosshair(session, *output, session.pointer_serial);
        return;
    }
    magnifier.output = output->name;
    magnifier.capture = captured.image;
    draw(session, *output);
}

}  // namespace

void scroll_magnifier(Session& session, int steps)
{
    Session::Magnifier& magnifier = session.magnifier;
    const int level = zoom_level_after(magnifier.level, steps);
    if (level == magnifier.level)
        return;
    magnifier.level = level;
    if (level == 0) {
        put_away(session);
        if (session.pointer && session.pointer_output)
            show_crosshair(session, *session.pointer_output, session.pointer_serial);
    } else {
        capture_and_draw(session);
    }
}

void update_magnifier(Session& session)
{
    Session::Magnifier& magnifier = session.magnifier;
    if (magnifier.level == 0)
        return;
    Output* captured = output_named(session, magnifier.output);
    if (magnifier.output_changed || !captured || captured != session.pointer_output || !magnifier.capture)
        capture_and_draw(session);
    else if (magnifier.moved)
        draw(session, *captured);
}

std::optional<Color> magnified_color(const Session& session, const Press& press)
{
    const Session::Magnifier& magnifier = session.magnifier;
    // The capture's bytes are in its output's buffer, gone with the output.
    if (magnifier.level == 0 || !magnifier.capture || press.output != magnifier.output ||
        !output_named(session, magnifier.output))
        return std::nullopt;
    const auto pixel = pixel_under(magnifier.capture->shape, press.x, press.y);
    return pixel ? magnifier.capture->color_at(*pixel) : std::nullopt;
}
