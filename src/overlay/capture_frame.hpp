// What each capture protocol's file shares: one capture's events on a queue
// of their own, waited for until a deadline while the input's events are
// dispatched too, the buffer it goes into, and what it came to.
#pragma once

#include "overlay/buffer.hpp"

#include <wayland-client.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// What waiting for a capture came to.
enum class CaptureOutcome { read, failed, unanswered, interrupted, broken };

// One capture of an output (or of a region of it) as a protocol made it.
struct CaptureFrame {
    CaptureOutcome outcome = CaptureOutcome::failed;
    std::string why;  // when failed
    // The buffer, when read: its size in pixels, its layout and its bytes.
    int width = 0;
    int height = 0;
    int stride = 0;
    std::uint32_t format = 0;
    bool y_invert = false;
    // The transform of the buffer's content, where the protocol says it
    // (else the output's).
    std::optional<int> transform;
    const unsigned char* bytes = nullptr;
    // A region offered in another size than asked for, and so not copied.
    bool misshapen = false;
};

class CaptureQueue {
public:
    // Waits end at the deadline, or at once when `interrupted()` says so
    // (where it is given).
    CaptureQueue(wl_display* display, std::chrono::steady_clock::time_point deadline,
                 std::function<bool()> interrupted);

    // A stand-in for the proxy whose new objects come on this queue, for as
    // long as the stand-in lives.
    template <typename T>
    auto on_queue(T* proxy)
    {
        auto* wrapper = static_cast<T*>(wl_proxy_create_wrapper(proxy));
        if (wrapper)
            wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue_.get());
        return std::unique_ptr<T, WrapperDestroy>{wrapper};
    }

    // Dispatches the capture's events until `done()`, and the input's
    // meanwhile: `read` then; `broken` where the connection failed
    // (wl_display_get_error tells why).
    CaptureOutcome wait_for(const std::function<bool()>& done);

private:
    struct WrapperDestroy {
        void operator()(void* wrapper) const { wl_proxy_wrapper_destroy(wrapper); }
    };
    wl_display* display_;
    WaylandPtr<wl_event_queue, wl_event_queue_destroy> queue_;
    std::chrono::steady_clock::time_point deadline_;
    std::function<bool()> interrupted_;
};

// The buffer that the capture goes into: the one of the last capture where
// it has the same shape, else a new one; none where the memory cannot be had.
ShmBuffer* buffer_for(std::unique_ptr<ShmBuffer>& buffer, wl_shm* shm, int width, int height, int stride,
                      std::uint32_t format);
