// Picking on a compositor with layer shell and screen capture (sway and the
// other wlroots compositors, Mir, COSMIC): a transparent overlay with a
// crosshair cursor on every output takes the pointer and the keyboard, and
// each click reads the pixel beneath it through a screen capture.
#pragma once

#include "core/session.hpp"

// Picks on the Wayland display that the request names until the user is
// done. Not here when the compositor lacks what pixla needs, naming it.
SessionAnswer pick_on_overlay(const PickRequest& request);
