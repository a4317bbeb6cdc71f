// SPDX-License-Identifier: MIT
// Indexed PNG files for the MAG tool (through libpng).
#pragma once

#include <string>

#include "magtool/magenc.h"

// Reads a palette PNG. A palette of up to 16 entries gives a 16-colour
// picture, a longer one a 256-colour picture. Throws std::runtime_error with
// a message for the user when the file cannot be read or is not indexed.
IndexedImage ReadIndexedPng(const std::string& path);

// Writes the picture as a palette PNG of image.colors entries (4 bits per
// pixel for 16 colours, 8 for 256). Throws std::runtime_error on failure.
void WriteIndexedPng(const std::string& path, const IndexedImage& image);
