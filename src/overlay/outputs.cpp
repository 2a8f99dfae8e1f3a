// The outputs of the layout, as the compositor describes them, and pixla's
// transparent overlay on each.
#include "overlay/listeners.hpp"
#include "overlay/state.hpp"

namespace {

Output& output_of(void* data) { return *static_cast<Output*>(data); }

void on_geometry(void* data, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                 const char*, const char*, std::int32_t transform)
{
    output_of(data).transform = transform;
}

void on_scale(void* data, wl_output*, std::int32_t scale) { output_of(data).integer_scale = scale; }

constexpr wl_output_listener output_listener{.geometry = on_geometry, .mode = ignore, .done = ignore, .scale = on_scale};

void on_logical_position(void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y)
{
    output_of(data).x = x;
    output_of(data).y = y;
}
void on_logical_size(void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height)
{
    output_of(data).width = width;
    output_of(data).height = height;
}

constexpr zxdg_output_v1_listener xdg_output_listener{
    .logical_position = on_logical_position, .logical_size = on_logical_size, .done = ignore, .name = ignore,
    .description = ignore
};

void on_configure(void* data, zwlr_layer_surface_v1* overlay, std::uint32_t serial, std::uint32_t width,
                  std::uint32_t height)
{
    Output& output = output_of(data);
    zwlr_layer_surface_v1_ack_configure(overlay, serial);
    // 0 leaves the size to pixla: the whole output.
    width = std::max(width > 0 ? width : static_cast<std::uint32_t>(output.width), 1u);
    height = std::max(height > 0 ? height : static_cast<std::uint32_t>(output.height), 1u);
    if (!output.clear || output.clear_width != width || output.clear_height != height) {
        const int w = static_cast<int>(width), h = static_cast<int>(height);
        output.clear = std::make_unique<ShmBuffer>(output.session->shm.get(), w, h, w * 4, WL_SHM_FORMAT_ARGB8888);
        output.clear_width = width;
        output.clear_height = height;
        wl_surface_attach(output.surface.get(), output.clear->get(), 0, 0);
        wl_surface_damage_buffer(output.surface.get(), 0, 0, w, h);
        output.session->shown = true;
    }
    wl_surface_commit(output.surface.get());
}

void forget(Output& output)
{
    output.gone = true;
    if (output.session->pointer_output == &output)
        output.session->pointer_output = nullptr;
}

// The compositor took the overlay away; pixla goes on with the others.
void on_closed(void* data, zwlr_layer_surface_v1*) { forget(output_of(data)); }

constexpr zwlr_layer_surface_v1_listener overlay_listener{.configure = on_configure, .closed = on_closed};

void on_preferred_scale(void* data, wp_fractional_scale_v1*, std::uint32_t scale)
{
    output_of(data).scale120 = static_cast<int>(scale);
}

constexpr wp_fractional_scale_v1_listener fractional_scale_listener{.preferred_scale = on_preferred_scale};

}  // namespace

void add_output(Session& session, wl_registry* registry, std::uint32_t name, std::uint32_t version)
{
    Output& output = session.outputs.emplace_back();
    output.session = &session;
    output.name = name;
    output.output.reset(bind<wl_output>(registry, name, wl_output_interface, version, 3));
    wl_output_add_listener(output.output.get(), &output_listener, &output);
    if (session.covering)
        cover(session, output);
}

void cover(Session& session, Output& output)
{
    output.xdg_output.reset(zxdg_output_manager_v1_get_xdg_output(session.xdg_outputs.get(), output.output.get()));
    zxdg_output_v1_add_listener(output.xdg_output.get(), &xdg_output_listener, &output);
    output.surface.reset(wl_compositor_create_surface(session.compositor.get()));
    output.overlay.reset(zwlr_layer_shell_v1_get_layer_surface(session.layer_shell.get(), output.surface.get(),
                                                               output.output.get(),
                                                               ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "pixla"));
    zwlr_layer_surface_v1_set_anchor(output.overlay.get(),
                                     ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                         ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    zwlr_layer_surface_v1_set_exclusive_zone(output.overlay.get(), -1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(output.overlay.get(), 1);
    zwlr_layer_surface_v1_add_listener(output.overlay.get(), &overlay_listener, &output);
    if (session.fractional_scales) {
        output.fractional_scale.reset(
            wp_fractional_scale_manager_v1_get_fractional_scale(session.fractional_scales.get(), output.surface.get()));
        wp_fractional_scale_v1_add_listener(output.fractional_scale.get(), &fractional_scale_listener, &output);
    }
    wl_surface_commit(output.surface.get());
}

void forget_output(Session& session, std::uint32_t name)
{
    for (Output& output : session.outputs)
        if (output.name == name)
            forget(output);
}

void drop_gone_outputs(Session& session)
{
    session.outputs.remove_if([](const Output& output) { return output.gone; });
}
