// SPDX-License-Identifier: MIT
#include "magtool/pngio.h"

#include <png.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

// Frees libpng's state however the read or write ends.
struct ImageGuard {
    // The first two members are set in the constructor body because libpng wants a zeroed
    // png_image with its version filled in before the first call on it. A throw in either function
    // below unwinds through the destructor.
    png_image image;
    ImageGuard() {
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
    }
    ~ImageGuard() { png_image_free(&image); }
};

}  // namespace

IndexedImage ReadIndexedPng(const std::string& path) {
    ImageGuard g;
    if (!png_image_begin_read_from_file(&g.image, path.c_str()))
        throw std::runtime_error("cannot read PNG '" + path + "': " + g.image.message);
    if (!(g.image.format & PNG_FORMAT_FLAG_COLORMAP))
        throw std::runtime_error("PNG '" + path + "' is not an indexed (palette) picture");
    // Read before format is changed below; the same count later bounds the palette copy and the
    // index check.
    const unsigned entries = g.image.colormap_entries;
    if (entries == 0 || entries > 256) throw std::runtime_error("PNG '" + path + "' has no usable palette");
    // RGBA keeps transparent entries as they are instead of blending them.
    g.image.format = PNG_FORMAT_RGBA_COLORMAP;
    // Both size macros work from g.image.format, so format has to be set first. Indices take one
    // byte a pixel: 640 x 400 needs 256000 bytes.
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(g.image));
    std::vector<uint8_t> colormap(PNG_IMAGE_COLORMAP_SIZE(g.image));
    if (!png_image_finish_read(&g.image, nullptr, pixels.data(), 0, colormap.data()))
        throw std::runtime_error("cannot read PNG '" + path + "': " + g.image.message);

    IndexedImage img;
    img.width = static_cast<int>(g.image.width);
    img.height = static_cast<int>(g.image.height);
    // A 17-entry palette already makes a 256-colour picture. Only the colour count is rounded up;
    // img.palette keeps just the entries in the file.
    img.colors = entries <= 16 ? 16 : 256;
    // Entries are four bytes apart: entry 2 comes from bytes 8 to 10, and its alpha in byte 11 is
    // dropped.
    for (unsigned i = 0; i < entries; ++i)
        img.palette.push_back({colormap[4 * i], colormap[4 * i + 1], colormap[4 * i + 2]});
    img.pixels = std::move(pixels);
    for (uint8_t p : img.pixels)
        if (p >= entries) throw std::runtime_error("PNG '" + path + "' uses an index outside its palette");
    return img;
}

void WriteIndexedPng(const std::string& path, const IndexedImage& image) {
    // The signs are tested first, and the product is taken in size_t so that large sides do not
    // overflow int.
    if (image.width <= 0 || image.height <= 0 || image.pixels.size() != static_cast<size_t>(image.width) * image.height)
        throw std::runtime_error("cannot write PNG '" + path + "': the picture has no valid size");
    if ((image.colors != 16 && image.colors != 256) || image.palette.size() > static_cast<size_t>(image.colors))
        throw std::runtime_error("cannot write PNG '" + path + "': the palette does not fit the colour count");
    // Entries the palette lacks stay black: 5 entries of 16 fill 15 of the 48 bytes.
    std::vector<uint8_t> colormap(3 * static_cast<size_t>(image.colors), 0);
    for (size_t i = 0; i < image.palette.size(); ++i) {
        colormap[3 * i] = image.palette[i].r;
        colormap[3 * i + 1] = image.palette[i].g;
        colormap[3 * i + 2] = image.palette[i].b;
    }
    for (uint8_t p : image.pixels)
        if (p >= image.colors) throw std::runtime_error("cannot write PNG '" + path + "': index out of range");
    ImageGuard g;
    g.image.width = static_cast<png_uint_32>(image.width);
    g.image.height = static_cast<png_uint_32>(image.height);
    g.image.format = PNG_FORMAT_RGB_COLORMAP;
    g.image.colormap_entries = static_cast<png_uint_32>(image.colors);
    if (!png_image_write_to_file(&g.image, path.c_str(), 0, image.pixels.data(), 0, colormap.data()))
        throw std::runtime_error("cannot write PNG '" + path + "': " + g.image.message);
}
