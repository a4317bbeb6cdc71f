// SPDX-License-Identifier: MIT
// Loading the panel picture and making its mask chain at start-up.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "lcdisp/lcdispw.h"

#include "mag/magload.h"

namespace {

const char kCaption[] = "Error at LCDISP";

void Report(const std::string& text, const char* caption = kCaption) {
    MessageBoxA(nullptr, text.c_str(), caption, MB_OK);
}

// Releases the engine's picture; nothing may use it afterwards.
void ReleasePicture() {
    free(dibbits);
    free(dibinfo);
    dibbits = nullptr;
    dibinfo = nullptr;
    dibwidth = dibheight = 0;
}

struct Planes {
    uint16_t* src = nullptr;
    uint16_t* ope = nullptr;
    ~Planes() {
        free(src);
        free(ope);
    }
};

bool SeedInPicture(const SeedLine& s) {
    return s.x >= 0 && static_cast<int64_t>(s.x) < 4 * static_cast<int64_t>(dibwidth) && s.y >= 0 && s.y < dibheight;
}

}  // namespace

int MagDisp(const char* filename) {
    BITMAPINFO* info = nullptr;
    void* bits = nullptr;
    if (MagLoad(filename, info, bits) != 0) {
        dibinfo = nullptr;
        dibbits = nullptr;
        Report(std::string("Cannot load file '") + filename + "'");
        return -1;
    }
    if (info->bmiHeader.biBitCount != 4) {
        // Rejected pictures are released here: the caller never sees them.
        free(bits);
        free(info);
        dibinfo = nullptr;
        dibbits = nullptr;
        Report("This system is design for 16 MAG");
        return -1;
    }
    dibinfo = info;
    dibbits = bits;
    dibwidth = info->bmiHeader.biWidth / 4;
    dibheight = info->bmiHeader.biHeight;
    return 0;
}

bool ExtractMasks(FILE* list, MaskInfo*& chain) {
    chain = nullptr;
    const size_t words = static_cast<size_t>(dibwidth) * static_cast<size_t>(dibheight);
    Planes planes;
    // One word more than needed so that an empty picture still allocates.
    planes.src = static_cast<uint16_t*>(malloc((words + 1) * sizeof(uint16_t)));
    planes.ope = static_cast<uint16_t*>(calloc(words + 1, sizeof(uint16_t)));
    if (!planes.src || !planes.ope) {
        Report("Cannot alloc memory");
        return false;
    }
    const uint16_t* pic = static_cast<const uint16_t*>(dibbits);
    for (size_t i = 0; i < words; i++) planes.src[i] = pic[i] & 0x8888;

    SeedLine seed;
    for (int got; (got = ReadSeedLine(list, seed)) >= 0;) {
        if (got == 0 || !SeedInPicture(seed)) continue;
        FillBox box;
        // A seed on a pixel that cannot be lit gives no mask: its line is
        // dropped.
        if (!FillFromSeed(planes.ope, planes.src, seed.x, seed.y, box)) continue;
        MaskInfo* m = BufferToMask(planes.ope, box);
        if (!m) break;
        // Only the mask's box holds fill bits: clearing it clears the plane.
        for (int32_t j = 0; j < m->sizey; j++)
            memset(CalcLine(planes.ope, m->y + j) + m->x, 0, static_cast<size_t>(m->sizex) * sizeof(uint16_t));
        MaskOff(m);
        m->number = seed.number;
        m->next = chain;
        chain = m;
    }
    return true;
}

MaskInfo* InitializeMask(const char* filename, BITMAPINFO*& _dibinfo, void*& _dibbits) {
    const std::string base = filename;
    const std::string picName = base + ".mag";
    const std::string listName = base + ".hsp";
    const std::string maskName = base + ".wms";
    _dibinfo = nullptr;
    _dibbits = nullptr;

    if (MagDisp(picName.c_str()) != 0) {
        Report("データファイルの読み込みに失敗しました");
        return nullptr;
    }
    _dibbits = dibbits;
    _dibinfo = dibinfo;

    if (MaskInfo* chain = LoadMask(maskName.c_str())) {
        MaskAllOff(chain);
        return chain;
    }

    Report("maskファイルが無いので生成します。\nちょ～っち時間がかかります", "LCDISP System");

    auto fail = [&]() -> MaskInfo* {
        ReleasePicture();
        _dibinfo = nullptr;
        _dibbits = nullptr;
        return nullptr;
    };

    FILE* fp = OpenRegularFile(listName.c_str(), false, "r");
    if (!fp) {
        Report("Cannot load file '" + listName + "'");
        return fail();
    }

    MaskInfo* chain = nullptr;
    const bool planesMade = ExtractMasks(fp, chain);
    fclose(fp);
    if (!planesMade) return fail();

    SaveMask(chain, maskName.c_str());
    if (!chain) return fail();
    return chain;
}
