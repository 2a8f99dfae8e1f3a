// What a test sees of pixla's magnifier in an image (its cursor on X, a
// screenshot on Wayland): the zoom and the square of source pixels it
// shows, each checked against the pixels it should magnify.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// An image, 0xRRGGBB (any alpha above is ignored) at each of its pixels.
struct SeenImage {
    int width;
    int height;
    std::function<std::uint32_t(int x, int y)> at;
};

struct Magnified {
    int zoom = 0;  // pixels a side of each source pixel's square; 0 when none is seen
    int side = 0;  // source pixels across
    std::string why_not;
};

// The magnifier whose centre square holds the image's pixel (x, y): each of
// its squares one color, the one that `source(dx, dy)` gives for the pixel
// dx, dy away from the centre (none where nothing is to be checked), and a
// one-pixel outline just around the centre square, black or white, whichever
// stands out from it.
Magnified magnified_at(const SeenImage& image, int x, int y,
                       const std::function<std::optional<std::uint32_t>(int dx, int dy)>& source);

// A screenshot as a binary PPM file holds it (grim's, or the test kit's
// helper's capture): no size, and why, where the file holds no image.
struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb{};
    std::string error;
    std::uint32_t at(int x, int y) const;
};
Screenshot read_ppm(const std::string& file);

// The magnifier that the screenshot of an output shows around its physical
// pixel (column, row), checked against the test kit's painting numbered so.
Magnified magnified_on_painting(const Screenshot& shot, int column, int row, int painting);
