// The overlay session as a module that pixla loads only in a Wayland
// session, so that its libraries never slow an X session's start.
#include "core/color_output.hpp"
#include "core/session.hpp"
#include "overlay/session.hpp"

extern "C" [[gnu::visibility("default")]] int pixla_pick(const PickRequest* request, char* why_not, std::size_t size)
{
    rgb_file = request->rgb_file;
    return exported_answer(pick_on_overlay(*request), why_not, size);
}
