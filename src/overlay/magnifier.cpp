// The magnifier in an overlay session, drawn on pixla's overlay at the
// output's physical pixels. Compositors such as sway put the cursor and
// every overlay into captures, so the magnifier never reads the screen while
// it shows: it shows a whole capture of the output taken without anything of
// pixla's on it (no cursor, a clear overlay), made at each turn of the wheel
// and when the pointer comes to another output; and a click picks from that
// same capture, the pixel in its centre. When the output's size or scale
// changes, the crosshair comes back: every client paints anew then, and a
// capture made at once would show their old paintings stretched.
#include "overlay/bounds.hpp"
#include "overlay/state.hpp"

#include <err.h>

#include <algorithm>

namespace {

// Whether Escape or button 3 waits among the presses.
bool end_asked(const Session& session)
{
    return std::any_of(session.input.presses.begin(), session.input.presses.end(),
                       [](const Press& press) { return press.action == Press::end; });
}

// The scale the magnifier is drawn at: the capture's own where a viewport
// can show a fractional one, else the whole scale above it. 0 where the
// capture has no scale that makes sense.
int drawing_scale(const Session& session, const OutputCapture& shape)
{
    const int scale = scale_of(shape);
    if (!sane_scale120(scale))
        return 0;
    return scale % 120 == 0 || session.globals.viewporter ? scale : (scale / 120 + 1) * 120;
}

// Back to the crosshair, where the magnifier cannot show.
void give_up(Session& session, Output& output, const char* why)
{
    warnx("can't show the magnifier: %s", why);
    session.magnifier = {};
    output.overlay->show_clear();
    show_crosshair(session, output);
}

// Draws the magnifier around the point on the overlay of the output that
// the capture is of. Where the compositor still reads both canvases, the
// drawing waits for one to come free.
void draw(Session& session, Output& output)
{
    Magnifier& magnifier = session.magnifier;
    const Input& input = session.input;
    const OutputCapture& shape = magnifier.capture->shape;
    const int scale120 = drawing_scale(session, shape);
    const auto extent = shown_pixels(shape);
    const auto under = shown_pixel_under(shape, point_x(input), point_y(input));
    if (!extent || !under || scale120 == 0)
        return give_up(session, output, "the capture does not have the output's shape");

    // The source: the physical pixels around the one under the point.
    const Zoom step = zoom_steps[magnifier.level - 1];
    const Zoom zoom{std::max(1, physical_pixels(step.factor, scale120)), step.side};
    std::vector<std::optional<Color>> source(static_cast<std::size_t>(zoom.side) * zoom.side);
    for (int row = 0; row < zoom.side; ++row)
        for (int column = 0; column < zoom.side; ++column) {
            const ShownPixel pixel{under->x + column - zoom.side / 2, under->y + row - zoom.side / 2};
            if (pixel.x >= 0 && pixel.y >= 0 && pixel.x < extent->x && pixel.y < extent->y)
                source[row * zoom.side + column] = magnifier.capture->color_at(buffer_pixel(shape, pixel));
        }
    const auto image = magnifier_image(source, zoom);

    // The hot spot on the point's physical pixel (a drawing at a whole
    // scale above a fractional one counts more of them).
    const long long capture_scale = scale_of(shape);
    const int left = static_cast<int>(under->x * scale120 / capture_scale) - hot_spot(zoom);
    const int top = static_cast<int>(under->y * scale120 / capture_scale) - hot_spot(zoom);
    switch (output.overlay->show({image.data(), zoom.size(), left, top}, scale120)) {
    case Overlay::Shown::shown: magnifier.drawn_at = {point_x(input), point_y(input)}; break;
    case Overlay::Shown::busy: break;
    case Overlay::Shown::no_canvas: give_up(session, output, "no memory for its drawing"); break;
    }
}

// Takes the magnifier off the overlay, and its capture with it.
void put_away(Session& session)
{
    if (Output* shown = output_named(session, session.magnifier.output); shown && shown->overlay)
        shown->overlay->show_clear();
    session.magnifier.capture.reset();
    session.magnifier.drawn_at.reset();
}

// Captures the output under the pointer with nothing of pixla's on it, and
// draws the magnifier from it. Back to the crosshair where it cannot.
void capture_and_draw(Session& session)
{
    Magnifier& magnifier = session.magnifier;
    put_away(session);
    Output* output = output_named(session, session.input.pointer_output);
    if (!output || !output->overlay || !session.input.pointer)
        return;
    wl_pointer_set_cursor(session.input.pointer.get(), session.input.pointer_serial, nullptr, 0, 0);
    const unsigned changes = output->overlay->changes();
    CapturedImage captured = capture_output_image(
        session.display, session.globals.shm.get(), session.globals.captures,
        {output->output.get(), output->transform, output->width, output->height, known_scale120(*output), 0,
         output->capture},
        [&] { return end_asked(session); });
    // Input was dispatched meanwhile: the pointer, or the output, may have gone.
    output = output_named(session, output->name);
    if (captured.outcome != CaptureOutcome::read) {
        const bool told = captured.outcome == CaptureOutcome::failed || captured.outcome == CaptureOutcome::unanswered;
        if (told && output)
            return give_up(session, *output,
                           captured.outcome == CaptureOutcome::failed
                               ? captured.why.c_str()
                               : "the compositor did not answer a screen capture");
        // A broken connection shows at the next dispatch; an end asked for
        // is acted on.
        magnifier = {};
        if (output)
            show_crosshair(session, *output);
        return;
    }
    if (!output)
        return;
    magnifier.output = output->name;
    magnifier.overlay_changes = changes;
    magnifier.capture = captured.image;
    draw(session, *output);
}

}  // namespace

void scroll_magnifier(Session& session, int steps)
{
    Magnifier& magnifier = session.magnifier;
    const int level = zoom_level_after(magnifier.level, steps);
    if (level == magnifier.level)
        return;
    magnifier.level = level;
    if (level > 0)
        return capture_and_draw(session);
    put_away(session);
    if (const Output* output = output_named(session, session.input.pointer_output))
        show_crosshair(session, *output);
}

void update_magnifier(Session& session)
{
    Magnifier& magnifier = session.magnifier;
    if (magnifier.level == 0)
        return;
    Output* captured = output_named(session, magnifier.output);
    if (captured && captured->overlay->changes() != magnifier.overlay_changes) {
        put_away(session);
        magnifier.level = 0;
        if (const Output* under = output_named(session, session.input.pointer_output))
            show_crosshair(session, *under);
        return;
    }
    if (!magnifier.capture || !captured || captured->name != session.input.pointer_output)
        return capture_and_draw(session);
    const std::array<double, 2> point{point_x(session.input), point_y(session.input)};
    if (magnifier.drawn_at != point)
        draw(session, *captured);
}

std::optional<Color> magnified_color(const Session& session, const Press& press)
{
    const Magnifier& magnifier = session.magnifier;
    // The capture's bytes are in its output's buffer, gone with the output;
    // one of another shape than the output's now is not what shows.
    const Output* captured = output_named(session, magnifier.output);
    if (magnifier.level == 0 || !magnifier.capture || press.output != magnifier.output || !captured ||
        captured->overlay->changes() != magnifier.overlay_changes)
        return std::nullopt;
    const auto pixel = pixel_under(magnifier.capture->shape, press.x, press.y);
    return pixel ? magnifier.capture->color_at(*pixel) : std::nullopt;
}
