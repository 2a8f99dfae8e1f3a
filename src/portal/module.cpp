// The desktop portal's session as a module that pixla loads only where the
// compositor has no screen capture of its own: libsystemd would slow every
// other session's start.
#include "core/color_output.hpp"
#include "core/session.hpp"
#include "portal/session.hpp"

extern "C" [[gnu::visibility("default")]] int pixla_pick(const PickRequest* request, char* why_not, std::size_t size)
{
    rgb_file = request->rgb_file;
    return exported_answer(pick_through_portal(*request), why_not, size);
}
