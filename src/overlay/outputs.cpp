// The outputs of the layout, as the compositor describes them, each with
// pixla's overlay once pixla covers them.
#include "overlay/bounds.hpp"
#include "overlay/listeners.hpp"
#include "overlay/state.hpp"

namespace {

Output& output_of(void* data) { return *static_cast<Output*>(data); }

// Numbers that make no sense are ignored: the last ones that did stay.
void on_geometry(void* data, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                 const char*, const char*, std::int32_t transform)
{
    if (transform >= WL_OUTPUT_TRANSFORM_NORMAL && transform <= WL_OUTPUT_TRANSFORM_FLIPPED_270)
        output_of(data).transform = transform;
}

void on_scale(void* data, wl_output*, std::int32_t scale)
{
    if (sane_scale120(120LL * scale))
        output_of(data).integer_scale = scale;
}

constexpr wl_output_listener output_listener{.geometry = on_geometry, .mode = ignore, .done = ignore, .scale = on_scale};

void on_logical_position(void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y)
{
    if (!sane_position(x) || !sane_position(y))
        return;
    output_of(data).x = x;
    output_of(data).y = y;
}
void on_logical_size(void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height)
{
    if (!sane_side(width) || !sane_side(height))
        return;
    output_of(data).width = width;
    output_of(data).height = height;
}

constexpr zxdg_output_v1_listener xdg_output_listener{
    .logical_position = on_logical_position, .logical_size = on_logical_size, .done = ignore, .name = ignore,
    .description = ignore
};

}  // namespace

void add_output(Session& session, wl_registry* registry, std::uint32_t name, std::uint32_t version)
{
    Output& output = session.outputs.emplace_back();
    output.name = name;
    output.output.reset(bind<wl_output>(registry, name, wl_output_interface, version, 3));
    wl_output_add_listener(output.output.get(), &output_listener, &output);
    if (session.covering)
        cover(session, output);
}

void cover(Session& session, Output& output)
{
    output.xdg_output.reset(
        zxdg_output_manager_v1_get_xdg_output(session.globals.xdg_outputs.get(), output.output.get()));
    zxdg_output_v1_add_listener(output.xdg_output.get(), &xdg_output_listener, &output);
    // The compositor took the overlay away; pixla goes on with the others.
    output.overlay = std::make_unique<Overlay>(
        session.globals.for_overlays(), output.output.get(),
        [&output] { return std::array<int, 2>{output.width, output.height}; }, [&output] { output.gone = true; });
}

void forget_output(Session& session, std::uint32_t name)
{
    for (Output& output : session.outputs)
        if (output.name == name)
            output.gone = true;
}

void drop_gone_outputs(Session& session)
{
    session.outputs.remove_if([](const Output& output) { return output.gone; });
}
