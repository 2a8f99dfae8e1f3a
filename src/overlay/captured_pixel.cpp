#include "overlay/captured_pixel.hpp"

#include <wayland-client-protocol.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <numeric>

namespace {

// Where a pixel's channels lie in its little-endian word.
struct PixelLayout {
    std::uint32_t format;
    std::size_t bytes;
    unsigned bits;
    unsigned red_shift;
    unsigned green_shift;
    unsigned blue_shift;
};

constexpr PixelLayout layouts[] = {
    {WL_SHM_FORMAT_ARGB8888, 4, 8, 16, 8, 0},      {WL_SHM_FORMAT_XRGB8888, 4, 8, 16, 8, 0},
    {WL_SHM_FORMAT_ABGR8888, 4, 8, 0, 8, 16},      {WL_SHM_FORMAT_XBGR8888, 4, 8, 0, 8, 16},
    {WL_SHM_FORMAT_RGBA8888, 4, 8, 24, 16, 8},     {WL_SHM_FORMAT_RGBX8888, 4, 8, 24, 16, 8},
    {WL_SHM_FORMAT_BGRA8888, 4, 8, 8, 16, 24},     {WL_SHM_FORMAT_BGRX8888, 4, 8, 8, 16, 24},
    {WL_SHM_FORMAT_RGB888, 3, 8, 16, 8, 0},        {WL_SHM_FORMAT_BGR888, 3, 8, 0, 8, 16},
    {WL_SHM_FORMAT_ARGB2101010, 4, 10, 20, 10, 0}, {WL_SHM_FORMAT_XRGB2101010, 4, 10, 20, 10, 0},
    {WL_SHM_FORMAT_ABGR2101010, 4, 10, 0, 10, 20}, {WL_SHM_FORMAT_XBGR2101010, 4, 10, 0, 10, 20},
    {WL_SHM_FORMAT_RGBA1010102, 4, 10, 22, 12, 2}, {WL_SHM_FORMAT_RGBX1010102, 4, 10, 22, 12, 2},
    {WL_SHM_FORMAT_BGRA1010102, 4, 10, 2, 12, 22}, {WL_SHM_FORMAT_BGRX1010102, 4, 10, 2, 12, 22},
};

const PixelLayout* layout_of(std::uint32_t format)
{
    const auto found = std::find_if(std::begin(layouts), std::end(layouts),
                                    [&](const PixelLayout& layout) { return layout.format == format; });
    return found == std::end(layouts) ? nullptr : found;
}

bool turns(int transform) { return transform % 2 == 1; }

// The buffer's size as the layout shows it: turned by the transform.
struct Pixels {
    int width;
    int height;
};
Pixels as_shown(const OutputCapture& capture)
{
    return turns(capture.transform) ? Pixels{capture.buffer_height, capture.buffer_width}
                                    : Pixels{capture.buffer_width, capture.buffer_height};
}

bool has_shape(const OutputCapture& capture)
{
    return capture.buffer_width > 0 && capture.buffer_height > 0 && capture.logical_width > 0 &&
           capture.logical_height > 0 && capture.transform >= WL_OUTPUT_TRANSFORM_NORMAL &&
           capture.transform <= WL_OUTPUT_TRANSFORM_FLIPPED_270;
}

}  // namespace

int scale_from_sizes(const OutputCapture& capture)
{
    const auto [width, height] = as_shown(capture);
    const bool wider = capture.logical_width >= capture.logical_height;
    const long long physical = wider ? width : height, logical = wider ? capture.logical_width : capture.logical_height;
    // 120 * physical / logical to the nearest whole number, halves up, in
    // integers: lround() would load libm for this alone.
    return static_cast<int>((240 * physical + logical) / (2 * logical));
}

int scale_of(const OutputCapture& capture)
{
    return capture.scale120 > 0 ? capture.scale120 : scale_from_sizes(capture);
}

std::optional<ShownPixel> shown_pixels(const OutputCapture& capture)
{
    if (!has_shape(capture))
        return std::nullopt;
    const auto [width, height] = as_shown(capture);
    const int scale = scale_of(capture);
    // Whole physical pixels under the layout: exact products of integers.
    const auto covered = [&](int logical, int physical) {
        return std::clamp(static_cast<int>(static_cast<long long>(logical) * scale / 120), 1, physical);
    };
    return ShownPixel{covered(capture.logical_width, width), covered(capture.logical_height, height)};
}

std::optional<ShownPixel> shown_pixel_under(const OutputCapture& capture, double x, double y)
{
    const auto extent = shown_pixels(capture);
    if (!extent)
        return std::nullopt;
    const int scale = scale_of(capture);
    const auto under = [&](double at, int pixels) {
        return std::clamp(static_cast<int>(std::floor(at * scale / 120)), 0, pixels - 1);
    };
    return ShownPixel{under(x, extent->x), under(y, extent->y)};
}

BufferPixel buffer_pixel(const OutputCapture& capture, ShownPixel shown)
{
    // Back to the buffer, by the transform's inverse.
    const auto [width, height] = as_shown(capture);
    const int px = shown.x, py = shown.y;
    BufferPixel pixel{px, py};
    switch (capture.transform) {
    case WL_OUTPUT_TRANSFORM_90: pixel = {py, width - 1 - px}; break;
    case WL_OUTPUT_TRANSFORM_180: pixel = {width - 1 - px, height - 1 - py}; break;
    case WL_OUTPUT_TRANSFORM_270: pixel = {height - 1 - py, px}; break;
    case WL_OUTPUT_TRANSFORM_FLIPPED: pixel = {width - 1 - px, py}; break;
    case WL_OUTPUT_TRANSFORM_FLIPPED_90: pixel = {py, px}; break;
    case WL_OUTPUT_TRANSFORM_FLIPPED_180: pixel = {px, height - 1 - py}; break;
    case WL_OUTPUT_TRANSFORM_FLIPPED_270: pixel = {height - 1 - py, width - 1 - px}; break;
    default: break;
    }
    if (capture.y_invert)
        pixel.row = capture.buffer_height - 1 - pixel.row;
    return pixel;
}

std::optional<BufferPixel> pixel_under(const OutputCapture& capture, double x, double y)
{
    const auto shown = shown_pixel_under(capture, x, y);
    if (!shown)
        return std::nullopt;
    return buffer_pixel(capture, *shown);
}

std::optional<Region> region_around(double x, double y, int logical_width, int logical_height, int scale120)
{
    if (scale120 <= 0 || !(x >= 0) || !(y >= 0))
        return std::nullopt;
    const int size = 120 / std::gcd(scale120, 120);
    const Region region{static_cast<int>(x) / size * size, static_cast<int>(y) / size * size, size};
    if (region.x + size > logical_width || region.y + size > logical_height)
        return std::nullopt;
    return region;
}

std::size_t bytes_per_pixel(std::uint32_t shm_format)
{
    const PixelLayout* layout = layout_of(shm_format);
    return layout ? layout->bytes : 0;
}

std::optional<std::uint32_t> readable_format(const std::vector<std::uint32_t>& offered)
{
    const auto found = std::find_if(offered.begin(), offered.end(),
                                    [](std::uint32_t format) { return layout_of(format) != nullptr; });
    return found == offered.end() ? std::nullopt : std::optional{*found};
}

bool buffer_fits(int width, int height, int stride, std::uint32_t shm_format)
{
    const std::size_t pixel = bytes_per_pixel(shm_format);
    return pixel > 0 && width > 0 && height > 0 && stride > 0 && static_cast<std::size_t>(stride) >= pixel * width &&
           static_cast<long long>(stride) * height <= std::numeric_limits<std::int32_t>::max();
}

std::optional<Color> decode_pixel(std::uint32_t shm_format, const unsigned char* bytes)
{
    const PixelLayout* layout = layout_of(shm_format);
    if (!layout)
        return std::nullopt;
    std::uint32_t word = 0;
    for (std::size_t i = layout->bytes; i-- > 0;)
        word = word << 8 | bytes[i];
    return Color{intensity(word >> layout->red_shift, layout->bits), intensity(word >> layout->green_shift, layout->bits),
                 intensity(word >> layout->blue_shift, layout->bits)};
}
