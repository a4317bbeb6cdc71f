// SPDX-License-Identifier: MIT
#include "platform/core/resource.h"

#include <cstdio>
#include <utility>

namespace layer {

namespace {

std::string KeyOf(LPCSTR name) {
    if (name == nullptr) return std::string();
    if (IS_INTRESOURCE(name)) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "#%u", static_cast<unsigned>(reinterpret_cast<uintptr_t>(name)));
        return buf;
    }
    return name;
}

// Function-local so that registration from other static initialisers finds
// the tables constructed, whatever the order of initialisation.
std::vector<DialogTemplate>& Templates() {
    static std::vector<DialogTemplate> t;
    return t;
}

struct NamedIcon {
    std::string name;
    Image image;
};
std::vector<NamedIcon>& Icons() {
    static std::vector<NamedIcon> icons;
    return icons;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

uint32_t Read16(const uint8_t* p) { return p[0] | (uint32_t(p[1]) << 8); }
uint32_t Read32(const uint8_t* p) { return Read16(p) | (Read16(p + 2) << 16); }

bool Fail(std::string* error, const char* text) {
    if (error) *error = text;
    return false;
}

}  // namespace

bool ResourceNameEquals(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

void RegisterDialogTemplate(DialogTemplate tmpl) {
    for (auto& t : Templates()) {
        if (ResourceNameEquals(t.name, tmpl.name)) {
            t = std::move(tmpl);
            return;
        }
    }
    Templates().push_back(std::move(tmpl));
}

const DialogTemplate* FindDialogTemplate(LPCSTR name) {
    std::string key = KeyOf(name);
    if (key.empty()) return nullptr;
    for (const auto& t : Templates())
        if (ResourceNameEquals(t.name, key)) return &t;
    return nullptr;
}

void RegisterIcon(const std::string& name, Image image) {
    // LoadIconA finds it through the core's named icons.
    RegisterIconResource(name.c_str(), image);
    for (auto& i : Icons()) {
        if (ResourceNameEquals(i.name, name)) {
            i.image = std::move(image);
            return;
        }
    }
    Icons().push_back({name, std::move(image)});
}

const Image* FindIcon(LPCSTR name) {
    std::string key = KeyOf(name);
    if (key.empty()) return nullptr;
    for (const auto& i : Icons())
        if (ResourceNameEquals(i.name, key)) return &i.image;
    return nullptr;
}

bool DecodeIconFile(const uint8_t* data, size_t size, Image& out, std::string* error) {
    // Directory: reserved 0, type 1, count; then 16-byte entries.
    if (data == nullptr || size < 6) return Fail(error, "icon file too short");
    if (Read16(data) != 0 || Read16(data + 2) != 1) return Fail(error, "not an icon file");
    if (Read16(data + 4) == 0) return Fail(error, "icon file holds no picture");
    if (size < 6 + 16) return Fail(error, "icon directory truncated");
    const uint8_t* entry = data + 6;
    uint32_t bytes = Read32(entry + 8);
    uint32_t offset = Read32(entry + 12);
    if (offset > size || bytes > size - offset) return Fail(error, "icon picture outside the file");
    const uint8_t* bmp = data + offset;
    if (bytes < 40 || Read32(bmp) < 40 || Read32(bmp) > bytes) return Fail(error, "icon bitmap header broken");
    uint32_t headerSize = Read32(bmp);
    int32_t width = static_cast<int32_t>(Read32(bmp + 4));
    int32_t height2 = static_cast<int32_t>(Read32(bmp + 8));  // colour and mask rows together
    uint32_t bitCount = Read16(bmp + 14);
    uint32_t compression = Read32(bmp + 16);
    uint32_t clrUsed = Read32(bmp + 32);
    if (width <= 0 || width > 256 || height2 <= 0 || height2 > 512 || height2 % 2 != 0)
        return Fail(error, "icon size out of range");
    if (compression != BI_RGB) return Fail(error, "compressed icon bitmaps are not supported");
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24 && bitCount != 32)
        return Fail(error, "icon bit depth not supported");
    const int height = height2 / 2;
    uint32_t colours = 0;
    if (bitCount <= 8) {
        colours = clrUsed ? clrUsed : (1u << bitCount);
        if (colours > (1u << bitCount)) return Fail(error, "icon colour table too large");
    }
    const size_t tableEnd = size_t(headerSize) + size_t(colours) * 4;
    const size_t xorStride = ((size_t(width) * bitCount + 31) / 32) * 4;
    const size_t andStride = ((size_t(width) + 31) / 32) * 4;
    const size_t need = tableEnd + xorStride * height + andStride * height;
    // Some writers leave the mask out of 32-bit icons; the mask is then opaque.
    const bool hasMask = need <= bytes;
    if (!hasMask && tableEnd + xorStride * height > bytes) return Fail(error, "icon bitmap truncated");
    const uint8_t* table = bmp + headerSize;
    const uint8_t* xorBits = bmp + tableEnd;
    const uint8_t* andBits = xorBits + xorStride * height;

    Image img;
    img.width = width;
    img.height = height;
    img.pixels.assign(size_t(width) * height, 0);
    for (int row = 0; row < height; ++row) {
        const uint8_t* src = xorBits + xorStride * (height - 1 - row);  // bottom-up
        const uint8_t* mask = andBits + andStride * (height - 1 - row);
        for (int x = 0; x < width; ++x) {
            uint32_t rgb = 0;
            if (bitCount <= 8) {
                uint32_t index;
                if (bitCount == 8)
                    index = src[x];
                else if (bitCount == 4)
                    index = (x & 1) ? (src[x / 2] & 0x0F) : (src[x / 2] >> 4);
                else
                    index = (src[x / 8] >> (7 - (x & 7))) & 1;
                if (index < colours) {
                    const uint8_t* q = table + index * 4;  // blue, green, red, reserved
                    rgb = (uint32_t(q[2]) << 16) | (uint32_t(q[1]) << 8) | q[0];
                }
            } else {
                const uint8_t* p = src + size_t(x) * (bitCount / 8);
                rgb = (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
                if (bitCount == 32 && p[3] == 0) rgb = 0;
            }
            if (hasMask && ((mask[x / 8] >> (7 - (x & 7))) & 1)) rgb = 0;
            img.pixels[size_t(row) * width + x] = rgb;
        }
    }
    out = std::move(img);
    return true;
}

bool RegisterIconFile(const std::string& name, const uint8_t* data, size_t size) {
    Image img;
    if (!DecodeIconFile(data, size, img, nullptr)) return false;
    RegisterIcon(name, std::move(img));
    return true;
}

}  // namespace layer
