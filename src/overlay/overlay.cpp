#include "overlay/overlay.hpp"

#include "overlay/bounds.hpp"
#include "overlay/listeners.hpp"

#include <algorithm>
#include <cstring>

Overlay::Overlay(const OverlayGlobals& globals, wl_output* output, std::function<std::array<int, 2>()> logical_size,
                 std::function<void()> closed)
    : globals_{globals}, logical_size_{std::move(logical_size)}, closed_{std::move(closed)},
      surface_{wl_compositor_create_surface(globals.compositor)}
{
    static constexpr zwlr_layer_surface_v1_listener layer_listener{.configure = on_configure, .closed = on_closed};
    static constexpr wp_fractional_scale_v1_listener scale_listener{.preferred_scale = on_preferred_scale};
    layer_.reset(zwlr_layer_shell_v1_get_layer_surface(globals.layer_shell, surface_.get(), output,
                                                       ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "pixla"));
    zwlr_layer_surface_v1_set_anchor(layer_.get(),
                                     ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                         ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    zwlr_layer_surface_v1_set_exclusive_zone(layer_.get(), -1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(layer_.get(), 1);
    zwlr_layer_surface_v1_add_listener(layer_.get(), &layer_listener, this);
    if (globals.fractional_scales) {
        fractional_scale_.reset(
            wp_fractional_scale_manager_v1_get_fractional_scale(globals.fractional_scales, surface_.get()));
        wp_fractional_scale_v1_add_listener(fractional_scale_.get(), &scale_listener, this);
    }
    wl_surface_commit(surface_.get());
}

Overlay::~Overlay() = default;

void Overlay::on_configure(void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial, std::uint32_t width,
                           std::uint32_t height)
{
    Overlay& overlay = *static_cast<Overlay*>(data);
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    // 0, or a size that makes no sense, leaves it to pixla: the whole output.
    const auto [output_width, output_height] = overlay.logical_size_();
    const int w = sane_side(width) ? static_cast<int>(width) : std::max(output_width, 1);
    const int h = sane_side(height) ? static_cast<int>(height) : std::max(output_height, 1);
    if (overlay.clear_ && w == overlay.width_ && h == overlay.height_) {
        wl_surface_commit(overlay.surface_.get());
        return;
    }
    const bool resized = overlay.clear_ != nullptr;
    overlay.width_ = w;
    overlay.height_ = h;
    overlay.clear_ = std::make_unique<ShmBuffer>(overlay.globals_.shm, w, h, w * 4, WL_SHM_FORMAT_ARGB8888);
    overlay.show_clear();
    if (resized)
        ++overlay.changes_;
}

void Overlay::on_closed(void* data, zwlr_layer_surface_v1*) { static_cast<Overlay*>(data)->closed_(); }

void Overlay::on_preferred_scale(void* data, wp_fractional_scale_v1*, std::uint32_t scale120)
{
    Overlay& overlay = *static_cast<Overlay*>(data);
    if (!sane_scale120(scale120) || static_cast<int>(scale120) == overlay.preferred_scale120_)
        return;
    overlay.preferred_scale120_ = static_cast<int>(scale120);
    ++overlay.changes_;
}

void Overlay::on_release(void* data, wl_buffer*) { static_cast<Canvas*>(data)->busy = false; }

void Overlay::set_scale(int scale120)
{
    if (scale120 % 120 == 0) {
        if (viewport_)
            wp_viewport_set_destination(viewport_.get(), -1, -1);
        wl_surface_set_buffer_scale(surface_.get(), scale120 / 120);
        return;
    }
    if (!viewport_)
        viewport_.reset(wp_viewporter_get_viewport(globals_.viewporter, surface_.get()));
    wp_viewport_set_destination(viewport_.get(), width_, height_);
    wl_surface_set_buffer_scale(surface_.get(), 1);
}

void Overlay::show_clear()
{
    if (!clear_)
        return;
    set_scale(120);
    // No buffer, where the memory for it could not be had: nothing shows.
    wl_surface_attach(surface_.get(), clear_->get(), 0, 0);
    wl_surface_damage_buffer(surface_.get(), 0, 0, width_, height_);
    wl_surface_commit(surface_.get());
    shown_ = nullptr;
}

Overlay::Canvas* Overlay::free_canvas(int width, int height, int scale120)
{
    // Canvases of another size or scale go, the one shown too: what is
    // attached stays the compositor's until the next attach.
    for (Canvas& canvas : canvases_)
        if (canvas.buffer && (canvas.width != width || canvas.height != height || canvas.scale120 != scale120)) {
            if (shown_ == &canvas)
                shown_ = nullptr;
            canvas = {};
        }
    for (Canvas& canvas : canvases_) {
        if (canvas.busy)
            continue;
        if (!canvas.buffer) {
            static constexpr wl_buffer_listener release_listener{.release = on_release};
            auto buffer = std::make_unique<ShmBuffer>(globals_.shm, width, height, width * 4, WL_SHM_FORMAT_ARGB8888);
            if (!*buffer || !buffer->bytes())
                return nullptr;  // and the canvas stays empty: never handed out
            wl_buffer_add_listener(buffer->get(), &release_listener, &canvas);
            canvas = {std::move(buffer), false, std::nullopt, width, height, scale120};
        }
        return &canvas;
    }
    return nullptr;
}

namespace {

void damage(wl_surface* surface, const std::optional<PixelRect>& rect)
{
    if (rect)
        wl_surface_damage_buffer(surface, rect->x, rect->y, rect->width, rect->height);
}

}  // namespace

Overlay::Shown Overlay::show(const Drawing& drawing, int scale120)
{
    if (!clear_)
        return Shown::no_canvas;
    const int width = physical_pixels(width_, scale120), height = physical_pixels(height_, scale120);
    Canvas* canvas = free_canvas(width, height, scale120);
    if (!canvas) {
        if (std::all_of(canvases_.begin(), canvases_.end(), [](const Canvas& made) { return made.busy; }))
            return Shown::busy;
        show_clear();
        return Shown::no_canvas;
    }
    // Where the drawing was on this canvas is cleared, and it is copied to
    // where it is now, as much of it as the canvas holds.
    auto* pixels = reinterpret_cast<std::uint32_t*>(canvas->buffer->bytes());
    if (canvas->drawn)
        for (int row = canvas->drawn->y; row < canvas->drawn->y + canvas->drawn->height; ++row)
            std::fill_n(pixels + static_cast<std::size_t>(row) * width + canvas->drawn->x, canvas->drawn->width, 0u);
    const int x0 = std::max(drawing.left, 0), y0 = std::max(drawing.top, 0);
    const int x1 = std::min(drawing.left + drawing.size, width), y1 = std::min(drawing.top + drawing.size, height);
    for (int row = y0; row < y1; ++row)
        std::memcpy(pixels + static_cast<std::size_t>(row) * width + x0,
                    drawing.image + static_cast<std::size_t>(row - drawing.top) * drawing.size + (x0 - drawing.left),
                    static_cast<std::size_t>(x1 - x0) * sizeof(std::uint32_t));
    const std::optional<PixelRect> was_here = canvas->drawn;
    canvas->drawn = x1 > x0 && y1 > y0 ? std::optional<PixelRect>{{x0, y0, x1 - x0, y1 - y0}} : std::nullopt;

    wl_surface* surface = surface_.get();
    set_scale(scale120);
    wl_surface_attach(surface, canvas->buffer->get(), 0, 0);
    // What changed since what the overlay showed: everything, coming from
    // the clear overlay or another canvas's shape; else the drawing there
    // and here.
    if (!shown_) {
        wl_surface_damage_buffer(surface, 0, 0, width, height);
    } else {
        damage(surface, shown_->drawn);
        damage(surface, was_here);
        damage(surface, canvas->drawn);
    }
    wl_surface_commit(surface);
    canvas->busy = true;
    shown_ = canvas;
    return Shown::shown;
}
