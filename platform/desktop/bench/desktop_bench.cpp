// SPDX-License-Identifier: MIT
// What a timer tick pays for GetSystemPowerStatus, and what sndPlaySoundA
// costs the GUI thread where no sound server runs.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>

#include <filesystem>
#include <fstream>

#include "platform/desktop/power_status.h"
#include "platform/desktop/sound_service.h"
#include "testing/files.h"

namespace {

// A power_supply folder on battery in root.
void MakeTree(const std::string& root) {
    std::filesystem::create_directories(root + "/AC");
    std::filesystem::create_directories(root + "/BAT0");
    std::ofstream(root + "/AC/type") << "Mains\n";
    std::ofstream(root + "/AC/online") << "0\n";
    std::ofstream(root + "/BAT0/type") << "Battery\n";
    std::ofstream(root + "/BAT0/status") << "Discharging\n";
    std::ofstream(root + "/BAT0/energy_now") << "20000000\n";
    std::ofstream(root + "/BAT0/power_now") << "10000000\n";
}

void BM_SysfsCached(benchmark::State& state) {
    layer::testing::TempDir dir("quolbrix-bench");
    const std::string root = dir.path().string();
    MakeTree(root);
    layer::SysfsPowerService svc(root);
    SYSTEM_POWER_STATUS st{};
    for (auto _ : state) {
        svc.getStatus(st);
        benchmark::DoNotOptimize(st);
    }
}
BENCHMARK(BM_SysfsCached);

void BM_SysfsRead(benchmark::State& state) {
    layer::testing::TempDir dir("quolbrix-bench");
    const std::string root = dir.path().string();
    MakeTree(root);
    layer::SysfsPowerService svc(root, 0);
    SYSTEM_POWER_STATUS st{};
    for (auto _ : state) {
        svc.getStatus(st);
        benchmark::DoNotOptimize(st);
    }
}
BENCHMARK(BM_SysfsRead);

void BM_UPowerCached(benchmark::State& state) {
    layer::UPowerState s;
    s.valid = true;
    s.onBattery = true;
    s.displayPresent = true;
    s.displayState = 2;
    s.timeToEmpty = 5000;
    SYSTEM_POWER_STATUS st{};
    for (auto _ : state) {
        layer::FillPowerStatus(layer::MapUPower(s), st);
        benchmark::DoNotOptimize(st);
    }
}
BENCHMARK(BM_UPowerCached);

// A valid 200 ms PCM file.
std::string BenchWav() {
    std::string path = "/tmp/quolbrix-bench.wav";
    const uint32_t rate = 8000, samples = 1600, bytes = samples * 2;
    std::ofstream f(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    f.write("RIFF", 4);
    u32(36 + bytes);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    f.write("data", 4);
    u32(bytes);
    for (uint32_t i = 0; i < samples; ++i) u16(static_cast<uint16_t>(i * 97));
    return path;
}

// Each call replaces the sound before (as the gadget's events do).
void PlayLoop(benchmark::State& state) {
    layer::DesktopSoundService svc;
    std::string wav = BenchWav();
    for (auto _ : state) benchmark::DoNotOptimize(svc.play(wav.c_str(), SND_ASYNC | SND_NODEFAULT));
    svc.play(nullptr, SND_ASYNC);
    std::filesystem::remove(wav);
}

void BM_SoundNoServer(benchmark::State& state) {
    const char* old = std::getenv("PULSE_SERVER");
    std::string saved = old ? old : "";
    setenv("PULSE_SERVER", "unix:/nonexistent/quolbrix-no-server", 1);
    PlayLoop(state);
    if (old)
        setenv("PULSE_SERVER", saved.c_str(), 1);
    else
        unsetenv("PULSE_SERVER");
}
BENCHMARK(BM_SoundNoServer)->Unit(benchmark::kMicrosecond);

// Through the server named by PULSE_SERVER.
void BM_SoundWithServer(benchmark::State& state) {
    if (!std::getenv("PULSE_SERVER")) {
        state.SkipWithError("PULSE_SERVER not set");
        return;
    }
    PlayLoop(state);
}
BENCHMARK(BM_SoundWithServer)->Unit(benchmark::kMicrosecond);

}  // namespace
