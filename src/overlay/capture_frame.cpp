#include "overlay/capture_frame.hpp"

#include <poll.h>

#include <cerrno>

CaptureQueue::CaptureQueue(wl_display* display, std::chrono::steady_clock::time_point deadline,
                           std::function<bool()> interrupted)
    : display_{display}, queue_{wl_display_create_queue(display)}, deadline_{deadline},
      interrupted_{std::move(interrupted)}
{
}

CaptureOutcome CaptureQueue::wait_for(const std::function<bool()>& done)
{
    if (!queue_)
        return CaptureOutcome::broken;
    for (;;) {
        if (wl_display_dispatch_queue_pending(display_, queue_.get()) < 0 || wl_display_dispatch_pending(display_) < 0)
            return CaptureOutcome::broken;
        if (done())
            return CaptureOutcome::read;
        if (interrupted_ && interrupted_())
            return CaptureOutcome::interrupted;
        if (wl_display_prepare_read_queue(display_, queue_.get()) != 0)
            continue;  // more of the capture's events came meanwhile
        if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(display_);
            return CaptureOutcome::broken;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
        pollfd connection{wl_display_get_fd(display_), POLLIN, 0};
        const int ready = left.count() > 0 ? poll(&connection, 1, static_cast<int>(left.count()) + 1) : 0;
        if (ready <= 0) {
            wl_display_cancel_read(display_);
            if (ready < 0 && errno == EINTR)
                continue;
            return ready == 0 ? CaptureOutcome::unanswered : CaptureOutcome::broken;
        }
        if (wl_display_read_events(display_) < 0)
            return CaptureOutcome::broken;
    }
}

ShmBuffer* buffer_for(std::unique_ptr<ShmBuffer>& buffer, wl_shm* shm, int width, int height, int stride,
                      std::uint32_t format)
{
    if (!buffer || !buffer->made_as(width, height, stride, format)) {
        buffer.reset();  // its memory first, where memory is short
        buffer = std::make_unique<ShmBuffer>(shm, width, height, stride, format);
    }
    return *buffer && buffer->bytes() ? buffer.get() : nullptr;
}
