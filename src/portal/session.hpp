// Picking through the desktop portal, where the compositor offers no screen
// capture of its own (GNOME, KDE): org.freedesktop.portal.Screenshot's
// PickColor shows the desktop's own color picker and answers with the color
// alone, neither the position nor the modifier keys.
#pragma once

#include "core/session.hpp"

// Asks the desktop for colors, one or (with -E) until the user cancels. Not
// here when the session has no portal with a color picker, saying what is
// missing.
SessionAnswer pick_through_portal(const PickRequest& request);
