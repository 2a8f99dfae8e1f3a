// The X session as a module that pixla loads only for an X display, so that
// Xlib never slows a Wayland session's start.
#include "core/color_output.hpp"
#include "core/session.hpp"
#include "x11/session.hpp"

extern "C" [[gnu::visibility("default")]] int pixla_pick(const PickRequest* request, char* why_not, std::size_t size)
{
    rgb_file = request->rgb_file;
    return exported_answer(pick_on_x11(*request), why_not, size);
}
