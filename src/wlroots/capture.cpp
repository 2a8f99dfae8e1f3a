#include "wlroots/capture.hpp"

#include "wlroots/captured_pixel.hpp"
#include "wlroots/listeners.hpp"

#include "wlr-screencopy-unstable-v1-client-protocol.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>

namespace {

// What the compositor has said of one capture so far.
struct Frame {
    bool shm_offered = false;
    std::uint32_t format = 0;
    int width = 0;
    int height = 0;
    int stride = 0;
    bool all_offered = false;  // buffer_done, from version 3
    bool y_invert = false;
    bool ready = false;
    bool failed = false;
};

Frame& frame_of(void* data) { return *static_cast<Frame*>(data); }

void on_buffer(void* data, zwlr_screencopy_frame_v1*, std::uint32_t format, std::uint32_t width,
               std::uint32_t height, std::uint32_t stride)
{
    Frame& frame = frame_of(data);
    frame.shm_offered = true;
    frame.format = format;
    frame.width = static_cast<int>(width);
    frame.height = static_cast<int>(height);
    frame.stride = static_cast<int>(stride);
}
void on_flags(void* data, zwlr_screencopy_frame_v1*, std::uint32_t flags)
{
    frame_of(data).y_invert = flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
}
void on_ready(void* data, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t)
{
    frame_of(data).ready = true;
}
void on_failed(void* data, zwlr_screencopy_frame_v1*) { frame_of(data).failed = true; }
void on_buffer_done(void* data, zwlr_screencopy_frame_v1*) { frame_of(data).all_offered = true; }

constexpr zwlr_screencopy_frame_v1_listener frame_listener{
    .buffer = on_buffer, .flags = on_flags, .ready = on_ready, .failed = on_failed, .damage = ignore,
    .linux_dmabuf = ignore, .buffer_done = on_buffer_done
};

// Dispatches the capture's queue until `done()`, and the input's meanwhile;
// until `interrupted()`, where there is one.
CapturedPixel::Outcome wait_for(wl_display* display, wl_event_queue* queue, const std::function<bool()>& done,
                                const std::function<bool()>& interrupted, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        if (wl_display_dispatch_queue_pending(display, queue) < 0 || wl_display_dispatch_pending(display) < 0)
            return CapturedPixel::broken;
        if (done())
            return CapturedPixel::read;
        if (interrupted && interrupted())
            return CapturedPixel::interrupted;
        if (wl_display_prepare_read_queue(display, queue) != 0)
            continue;  // more of the capture's events came meanwhile
        if (wl_display_flush(display) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(display);
            return CapturedPixel::broken;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd connection{wl_display_get_fd(display), POLLIN, 0};
        const int ready = left.count() > 0 ? poll(&connection, 1, static_cast<int>(left.count()) + 1) : 0;
        if (ready <= 0) {
            wl_display_cancel_read(display);
            if (ready < 0 && errno == EINTR)
                continue;
            return ready == 0 ? CapturedPixel::unanswered : CapturedPixel::broken;
        }
        if (wl_display_read_events(display) < 0)
            return CapturedPixel::broken;
    }
}

// One capture of the region, or of the whole output where there is none,
// into the output's buffer.
CapturedImage capture(wl_display* display, wl_shm* shm, zwlr_screencopy_manager_v1* screencopy,
                      const CapturedOutput& output, const std::optional<Region>& region,
                      const std::function<bool()>& interrupted)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds{capture_timeout_ms};
    const WaylandPtr<wl_event_queue, wl_event_queue_destroy> queue{wl_display_create_queue(display)};
    auto* manager = static_cast<zwlr_screencopy_manager_v1*>(wl_proxy_create_wrapper(screencopy));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(manager), queue.get());
    const WaylandPtr<zwlr_screencopy_frame_v1, zwlr_screencopy_frame_v1_destroy> capture{
        region ? zwlr_screencopy_manager_v1_capture_output_region(manager, 0, output.output, region->x, region->y,
                                                                  region->size, region->size)
               : zwlr_screencopy_manager_v1_capture_output(manager, 0, output.output)};
    wl_proxy_wrapper_destroy(manager);
    Frame frame;
    zwlr_screencopy_frame_v1_add_listener(capture.get(), &frame_listener, &frame);
    const auto failed = [](std::string why) { return CapturedImage{.outcome = CapturedPixel::failed, .why = why}; };

    // From version 3 every kind of buffer is offered, then buffer_done;
    // before, the one shared-memory buffer is all.
    const bool offers_all = zwlr_screencopy_frame_v1_get_version(capture.get()) >= 3;
    auto waited = wait_for(
        display, queue.get(), [&] { return frame.failed || (offers_all ? frame.all_offered : frame.shm_offered); },
        interrupted, deadline);
    if (waited != CapturedPixel::read)
        return {.outcome = waited};
    const int region_pixels = region ? region->size * output.region_scale120 / 120 : 0;
    if (region && !frame.failed && (frame.width != region_pixels || frame.height != region_pixels))
        return {.outcome = CapturedPixel::read, .region_misplaced = true};
    const std::size_t pixel_size = bytes_per_pixel(frame.format);
    if (!frame.failed && frame.shm_offered && pixel_size == 0) {
        char text[96];
        std::snprintf(text, sizeof text, "the capture comes in pixel format 0x%08x, which pixla does not read",
                      frame.format);
        return failed(text);
    }
    std::unique_ptr<ShmBuffer>& buffer = output.buffer;
    if (!frame.failed && frame.shm_offered) {
        if (!buffer || !buffer->made_as(frame.width, frame.height, frame.stride, frame.format))
            buffer = std::make_unique<ShmBuffer>(shm, frame.width, frame.height, frame.stride, frame.format);
        if (*buffer) {
            zwlr_screencopy_frame_v1_copy(capture.get(), buffer->get());
            waited = wait_for(
                display, queue.get(), [&] { return frame.ready || frame.failed; }, interrupted, deadline);
            if (waited != CapturedPixel::read)
                return {.outcome = waited};
        }
    }
    if (frame.failed)
        return failed("the compositor could not capture the output");
    if (!frame.shm_offered)
        return failed("the compositor offers the capture in no shared memory");
    const unsigned char* bytes = *buffer ? buffer->bytes() : nullptr;
    if (!bytes)
        return failed("no memory for the capture");
    if (static_cast<std::size_t>(frame.stride) < static_cast<std::size_t>(frame.width) * pixel_size)
        return failed("the capture does not have the output's shape");
    // A region is a small output of its own, at the same scale and transform.
    const OutputCapture shape =
        region ? OutputCapture{frame.width, frame.height, frame.y_invert, output.transform, region->size, region->size,
                               output.region_scale120}
               : OutputCapture{frame.width, frame.height, frame.y_invert, output.transform, output.logical_width,
                               output.logical_height, output.scale120};
    return {.outcome = CapturedPixel::read, .image = {shape, frame.format, frame.stride, bytes}};
}

}  // namespace

std::optional<Color> CaptureImage::color_at(BufferPixel pixel) const
{
    return decode_pixel(format, bytes + static_cast<std::size_t>(pixel.row) * stride +
                                    static_cast<std::size_t>(pixel.column) * bytes_per_pixel(format));
}

CapturedPixel capture_pixel(wl_display* display, wl_shm* shm, zwlr_screencopy_manager_v1* screencopy,
                            const CapturedOutput& output, double x, double y)
{
    const auto region = region_around(x, y, output.logical_width, output.logical_height, output.region_scale120);
    CapturedImage captured = capture(display, shm, screencopy, output, region, {});
    const bool misplaced = captured.region_misplaced;
    if (misplaced)
        captured = capture(display, shm, screencopy, output, std::nullopt, {});
    if (captured.outcome != CapturedPixel::read)
        return {.outcome = captured.outcome, .why = captured.why, .region_misplaced = misplaced};
    const bool in_region = region && !misplaced;
    const auto pixel = in_region ? pixel_under(captured.image.shape, x - region->x, y - region->y)
                                 : pixel_under(captured.image.shape, x, y);
    if (!pixel)
        return {.outcome = CapturedPixel::failed, .why = "the capture does not have the output's shape"};
    return {.outcome = CapturedPixel::read,
            .color = *captured.image.color_at(*pixel),
            .scale120 = in_region ? 0 : scale_of(captured.image.shape),
            .region_misplaced = misplaced};
}

CapturedImage capture_output_image(wl_display* display, wl_shm* shm, zwlr_screencopy_manager_v1* screencopy,
                                   const CapturedOutput& output, const std::function<bool()>& interrupted)
{
    return capture(display, shm, screencopy, output, std::nullopt, interrupted);
}
