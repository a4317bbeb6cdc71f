// SPDX-License-Identifier: MIT
// The gadget's own event sounds: short chimes synthesised at build time and
// written as 16-bit mono PCM WAV files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace soundgen {

constexpr int kRate = 22050;

struct Sound {
    const char* file;  // file name, ".wav"
    const char* event;  // what it is for
    std::vector<int16_t> samples;
};

// The four sounds, in the order of the program's events: switch to internal
// power, switch to external power, one minute left, activity stopped.
std::vector<Sound> MakeSounds();

// The RIFF/WAVE bytes of a sound.
std::vector<uint8_t> WavBytes(const std::vector<int16_t>& samples, int rate = kRate);

}  // namespace soundgen
