// SPDX-License-Identifier: MIT
// The set pixels of a mask, for the tests that compare masks with pictures
// and surfaces: `for (MaskPixel p : MaskPixels(*m))` in the order of the row
// data, rows from the box's first upwards, columns left to right.
#pragma once

#include <cstddef>

#include "lcdisp/lcdispw.h"

namespace lcdtest {

// A picture column and a row counted from the picture's bottom, as the
// mask's box counts them; callers turn it top-down for their own height.
struct MaskPixel {
    int x;
    int row;
};

class MaskPixels {
public:
    class iterator {
    public:
        iterator(const MaskInfo& m, size_t bit) : m_(&m), bit_(bit) { SkipClear(); }
        MaskPixel operator*() const {
            const int word = static_cast<int>(bit_ / 4), k = static_cast<int>(bit_ % 4);
            return {4 * (m_->x + word % m_->sizex) + k, m_->y + word / m_->sizex};
        }
        iterator& operator++() {
            ++bit_;
            SkipClear();
            return *this;
        }
        bool operator!=(const iterator& o) const { return bit_ != o.bit_; }

    private:
        void SkipClear() {
            while (bit_ < Bits(*m_) && !(m_->mask[bit_ / 4] & _BitMask[bit_ % 4])) ++bit_;
        }
        const MaskInfo* m_;
        size_t bit_;  // 4 per word of the row data
    };

    explicit MaskPixels(const MaskInfo& m) : m_(m) {}
    iterator begin() const { return iterator(m_, 0); }
    iterator end() const { return iterator(m_, Bits(m_)); }

private:
    static size_t Bits(const MaskInfo& m) {
        return m.sizex > 0 && m.sizey > 0 ? static_cast<size_t>(m.sizex) * m.sizey * 4 : 0;
    }
    const MaskInfo& m_;
};

}  // namespace lcdtest
