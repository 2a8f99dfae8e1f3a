#include "x11/magnifier.hpp"

#include "core/magnifier.hpp"
#include "x11/pixel.hpp"

#include <dlfcn.h>
#include <err.h>

#include <algorithm>

void XcursorCalls::Closer::operator()(void* library) const { dlclose(library); }

namespace {

// libXcursor's calls, or none (with a warning) where it cannot be loaded.
std::optional<XcursorCalls> load_xcursor()
{
    // Never unloaded: libXcursor and libXrender hook into XCloseDisplay,
    // which comes after the handle is closed.
    const char* name = "libXcursor.so.1";
    XcursorCalls calls{
        std::unique_ptr<void, XcursorCalls::Closer>{dlopen(name, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)}, nullptr,
        nullptr, nullptr};
    if (!calls.library) {
        warnx("can't show the magnifier: %s", dlerror());
        return std::nullopt;
    }
    const auto find = [&](auto& call, const char* symbol) {
        call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(dlsym(calls.library.get(), symbol));
        return call != nullptr;
    };
    if (!find(calls.image_create, "XcursorImageCreate") || !find(calls.image_destroy, "XcursorImageDestroy") ||
        !find(calls.image_load_cursor, "XcursorImageLoadCursor")) {
        warnx("can't show the magnifier: %s", dlerror());
        return std::nullopt;
    }
    return calls;
}

// libXcursor's calls where the server takes ARGB cursors, looked for once.
const XcursorCalls* argb_cursor_calls(XMagnifier& magnifier)
{
    if (!magnifier.looked_for_calls) {
        magnifier.looked_for_calls = true;
        magnifier.calls = load_xcursor();
        decltype(&XcursorSupportsARGB) supports_argb = nullptr;
        if (magnifier.calls)
            supports_argb =
                reinterpret_cast<decltype(supports_argb)>(dlsym(magnifier.calls->library.get(), "XcursorSupportsARGB"));
        if (!supports_argb || !supports_argb(magnifier.display))
            magnifier.calls.reset();
    }
    return magnifier.calls ? &*magnifier.calls : nullptr;
}

// The cursor of the magnifier at the zoom around (x, y), or None.
Cursor magnifier_cursor(const XcursorCalls& calls, Display* display, int x, int y, Zoom zoom)
{
    const auto pixels = magnifier_image(colors_around(display, x, y, zoom.side), zoom);
    const std::unique_ptr<XcursorImage, decltype(calls.image_destroy)> image{
        calls.image_create(zoom.size(), zoom.size()), calls.image_destroy};
    if (!image)
        return None;
    image->xhot = image->yhot = static_cast<XcursorDim>(hot_spot(zoom));
    std::copy(pixels.begin(), pixels.end(), image->pixels);
    return calls.image_load_cursor(display, image.get());
}

// Puts the cursor into the grab, in place of the magnifier shown so far.
void show_cursor(XMagnifier& magnifier, Cursor cursor, unsigned int event_mask)
{
    XChangeActivePointerGrab(magnifier.display, event_mask, cursor, CurrentTime);
    if (magnifier.shown != None)
        XFreeCursor(magnifier.display, magnifier.shown);
    magnifier.shown = cursor == magnifier.crosshair ? None : cursor;
}

}  // namespace

void move_magnifier(XMagnifier& magnifier, int x, int y)
{
    if (magnifier.level == 0)
        return;
    const Cursor cursor =
        magnifier_cursor(*magnifier.calls, magnifier.display, x, y, zoom_steps[magnifier.level - 1]);
    if (cursor != None)
        show_cursor(magnifier, cursor, magnifier.button_events | PointerMotionMask);
}

void scroll_magnifier(XMagnifier& magnifier, int steps, int x, int y)
{
    const int level = zoom_level_after(magnifier.level, steps);
    if (level == magnifier.level || !argb_cursor_calls(magnifier))
        return;
    magnifier.level = level;
    if (level == 0)
        show_cursor(magnifier, magnifier.crosshair, magnifier.button_events);
    else
        move_magnifier(magnifier, x, y);
}
