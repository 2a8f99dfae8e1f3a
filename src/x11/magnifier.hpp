// The magnifier on X: an ARGB cursor of the pixels around the pointer, which
// the pointer grab shows in place of the crosshair. A cursor is never part of
// what XGetImage reads, so the magnifier never magnifies itself.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xcursor/Xcursor.h>

#include <memory>
#include <optional>

// What the magnifier needs of libXcursor, which is loaded (with libXrender)
// only once the wheel is first used.
struct XcursorCalls {
    struct Closer {
        void operator()(void* library) const;
    };
    std::unique_ptr<void, Closer> library;
    decltype(&XcursorImageCreate) image_create;
    decltype(&XcursorImageDestroy) image_destroy;
    decltype(&XcursorImageLoadCursor) image_load_cursor;
};

struct XMagnifier {
    XMagnifier(Display* display, Cursor crosshair, unsigned int button_events)
        : display{display}, crosshair{crosshair}, button_events{button_events}
    {
    }

    Display* display;
    Cursor crosshair;
    // The grab's events while the crosshair shows; motion is added to them
    // while the magnifier does.
    unsigned int button_events;
    // 0 for the crosshair, else the zoom step shown.
    int level = 0;
    // The magnifier's cursor while it is shown.
    Cursor shown = None;
    // Whether libXcursor was looked for, and what came of it: nothing where
    // it could not be loaded or the server has no ARGB cursors (RENDER
    // before 0.5), and there the wheel changes nothing.
    bool looked_for_calls = false;
    std::optional<XcursorCalls> calls;
};

// Follows `steps` steps of the wheel (up positive) with the pointer at
// (x, y): shows the magnifier, zooms it in or out, or gives the crosshair back.
void scroll_magnifier(XMagnifier& magnifier, int steps, int x, int y);

// Draws the magnifier anew around (x, y), where the pointer went, if shown.
void move_magnifier(XMagnifier& magnifier, int x, int y);
