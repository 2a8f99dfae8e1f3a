// The numbers that pixla takes from a compositor, and how far they may go:
// beyond, a broken or hostile compositor's numbers are ignored, so that no
// arithmetic on them can overflow.
#pragma once

// A scale in 120ths (wp_fractional_scale_v1's unit): up to 32 times.
inline constexpr int max_scale120 = 32 * 120;
// A side or a position of the layout, in logical pixels.
inline constexpr int max_logical = 1 << 16;

constexpr bool sane_scale120(long long scale120) { return scale120 > 0 && scale120 <= max_scale120; }
constexpr bool sane_side(long long logical) { return logical > 0 && logical <= max_logical; }
constexpr bool sane_position(long long logical) { return logical >= -max_logical && logical <= max_logical; }

// Pixels a side of `logical` logical pixels at the scale, as compositors
// round them; for sane numbers no more than max_logical * 32.
constexpr int physical_pixels(int logical, int scale120) { return (logical * scale120 + 60) / 120; }
