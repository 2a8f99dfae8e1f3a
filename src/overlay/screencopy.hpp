// Screen capture through wlr-screencopy (zwlr_screencopy_manager_v1), which
// wlroots compositors offer: of a whole output, or of a region of it.
#pragma once

#include "overlay/capture_frame.hpp"
#include "overlay/captured_pixel.hpp"

#include <memory>
#include <optional>

struct zwlr_screencopy_manager_v1;

// Captures the output, or the region of it given in logical pixels, without
// the cursor, into the buffer (made anew where its shape changed). A region
// that the compositor offers in another size than `region_pixels` a side is
// not copied: the frame comes back `misshapen`.
CaptureFrame capture_by_screencopy(CaptureQueue& queue, wl_shm* shm, zwlr_screencopy_manager_v1* manager,
                                   wl_output* output, const std::optional<Region>& region, int region_pixels,
                                   std::unique_ptr<ShmBuffer>& buffer);
