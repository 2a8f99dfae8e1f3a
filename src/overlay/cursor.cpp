// The crosshair as the pointer's cursor, drawn at the scale of the output
// the pointer is on: at a whole scale through the buffer's scale, at a
// fractional one through a viewport where the compositor has both the
// fractional scale and viewports. Each scale's image is drawn once.
#include "overlay/crosshair.hpp"
#include "overlay/state.hpp"

#include <cmath>
#include <cstring>

namespace {

// The scale to draw at, in 120ths, and whether a viewport shows it.
struct CursorScale {
    int scale120;
    bool viewport;
};

CursorScale cursor_scale(const Session& session, const Output& output)
{
    const int scale120 = scale120_of(output);
    if (scale120 > 0 && scale120 % 120 != 0 && session.globals.viewporter)
        return {scale120, true};
    const int whole = scale120 > 0 ? (scale120 + 119) / 120 : output.integer_scale;
    return {std::max(whole, 1) * 120, false};
}

// The crosshair's buffer at the scale, drawn on first use; empty where no
// memory could be had.
const ShmBuffer& crosshair_at(Session& session, int scale120)
{
    std::unique_ptr<ShmBuffer>& buffer = session.cursor.crosshairs[scale120];
    if (!buffer) {
        const int pixels = crosshair_pixels(scale120);
        buffer =
            std::make_unique<ShmBuffer>(session.globals.shm.get(), pixels, pixels, pixels * 4, WL_SHM_FORMAT_ARGB8888);
        if (unsigned char* bytes = buffer->bytes()) {
            const auto image = crosshair_image(pixels);
            std::memcpy(bytes, image.data(), image.size() * sizeof image[0]);
        }
    }
    return *buffer;
}

}  // namespace

void show_crosshair(Session& session, const Output& output)
{
    if (!session.input.pointer)
        return;
    Cursor& cursor = session.cursor;
    const CursorScale scale = cursor_scale(session, output);
    if (scale.scale120 != cursor.scale120) {
        const ShmBuffer& image = crosshair_at(session, scale.scale120);
        wl_surface* surface = cursor.surface.get();
        if (scale.viewport && !cursor.viewport)
            cursor.viewport.reset(wp_viewporter_get_viewport(session.globals.viewporter.get(), surface));
        if (cursor.viewport)
            wp_viewport_set_destination(cursor.viewport.get(), scale.viewport ? crosshair_size : -1,
                                        scale.viewport ? crosshair_size : -1);
        wl_surface_set_buffer_scale(surface, scale.viewport ? 1 : scale.scale120 / 120);
        wl_surface_attach(surface, image.get(), 0, 0);  // none, and so no cursor, without memory
        const int pixels = crosshair_pixels(scale.scale120);
        wl_surface_damage_buffer(surface, 0, 0, pixels, pixels);
        wl_surface_commit(surface);
        cursor.scale120 = scale.scale120;
    }
    // Its hot spot on the point, where the arrows moved it from the pointer.
    const Input& input = session.input;
    const auto hot_spot = [](double offset) { return crosshair_hotspot - static_cast<int>(std::floor(offset + 0.5)); };
    wl_pointer_set_cursor(input.pointer.get(), input.pointer_serial, cursor.surface.get(), hot_spot(input.point_dx),
                          hot_spot(input.point_dy));
}
