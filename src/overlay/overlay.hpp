// pixla's overlay on one output: a layer surface above everything, anchored
// to every edge, that takes the pointer and the keyboard; clear, or showing
// the magnifier's image. It alone owns its surface and what the surface
// shows: the clear buffer, the canvases the magnifier is drawn on, the
// buffer scale and the viewport. Every configure, scale change and drawing
// goes through it, so that what is attached always has the size and scale
// that the surface has then.
#pragma once

#include "overlay/buffer.hpp"
#include "overlay/owned.hpp"

#include <wayland-client.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>

// What of the compositor's globals an overlay is made with; the last two
// may be missing.
struct OverlayGlobals {
    wl_compositor* compositor;
    wl_shm* shm;
    zwlr_layer_shell_v1* layer_shell;
    wp_fractional_scale_manager_v1* fractional_scales;
    wp_viewporter* viewporter;
};

// A rectangle of a canvas's pixels.
struct PixelRect {
    int x;
    int y;
    int width;
    int height;
};

// A square image of `size` pixels a side, row by row, premultiplied ARGB,
// and where its top left corner goes on a canvas, in the canvas's pixels.
struct Drawing {
    const std::uint32_t* image;
    int size;
    int left;
    int top;
};

class Overlay {
public:
    // Puts the overlay on the output; `logical_size` gives the output's size
    // where the compositor leaves the overlay's to pixla (a configure of 0),
    // and `closed` is called when the compositor takes the overlay away.
    Overlay(const OverlayGlobals& globals, wl_output* output, std::function<std::array<int, 2>()> logical_size,
            std::function<void()> closed);
    ~Overlay();
    Overlay(const Overlay&) = delete;
    Overlay& operator=(const Overlay&) = delete;

    wl_surface* surface() const { return surface_.get(); }
    // Whether the compositor has configured it and it shows.
    bool mapped() const { return clear_ != nullptr; }
    // Its size in logical pixels, as last configured.
    int width() const { return width_; }
    int height() const { return height_; }
    // The compositor's scale for it, in 120ths (wp_fractional_scale_v1), or
    // 0 where it has not said one that makes sense.
    int preferred_scale120() const { return preferred_scale120_; }
    // How many times its size or scale has changed since it showed: what it
    // showed then has gone, and a capture of its output may be of another
    // shape now.
    unsigned changes() const { return changes_; }

    // Transparent again, as it starts.
    void show_clear();

    enum class Shown { shown, busy, no_canvas };
    // Shows the drawing on a canvas of the overlay's size at the scale (in
    // 120ths: a whole one through the buffer scale, a fractional one through
    // a viewport, which the compositor must then have), the rest clear.
    // `busy` while the compositor still reads both canvases; `no_canvas`
    // where none could be made, and then the overlay is clear.
    Shown show(const Drawing& drawing, int scale120);

private:
    // A buffer of the magnifier's, taken in turn while the compositor still
    // reads the other, for the size and scale it was made at.
    struct Canvas {
        std::unique_ptr<ShmBuffer> buffer;
        bool busy = false;               // until the compositor releases it
        std::optional<PixelRect> drawn;  // where the drawing is on it
        int width = 0;                   // in pixels
        int height = 0;
        int scale120 = 0;
    };
    Canvas* free_canvas(int width, int height, int scale120);
    void set_scale(int scale120);

    static void on_configure(void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial, std::uint32_t width,
                             std::uint32_t height);
    static void on_closed(void* data, zwlr_layer_surface_v1* layer);
    static void on_preferred_scale(void* data, wp_fractional_scale_v1* scale, std::uint32_t scale120);
    static void on_release(void* data, wl_buffer* buffer);

    OverlayGlobals globals_;
    std::function<std::array<int, 2>()> logical_size_;
    std::function<void()> closed_;
    Owned<wl_surface> surface_;
    Owned<zwlr_layer_surface_v1> layer_;
    Owned<wp_fractional_scale_v1> fractional_scale_;
    Owned<wp_viewport> viewport_;  // made the first time a fractional scale is shown
    std::unique_ptr<ShmBuffer> clear_;
    int width_ = 0;
    int height_ = 0;
    int preferred_scale120_ = 0;
    unsigned changes_ = 0;
    std::array<Canvas, 2> canvases_;
    Canvas* shown_ = nullptr;  // the canvas the surface shows, if any
};
