#include "overlay/screencopy.hpp"

#include "overlay/listeners.hpp"

#include "wlr-screencopy-unstable-v1-client-protocol.h"

#include <cstdio>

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

CaptureFrame failed(const char* why) { return {.outcome = CaptureOutcome::failed, .why = why}; }

}  // namespace

CaptureFrame capture_by_screencopy(CaptureQueue& queue, wl_shm* shm, zwlr_screencopy_manager_v1* manager,
                                   wl_output* output, const std::optional<Region>& region, int region_pixels,
                                   std::unique_ptr<ShmBuffer>& buffer)
{
    const auto on_queue = queue.on_queue(manager);
    if (!on_queue)
        return failed("no memory for the capture");
    const WaylandPtr<zwlr_screencopy_frame_v1, zwlr_screencopy_frame_v1_destroy> capture{
        region ? zwlr_screencopy_manager_v1_capture_output_region(on_queue.get(), 0, output, region->x, region->y,
                                                                  region->size, region->size)
               : zwlr_screencopy_manager_v1_capture_output(on_queue.get(), 0, output)};
    Frame frame;
    zwlr_screencopy_frame_v1_add_listener(capture.get(), &frame_listener, &frame);

    // From version 3 every kind of buffer is offered, then buffer_done;
    // before, the one shared-memory buffer is all.
    const bool offers_all = zwlr_screencopy_frame_v1_get_version(capture.get()) >= 3;
    if (const auto waited =
            queue.wait_for([&] { return frame.failed || (offers_all ? frame.all_offered : frame.shm_offered); });
        waited != CaptureOutcome::read)
        return {.outcome = waited};
    if (frame.failed)
        return failed("the compositor could not capture the output");
    if (!frame.shm_offered)
        return failed("the compositor offers the capture in no shared memory");
    if (region && (frame.width != region_pixels || frame.height != region_pixels))
        return {.outcome = CaptureOutcome::read, .misshapen = true};
    if (bytes_per_pixel(frame.format) == 0) {
        char why[96];
        std::snprintf(why, sizeof why, "the capture comes in pixel format 0x%08x, which pixla does not read",
                      frame.format);
        return {.outcome = CaptureOutcome::failed, .why = why};
    }
    if (!buffer_fits(frame.width, frame.height, frame.stride, frame.format))
        return failed("the capture does not have the output's shape");
    ShmBuffer* into = buffer_for(buffer, shm, frame.width, frame.height, frame.stride, frame.format);
    if (!into)
        return failed("no memory for the capture");
    zwlr_screencopy_frame_v1_copy(capture.get(), into->get());
    if (const auto waited = queue.wait_for([&] { return frame.ready || frame.failed; });
        waited != CaptureOutcome::read)
        return {.outcome = waited};
    if (frame.failed)
        return failed("the compositor could not capture the output");
    return {.outcome = CaptureOutcome::read,
            .width = frame.width,
            .height = frame.height,
            .stride = frame.stride,
            .format = frame.format,
            .y_invert = frame.y_invert,
            .bytes = into->bytes()};
}
