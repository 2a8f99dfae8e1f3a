// Reading the pixels of an output: the one seam between the overlay session
// and the capture protocols. The session asks for the pixel under a point,
// or for a whole output; ext-image-copy-capture (ext_capture.cpp) or
// wlr-screencopy (screencopy.cpp) answers, as the compositor offers them,
// into a buffer of ours.
#pragma once

#include "core/color.hpp"
#include "overlay/buffer.hpp"
#include "overlay/capture_frame.hpp"
#include "overlay/captured_pixel.hpp"

#include <wayland-client.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

struct zwlr_screencopy_manager_v1;
struct ext_image_copy_capture_manager_v1;
struct ext_output_image_capture_source_manager_v1;

// Whether this pixla was built with ext-image-copy-capture: only where the
// system's wayland-protocols has it (1.37 and later).
bool built_with_ext_capture();

// The compositor's capture protocols, as the registry offers them.
class CaptureGlobals {
public:
    CaptureGlobals() = default;
    ~CaptureGlobals();
    CaptureGlobals(const CaptureGlobals&) = delete;
    CaptureGlobals& operator=(const CaptureGlobals&) = delete;

    // Binds the global where it is a capture protocol's; false for any other.
    bool bind(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version);
    // Why the compositor offers no capture that pixla can use, in words a
    // user can act on; empty where it offers one.
    std::string missing() const;

    enum class Protocol { none, ext, screencopy };
    // The protocol that captures, where the compositor offers both too.
    Protocol protocol() const;

    zwlr_screencopy_manager_v1* screencopy() const { return screencopy_; }
    ext_image_copy_capture_manager_v1* ext_capture() const { return ext_capture_; }
    ext_output_image_capture_source_manager_v1* ext_sources() const { return ext_sources_; }

private:
    zwlr_screencopy_manager_v1* screencopy_ = nullptr;
    ext_image_copy_capture_manager_v1* ext_capture_ = nullptr;
    ext_output_image_capture_source_manager_v1* ext_sources_ = nullptr;
    bool ext_offered_ = false;  // even where this pixla is built without it
};

// How long a capture may take: a slow frame or two, and still short for a
// person waiting on a click.
inline constexpr int capture_timeout_ms = 1000;

// What the capture needs to know of the output besides the wl_output.
struct CapturedOutput {
    wl_output* output;
    int transform;
    int logical_width;
    int logical_height;
    int scale120;  // the compositor's scale in 120ths, or 0 where it did not say
    // Whether a region of the output may be captured: at what scale (as
    // scale120, or as an earlier whole capture showed it), or 0 for none.
    int region_scale120;
    // The buffer that the last capture of this output went into, which the
    // next one of the same shape uses again.
    std::unique_ptr<ShmBuffer>& buffer;
};

struct CapturedPixel {
    CaptureOutcome outcome;
    Color color{};    // when read
    std::string why;  // when failed
    // Of a whole output's capture: the scale it showed, in 120ths.
    int scale120 = 0;
    // A region came back in another shape than its scale gives: the
    // compositor places regions otherwise, and the whole output was read.
    bool region_misplaced = false;
};

// The color of the physical pixel under the point (x, y) of the output, in
// logical pixels from its top left corner. A small region around the point
// is captured where the protocol and the request allow it (region_around),
// else the whole output. The capture's events come on a queue of their own;
// while it waits for them, for capture_timeout_ms at most, the input's are
// dispatched too. Escape or button 3 meanwhile do not cut the wait short:
// the click came first, and its color is printed first, as on X. A failure
// of the connection is `broken`, and wl_display_get_error tells it.
CapturedPixel capture_pixel(wl_display* display, wl_shm* shm, const CaptureGlobals& globals,
                            const CapturedOutput& output, double x, double y);

// A capture as it came: its shape, and its bytes in the output's buffer.
struct CaptureImage {
    OutputCapture shape{};
    std::uint32_t format = 0;
    int stride = 0;
    const unsigned char* bytes = nullptr;
    // The color of a pixel of the buffer.
    std::optional<Color> color_at(BufferPixel pixel) const;
};

struct CapturedImage {
    CaptureOutcome outcome;
    std::string why;  // when failed
    // A region came back in another shape than its scale gives: nothing read.
    bool region_misplaced = false;
    CaptureImage image;  // when read
};

// A capture of the whole output, kept in its buffer until the next capture
// of the output: what the magnifier shows, and picks from, while it shows.
// Escape or button 3 end its wait at once, when `interrupted()` says so:
// nothing is lost, as nothing was picked.
CapturedImage capture_output_image(wl_display* display, wl_shm* shm, const CaptureGlobals& globals,
                                   const CapturedOutput& output, const std::function<bool()>& interrupted);
