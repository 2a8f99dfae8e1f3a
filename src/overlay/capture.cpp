#include "overlay/capture.hpp"

#include "overlay/screencopy.hpp"

#include "wlr-screencopy-unstable-v1-client-protocol.h"
#if PIXLA_EXT_CAPTURE
#include "ext-image-capture-source-v1-client-protocol.h"
#include "ext-image-copy-capture-v1-client-protocol.h"
#include "overlay/ext_capture.hpp"
#endif

#include <algorithm>
#include <chrono>
#include <string_view>

namespace {

constexpr char ext_capture_name[] = "ext_image_copy_capture_manager_v1";
constexpr char ext_sources_name[] = "ext_output_image_capture_source_manager_v1";

template <typename T>
T* bind_global(wl_registry* registry, std::uint32_t name, const wl_interface& interface, std::uint32_t offered,
               std::uint32_t wanted)
{
    return static_cast<T*>(wl_registry_bind(registry, name, &interface, std::min(offered, wanted)));
}

}  // namespace

bool built_with_ext_capture() { return PIXLA_EXT_CAPTURE; }

CaptureGlobals::~CaptureGlobals()
{
    if (screencopy_)
        zwlr_screencopy_manager_v1_destroy(screencopy_);
#if PIXLA_EXT_CAPTURE
    if (ext_capture_)
        ext_image_copy_capture_manager_v1_destroy(ext_capture_);
    if (ext_sources_)
        ext_output_image_capture_source_manager_v1_destroy(ext_sources_);
#endif
}

bool CaptureGlobals::bind(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version)
{
    const std::string_view kind = interface;
    if (kind == zwlr_screencopy_manager_v1_interface.name && !screencopy_) {
        screencopy_ = bind_global<zwlr_screencopy_manager_v1>(registry, name, zwlr_screencopy_manager_v1_interface,
                                                              version, 3);
        return true;
    }
    if (kind != ext_capture_name && kind != ext_sources_name)
        return false;
    ext_offered_ = true;
#if PIXLA_EXT_CAPTURE
    if (kind == ext_capture_name && !ext_capture_)
        ext_capture_ = bind_global<ext_image_copy_capture_manager_v1>(
            registry, name, ext_image_copy_capture_manager_v1_interface, version, 1);
    else if (kind == ext_sources_name && !ext_sources_)
        ext_sources_ = bind_global<ext_output_image_capture_source_manager_v1>(
            registry, name, ext_output_image_capture_source_manager_v1_interface, version, 1);
#endif
    return true;
}

std::string CaptureGlobals::missing() const
{
    if (protocol() != Protocol::none)
        return {};
    if (ext_offered_ && !built_with_ext_capture())
        return "only ext-image-copy-capture, which this pixla is built without (it needs wayland-protocols 1.37)";
    return "neither ext-image-copy-capture nor wlr-screencopy";
}

// wlr-screencopy where the compositor offers both: it captures a region of a
// few pixels around the point, where ext-image-copy-capture captures the
// whole output, which costs more the larger the output (docs/benchmarks.md).
CaptureGlobals::Protocol CaptureGlobals::protocol() const
{
    if (screencopy_)
        return Protocol::screencopy;
    if (ext_capture_ && ext_sources_)
        return Protocol::ext;
    return Protocol::none;
}

std::optional<Color> CaptureImage::color_at(BufferPixel pixel) const
{
    return decode_pixel(format, bytes + static_cast<std::size_t>(pixel.row) * stride +
                                    static_cast<std::size_t>(pixel.column) * bytes_per_pixel(format));
}

namespace {

// One capture of the region, or of the whole output where there is none,
// into the output's buffer, through the protocol that captures.
CapturedImage capture(wl_display* display, wl_shm* shm, const CaptureGlobals& globals, const CapturedOutput& output,
                      const std::optional<Region>& region, const std::function<bool()>& interrupted)
{
    CaptureQueue queue{display, std::chrono::steady_clock::now() + std::chrono::milliseconds{capture_timeout_ms},
                       interrupted};
    CaptureFrame frame;
#if PIXLA_EXT_CAPTURE
    if (globals.protocol() == CaptureGlobals::Protocol::ext)
        frame = capture_by_ext(queue, shm, globals.ext_capture(), globals.ext_sources(), output.output, output.buffer);
    else
#endif
        frame = capture_by_screencopy(queue, shm, globals.screencopy(), output.output, region,
                                      region ? region->size * output.region_scale120 / 120 : 0, output.buffer);
    if (frame.outcome != CaptureOutcome::read || frame.misshapen)
        return {.outcome = frame.outcome, .why = frame.why, .region_misplaced = frame.misshapen};
    // A region is a small output of its own, at the same scale and transform.
    const int transform = frame.transform.value_or(output.transform);
    const OutputCapture shape =
        region ? OutputCapture{frame.width, frame.height, frame.y_invert, transform, region->size, region->size,
                               output.region_scale120}
               : OutputCapture{frame.width, frame.height, frame.y_invert, transform, output.logical_width,
                               output.logical_height, output.scale120};
    return {.outcome = CaptureOutcome::read, .image = {shape, frame.format, frame.stride, frame.bytes}};
}

}  // namespace

CapturedPixel capture_pixel(wl_display* display, wl_shm* shm, const CaptureGlobals& globals,
                            const CapturedOutput& output, double x, double y)
{
    const auto region = globals.protocol() == CaptureGlobals::Protocol::screencopy
                            ? region_around(x, y, output.logical_width, output.logical_height, output.region_scale120)
                            : std::nullopt;
    CapturedImage captured = capture(display, shm, globals, output, region, {});
    // A region that came in another shape: the whole output instead.
    const bool misplaced = captured.region_misplaced;
    if (misplaced)
        captured = capture(display, shm, globals, output, std::nullopt, {});
    if (captured.outcome != CaptureOutcome::read)
        return {.outcome = captured.outcome, .why = captured.why, .region_misplaced = misplaced};
    const bool in_region = region && !misplaced;
    const auto pixel = in_region ? pixel_under(captured.image.shape, x - region->x, y - region->y)
                                 : pixel_under(captured.image.shape, x, y);
    const auto color = pixel ? captured.image.color_at(*pixel) : std::nullopt;
    if (!color)
        return {.outcome = CaptureOutcome::failed, .why = "the capture does not have the output's shape"};
    return {.outcome = CaptureOutcome::read,
            .color = *color,
            .scale120 = in_region ? 0 : scale_of(captured.image.shape),
            .region_misplaced = misplaced};
}

CapturedImage capture_output_image(wl_display* display, wl_shm* shm, const CaptureGlobals& globals,
                                   const CapturedOutput& output, const std::function<bool()>& interrupted)
{
    return capture(display, shm, globals, output, std::nullopt, interrupted);
}
