// A pixel of a compositor's screen capture: where the point under the
// pointer lies in the captured buffer, and the color its bytes hold. No
// Wayland calls here, so that both can be tested on their own.
#pragma once

#include "core/color.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// What the capture of a whole output is: its buffer's size in pixels, the
// output's transform (a wl_output transform, 0-7), its size in logical
// pixels as the layout places it (turned, when the transform turns it), and
// the compositor's scale in 120ths (the unit of wp_fractional_scale_v1), or
// 0 where it did not say.
struct OutputCapture {
    int buffer_width;
    int buffer_height;
    bool y_invert;
    int transform;
    int logical_width;
    int logical_height;
    int scale120 = 0;
};

struct BufferPixel {
    int column;
    int row;
};

// The scale of an output whose compositor does not say it, in 120ths: its
// physical size over its logical size, to the nearest 120th. Compositors
// truncate the logical size (2560 pixels at 1.5 are 1706 logical ones), so
// the quotient is a little above the scale; it rounds to the scale itself
// wherever the output is wider than 240 logical pixels for each unit of
// scale. The larger side is taken, as it errs the least.
int scale_from_sizes(const OutputCapture& capture);
// The capture's scale in 120ths: the compositor's where it said it, else
// from the sizes.
int scale_of(const OutputCapture& capture);

// The buffer pixel that shows the point (x, y) of the output, in logical
// pixels from its top left corner as the layout places it: the physical
// pixel under the point, floor(x * scale) on the output's own axes, as the
// compositor draws the pointer and every surface. Only the physical pixels
// that the layout covers whole are counted: a point on or past an edge, or
// in the last logical pixel where it covers a physical one only in part,
// gives the last of them, never the compositor's clear colour beyond. Always
// inside the buffer: none where the compositor gave the buffer or the output
// no size, or a transform that Wayland does not have.
std::optional<BufferPixel> pixel_under(const OutputCapture& capture, double x, double y);

// A physical pixel of the output as the layout shows it (turned by the
// transform), from its top left corner, or a count of them across and down.
struct ShownPixel {
    int x;
    int y;
};

// How many physical pixels across and down the layout covers whole, as it
// shows the output; none where pixel_under gives none.
std::optional<ShownPixel> shown_pixels(const OutputCapture& capture);
// The shown physical pixel under the point, as pixel_under counts it.
std::optional<ShownPixel> shown_pixel_under(const OutputCapture& capture, double x, double y);
// Where a shown physical pixel lies in the buffer, for a capture that
// shown_pixels gives a size.
BufferPixel buffer_pixel(const OutputCapture& capture, ShownPixel shown);

// A square of an output's logical pixels, from its top left corner.
struct Region {
    int x;
    int y;
    int size;
};

// The smallest square around the point (x, y) of an output of that logical
// size whose edges fall on whole physical pixels at the scale (in 120ths),
// so that a capture of it has no pixel that the compositor must round: 2
// logical pixels at 1.5, 4 at 1.25, 1 at whole scales. None where it would
// reach past the output's right or bottom edge, whose last pixel the layout
// may cover only in part.
std::optional<Region> region_around(double x, double y, int logical_width, int logical_height, int scale120);

// The bytes a pixel of this wl_shm format takes, or 0 for a format that
// pixla does not read.
std::size_t bytes_per_pixel(std::uint32_t shm_format);

// The first of the wl_shm formats offered that pixla reads, if any.
std::optional<std::uint32_t> readable_format(const std::vector<std::uint32_t>& offered);

// Whether a capture may go into a buffer of width x height pixels of the
// format, `stride` bytes a row: a format that pixla reads, a size, rows
// that hold their pixels, and no more bytes than a wl_shm pool can have.
bool buffer_fits(int width, int height, int stride, std::uint32_t shm_format);

// The color of the pixel at `bytes` in a buffer of this wl_shm format: of a
// 10-bit channel the high 8 bits are the channel value, as on X. Nothing for a format that pixla does not
// read (fewer than 8 bits a channel, floating point).
std::optional<Color> decode_pixel(std::uint32_t shm_format, const unsigned char* bytes);
