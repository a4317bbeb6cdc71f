// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tools/build/soundgen/soundgen.h"

namespace {

// Encodes every generated sound and checks its WAV header at fixed byte offsets, then the length,
// loudness and ends of its samples. The two readers put little-endian bytes back together: 22 56
// 00 00 in hex reads as 0x5622, which is 22050.
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t Get16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

TEST(SoundGen, FourShortCleanPcmFiles) {
    const std::vector<soundgen::Sound> sounds = soundgen::MakeSounds();
    ASSERT_EQ(sounds.size(), 4u);
    std::set<std::string> names;
    std::set<std::vector<int16_t>> bodies;
    for (const soundgen::Sound& s : sounds) {
        SCOPED_TRACE(s.file);
        names.insert(s.file);
        // Sets drop duplicates, so four entries at the end prove that no two sounds share a name
        // or the same samples.
        bodies.insert(s.samples);
        const std::vector<uint8_t> b = soundgen::WavBytes(s.samples);
        // Stops here on a short buffer, since the reads below use fixed offsets.
        ASSERT_GE(b.size(), 44u);
        EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
        // The RIFF size leaves out its own tag and size field, 8 bytes.
        EXPECT_EQ(Get32(b, 4), b.size() - 8);
        EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(Get32(b, 16), 16u);
        EXPECT_EQ(Get16(b, 20), 1);  // PCM
        EXPECT_EQ(Get16(b, 22), 1);  // mono
        EXPECT_EQ(Get32(b, 24), static_cast<uint32_t>(soundgen::kRate));
        EXPECT_EQ(Get32(b, 28), static_cast<uint32_t>(soundgen::kRate * 2));
        EXPECT_EQ(Get16(b, 32), 2);
        EXPECT_EQ(Get16(b, 34), 16);
        EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
        EXPECT_EQ(Get32(b, 40), b.size() - 44);
        EXPECT_EQ(Get32(b, 40), s.samples.size() * 2);

        // Short, loud enough, never clipped, no click at either end.
        const double seconds = static_cast<double>(s.samples.size()) / soundgen::kRate;
        EXPECT_GT(seconds, 0.2);
        EXPECT_LT(seconds, 1.5);
        int peak = 0;
        for (int16_t v : s.samples) peak = std::max(peak, std::abs(static_cast<int>(v)));
        // Pcm scales the loudest sample to 0.7 * 32767, about 22937, which lies between these
        // bounds.
        EXPECT_GT(peak, 16000);
        EXPECT_LT(peak, 32767);
        // The attack factor is 0 at t = 0, and the release has nearly reached 0 by the last
        // sample.
        EXPECT_LT(std::abs(static_cast<int>(s.samples.front())), 200);
        EXPECT_LT(std::abs(static_cast<int>(s.samples.back())), 200);
        EXPECT_EQ(Get16(b, 44), static_cast<uint16_t>(s.samples[0]));
    }
    EXPECT_EQ(names.size(), 4u);
    EXPECT_EQ(bodies.size(), 4u);
}

}  // namespace
