// How a picked color is printed, whichever session picked it: the output
// modes, the hex and decimal forms, the name lookup with its hex fallback,
// and the end of each color's line.
#pragma once

#include "core/color.hpp"

#include <string>

// Output modes chosen by the click loop; any other value prints decimal.
constexpr int MODE_DEC = 0;
constexpr int MODE_NAME = 1;
constexpr int MODE_HEX = 8;

// The rgb.txt file given with -r, or null for the showrgb program.
extern const char* rgb_file;

// The modifier keys held at a click that choose its output mode.
struct Modifiers {
    bool shift = false;
    bool control = false;
};

// Control gives decimal, Shift alone a name, anything else hex.
int mode_for(Modifiers held);

// "#rrggbb" for MODE_HEX, "r g b" in decimal for every other mode.
std::string format_color(const Color& color, int mode);

// Prints the color in the mode to standard output, after "XxY " when show_xy
// is non-zero, with no newline and no flush. In MODE_NAME it prints the name
// that the -r file or showrgb gives for it, or the hex form of the same
// color when there is none.
void print_color(const Color& color, int x, int y, int mode, int show_xy);

// Ends a printed color: the newline unless -N, and the flush, so that
// readers of lines get each color at once. False when what was printed did
// not reach standard output (a full disk, a closed descriptor, a hung-up
// terminal), with errno set for the message.
bool end_color_line(bool add_newline);

// Whether all that was printed has reached standard output, as above.
bool output_written();
