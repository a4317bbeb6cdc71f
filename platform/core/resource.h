// SPDX-License-Identifier: MIT
// The program's resources: dialog templates and icons, registered by the
// program at start-up (static initialisers in its resource library) and found
// by name without regard to case, as resource names are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "../win32.h"
#include "backend.h"

namespace layer {

// One control of a dialog template. Position and size are in dialog units.
struct DialogItemTemplate {
    int id = -1;
    std::string className;  // "BUTTON", "EDIT", "STATIC", "COMBOBOX", "SCROLLBAR"
    std::string text;  // UTF-8; for an SS_ICON static, the icon's name
    int x = 0, y = 0, cx = 0, cy = 0;
    DWORD style = 0;  // WS_CHILD and WS_VISIBLE included
};

struct DialogTemplate {
    std::string name;
    std::string caption;  // UTF-8
    int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    DWORD style = 0;
    std::string fontName;  // empty: the system font
    int pointSize = 0;
    std::vector<DialogItemTemplate> items;  // template order = tab order
};

// Adds or replaces a template under its name.
void RegisterDialogTemplate(DialogTemplate tmpl);
// The template of that name (case-insensitive), or null. Integer resource
// names (MAKEINTRESOURCE) are looked up as "#<number>".
const DialogTemplate* FindDialogTemplate(LPCSTR name);

// Adds or replaces an icon picture under a name; LoadIconA then finds it.
void RegisterIcon(const std::string& name, Image image);
// The icon of that name (case-insensitive), or null.
const Image* FindIcon(LPCSTR name);

// Decodes the first picture of an icon file (.ico with 1, 4, 8, 24 or 32-bit
// bitmaps). Transparent pixels become black. Returns false, with a message
// in error, for data that is not such a file; never reads outside data.
bool DecodeIconFile(const uint8_t* data, size_t size, Image& out, std::string* error);

// Registers an icon from icon-file bytes; returns false when they do not
// decode (nothing is registered then).
bool RegisterIconFile(const std::string& name, const uint8_t* data, size_t size);

// Names compared as resource names are: ASCII letters without regard to case.
bool ResourceNameEquals(const std::string& a, const std::string& b);

}  // namespace layer
