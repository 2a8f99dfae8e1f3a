// Picking on an X display: the connection, the checks before the grab, the
// pointer grab with the crosshair, and the click loop.
#pragma once

#include "core/session.hpp"

// Picks on the X display that the request names until the user is done.
// Not here when the server lets no client read its screen, as rootless
// Xwayland in a Wayland session does; the display is closed by then.
SessionAnswer pick_on_x11(const PickRequest& request);
