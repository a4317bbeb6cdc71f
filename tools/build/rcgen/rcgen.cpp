// SPDX-License-Identifier: MIT
// Writes the Windows build's resource script: the four dialog templates as
// the program registers them on Linux (resources/templates.cpp), the icon
// group "QOLBW" from qolbw.ico and the manifest, both beside the script.
//
//   quolbrix_rcgen OUT.rc
//
// The script is UTF-8 (windres -c 65001); styles are written as numbers so
// that it needs no header.
#include <cstdio>
#include <string>

#include "platform/core/resource.h"
#include "resources/resources.h"

namespace {

std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"')
            out += "\"\"";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out + "\"";
}

void WriteDialog(FILE* f, const layer::DialogTemplate& t) {
    std::fprintf(f, "%s DIALOG %d, %d, %d, %d\n", t.name.c_str(), t.x, t.y, t.cx, t.cy);
    std::fprintf(f, "STYLE 0x%08lXL\n", static_cast<unsigned long>(t.style));
    std::fprintf(f, "CAPTION %s\n", Quoted(t.caption).c_str());
    if (!t.fontName.empty()) std::fprintf(f, "FONT %d, %s\n", t.pointSize, Quoted(t.fontName).c_str());
    std::fprintf(f, "BEGIN\n");
    for (const layer::DialogItemTemplate& item : t.items)
        std::fprintf(f, "  CONTROL %s, %d, %s, 0x%08lXL, %d, %d, %d, %d\n", Quoted(item.text).c_str(), item.id,
                     Quoted(item.className).c_str(), static_cast<unsigned long>(item.style), item.x, item.y, item.cx,
                     item.cy);
    std::fprintf(f, "END\n\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.rc\n", argv[0]);
        return 2;
    }
    quolbrix::RegisterProgramResources();
    FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(f, "// Written by quolbrix_rcgen from resources/templates.cpp; do not edit.\n");
    std::fprintf(f, "#pragma code_page(65001)\n\n");
    std::fprintf(f, "1 24 \"quolbrix.manifest\"\n");  // RT_MANIFEST, the process manifest
    std::fprintf(f, "QOLBW ICON \"qolbw.ico\"\n\n");
    for (const char* name : {"ABOUTDIALOG", "APPPALETTE", "SETUPDIALOG", "SOUNDEFFECT"}) {
        const layer::DialogTemplate* t = layer::FindDialogTemplate(name);
        if (!t) {
            std::fprintf(stderr, "quolbrix_rcgen: no dialog template %s\n", name);
            std::fclose(f);
            return 1;
        }
        WriteDialog(f, *t);
    }
    if (std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
