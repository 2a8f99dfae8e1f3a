#include "overlay/ext_capture.hpp"

#include "overlay/captured_pixel.hpp"
#include "overlay/listeners.hpp"

#include "ext-image-capture-source-v1-client-protocol.h"
#include "ext-image-copy-capture-v1-client-protocol.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace {

// What the compositor has said of the session and its frame so far.
struct Capture {
    // The session's buffer constraints, as they last came.
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> formats;
    bool constraints_done = false;
    bool stopped = false;
    // The frame's.
    int transform = WL_OUTPUT_TRANSFORM_NORMAL;
    bool ready = false;
    bool failed = false;
    std::uint32_t failure = 0;
};

Capture& capture_of(void* data) { return *static_cast<Capture*>(data); }

void on_buffer_size(void* data, ext_image_copy_capture_session_v1*, std::uint32_t width, std::uint32_t height)
{
    Capture& capture = capture_of(data);
    capture.width = static_cast<int>(width);
    capture.height = static_cast<int>(height);
    // A new batch of constraints replaces the last.
    capture.formats.clear();
    capture.constraints_done = false;
}
void on_shm_format(void* data, ext_image_copy_capture_session_v1*, std::uint32_t format)
{
    capture_of(data).formats.push_back(format);
}
void on_done(void* data, ext_image_copy_capture_session_v1*) { capture_of(data).constraints_done = true; }
void on_stopped(void* data, ext_image_copy_capture_session_v1*) { capture_of(data).stopped = true; }

constexpr ext_image_copy_capture_session_v1_listener session_listener{
    .buffer_size = on_buffer_size, .shm_format = on_shm_format, .dmabuf_device = ignore, .dmabuf_format = ignore,
    .done = on_done, .stopped = on_stopped
};

void on_transform(void* data, ext_image_copy_capture_frame_v1*, std::uint32_t transform)
{
    capture_of(data).transform = static_cast<int>(transform);
}
void on_ready(void* data, ext_image_copy_capture_frame_v1*) { capture_of(data).ready = true; }
void on_failed(void* data, ext_image_copy_capture_frame_v1*, std::uint32_t reason)
{
    capture_of(data).failed = true;
    capture_of(data).failure = reason;
}

constexpr ext_image_copy_capture_frame_v1_listener frame_listener{
    .transform = on_transform, .damage = ignore, .presentation_time = ignore, .ready = on_ready, .failed = on_failed
};

CaptureFrame failed(const char* why) { return {.outcome = CaptureOutcome::failed, .why = why}; }

constexpr char stopped[] = "the compositor stopped the capture";

}  // namespace

CaptureFrame capture_by_ext(CaptureQueue& queue, wl_shm* shm, ext_image_copy_capture_manager_v1* manager,
                            ext_output_image_capture_source_manager_v1* sources, wl_output* output,
                            std::unique_ptr<ShmBuffer>& buffer)
{
    const auto sources_on_queue = queue.on_queue(sources);
    const auto manager_on_queue = queue.on_queue(manager);
    if (!sources_on_queue || !manager_on_queue)
        return failed("no memory for the capture");
    const WaylandPtr<ext_image_capture_source_v1, ext_image_capture_source_v1_destroy> source{
        ext_output_image_capture_source_manager_v1_create_source(sources_on_queue.get(), output)};
    // Without the cursor: pixla's own is no part of the screen.
    const WaylandPtr<ext_image_copy_capture_session_v1, ext_image_copy_capture_session_v1_destroy> session{
        ext_image_copy_capture_manager_v1_create_session(manager_on_queue.get(), source.get(), 0)};
    Capture capture;
    ext_image_copy_capture_session_v1_add_listener(session.get(), &session_listener, &capture);

    // The constraints may change meanwhile (the output's mode, say): the
    // frame then fails for them, and is tried once more with the new ones.
    for (int tries = 0;; ++tries) {
        if (const auto waited = queue.wait_for([&] { return capture.constraints_done || capture.stopped; });
            waited != CaptureOutcome::read)
            return {.outcome = waited};
        if (capture.stopped)
            return failed(stopped);
        const auto format = readable_format(capture.formats);
        if (!format)
            return failed("the compositor offers the capture in no pixel format that pixla reads");
        // Rows packed, as no stride is asked for; none fits that is too wide.
        const long long row = static_cast<long long>(capture.width) * static_cast<long long>(bytes_per_pixel(*format));
        const int stride = row <= std::numeric_limits<std::int32_t>::max() ? static_cast<int>(row) : 0;
        if (!buffer_fits(capture.width, capture.height, stride, *format))
            return failed("the capture does not have the output's shape");
        ShmBuffer* into = buffer_for(buffer, shm, capture.width, capture.height, stride, *format);
        if (!into)
            return failed("no memory for the capture");

        const WaylandPtr<ext_image_copy_capture_frame_v1, ext_image_copy_capture_frame_v1_destroy> frame{
            ext_image_copy_capture_session_v1_create_frame(session.get())};
        ext_image_copy_capture_frame_v1_add_listener(frame.get(), &frame_listener, &capture);
        ext_image_copy_capture_frame_v1_attach_buffer(frame.get(), into->get());
        ext_image_copy_capture_frame_v1_damage_buffer(frame.get(), 0, 0, capture.width, capture.height);
        ext_image_copy_capture_frame_v1_capture(frame.get());
        if (const auto waited = queue.wait_for([&] { return capture.ready || capture.failed; });
            waited != CaptureOutcome::read)
            return {.outcome = waited};
        if (capture.ready)
            return {.outcome = CaptureOutcome::read,
                    .width = capture.width,
                    .height = capture.height,
                    .stride = stride,
                    .format = *format,
                    .transform = capture.transform,
                    .bytes = into->bytes()};
        if (capture.failure == EXT_IMAGE_COPY_CAPTURE_FRAME_V1_FAILURE_REASON_STOPPED)
            return failed(stopped);
        if (capture.failure != EXT_IMAGE_COPY_CAPTURE_FRAME_V1_FAILURE_REASON_BUFFER_CONSTRAINTS || tries > 0)
            return failed("the compositor could not capture the output");
        capture.failed = false;
    }
}
