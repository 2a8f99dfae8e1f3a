// The lines that the test kit's Wayland helper takes on its standard input
// for its pointer and keys (xkit/wayland_helper.cpp), written in one place:
// for compositors with no command of their own for clicks (phoc, labwc,
// kwin).
#pragma once

#include "process.hpp"

#include <sstream>
#include <string>

// The pointer to (x, y) of a layout of width x height logical pixels.
inline void helper_move(Process& helper, double x, double y, int width, int height)
{
    std::ostringstream line;
    line.precision(12);  // a position to the 1/256 that pointers move by
    line << "move " << x << ' ' << y << ' ' << width << ' ' << height << '\n';
    helper.write_stdin(line.str());
}

// Presses and lets go a button (1, 2, 3) where the pointer is.
inline void helper_click(Process& helper, unsigned button)
{
    helper.write_stdin("press " + std::to_string(button) + "\nrelease " + std::to_string(button) + "\n");
}

// Presses and lets go a key (a kernel key code), where the compositor lets
// the helper make keys (kwin's fake input).
inline void helper_key(Process& helper, unsigned code) { helper.write_stdin("key " + std::to_string(code) + "\n"); }
