// SPDX-License-Identifier: MIT
#include "tools/build/soundgen/soundgen.h"

#include <algorithm>
#include <cmath>

namespace soundgen {

namespace {

// One struck tone: a sine with two overtones, a 4 ms attack and an
// exponential decay, added into out from start seconds on.
void Tone(std::vector<double>& out, double start, double freq, double length, double decay, double level) {
    constexpr double kPi = 3.14159265358979323846;
    const size_t first = static_cast<size_t>(start * kRate);
    const size_t count = static_cast<size_t>(length * kRate);
    if (out.size() < first + count) out.resize(first + count, 0.0);
    for (size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double attack = std::min(1.0, t / 0.004);
        const double release = std::min(1.0, (length - t) / 0.01);  // no click at the end
        const double env = attack * release * std::exp(-t / decay);
        const double w = 2 * kPi * freq * t;
        out[first + i] += level * env * (std::sin(w) + 0.3 * std::sin(2 * w) + 0.12 * std::sin(3 * w));
    }
}

std::vector<int16_t> Pcm(const std::vector<double>& v) {
    double peak = 0;
    for (double s : v) peak = std::max(peak, std::abs(s));
    const double scale = peak > 0 ? 0.7 * 32767 / peak : 0;  // 3 dB below full scale
    std::vector<int16_t> out;
    out.reserve(v.size());
    for (double s : v) out.push_back(static_cast<int16_t>(std::lround(s * scale)));
    return out;
}

void Put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
void PutTag(std::vector<uint8_t>& b, const char* tag) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(tag[i]));
}

}  // namespace

std::vector<Sound> MakeSounds() {
    std::vector<Sound> sounds;
    std::vector<double> v;

    // On battery: a falling pair, E6 then A5.
    Tone(v, 0.00, 1318.5, 0.25, 0.08, 1.0);
    Tone(v, 0.12, 880.0, 0.45, 0.14, 1.0);
    sounds.push_back({"internal-power.wav", "switch to internal power", Pcm(v)});

    // Mains again: a rising pair, A5 then E6.
    v.clear();
    Tone(v, 0.00, 880.0, 0.25, 0.08, 1.0);
    Tone(v, 0.12, 1318.5, 0.45, 0.14, 1.0);
    sounds.push_back({"external-power.wav", "switch to external power", Pcm(v)});

    // One minute left: three short high beeps.
    v.clear();
    for (int i = 0; i < 3; ++i) Tone(v, 0.15 * i, 1760.0, 0.12, 0.05, 1.0);
    sounds.push_back({"one-minute.wav", "one minute left", Pcm(v)});

    // Stopped: a low chord that dies away, C5 E5 G5 over C4.
    v.clear();
    Tone(v, 0.00, 261.6, 1.2, 0.35, 0.8);
    Tone(v, 0.00, 523.3, 1.2, 0.30, 0.6);
    Tone(v, 0.03, 659.3, 1.1, 0.28, 0.5);
    Tone(v, 0.06, 784.0, 1.0, 0.25, 0.45);
    sounds.push_back({"stopped.wav", "activity stopped", Pcm(v)});
    return sounds;
}

std::vector<uint8_t> WavBytes(const std::vector<int16_t>& samples, int rate) {
    const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
    std::vector<uint8_t> b;
    b.reserve(44 + data);
    PutTag(b, "RIFF");
    Put32(b, 36 + data);
    PutTag(b, "WAVE");
    PutTag(b, "fmt ");
    Put32(b, 16);
    Put16(b, 1);  // PCM
    Put16(b, 1);  // mono
    Put32(b, static_cast<uint32_t>(rate));
    Put32(b, static_cast<uint32_t>(rate) * 2);  // bytes per second
    Put16(b, 2);  // block align
    Put16(b, 16);  // bits per sample
    PutTag(b, "data");
    Put32(b, data);
    for (int16_t s : samples) Put16(b, static_cast<uint16_t>(s));
    return b;
}

}  // namespace soundgen
