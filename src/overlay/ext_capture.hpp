// Screen capture through ext-image-copy-capture (with an output source from
// ext-output-image-capture-source), which replaces wlr-screencopy: wlroots
// 0.19 and later, Mir, COSMIC. It captures whole outputs only.
#pragma once

#include "overlay/capture_frame.hpp"

#include <memory>

struct ext_image_copy_capture_manager_v1;
struct ext_output_image_capture_source_manager_v1;

// Captures the whole output, without the cursor, into the buffer (made anew
// where its shape changed), in the first pixel format offered that pixla
// reads. Each capture is a session of its own: a session's later frames may
// wait for the screen to change.
CaptureFrame capture_by_ext(CaptureQueue& queue, wl_shm* shm, ext_image_copy_capture_manager_v1* manager,
                            ext_output_image_capture_source_manager_v1* sources, wl_output* output,
                            std::unique_ptr<ShmBuffer>& buffer);
