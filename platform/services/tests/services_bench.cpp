// What a timer tick pays for GetSystemPowerStatus, and what sndPlaySoundA
// costs the GUI thread where no sound server runs.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/services/power_status.h"
#include "platform/services/sound_service.h"

namespace {

std::string MakeTree() {
    char tmpl[] = "/tmp/quolbrix-bench-XXXXXX";
    std::string root = mkdtemp(tmpl);
    std::filesystem::create_directories(root + "/AC");
    std::filesystem::create_directories(root + "/BAT0");
    std::ofstream(root + "/AC/type") << "Mains\n";
    std::ofstream(root + "/AC/online") << "0\n";
    std::ofstream(root + "/BAT0/type") << "Battery\n";
    std::ofstream(root + "/BAT0/status") << "Discharging\n";
    std::ofstream(root + "/BAT0/energy_now") << "20000000\n";
    std::ofstream(root + "/BAT0/power_now") << "10000000\n";
    return root;
}

void BM_SysfsCached(benchmark::State& state) {
    std::string root = MakeTree();
    layer::SysfsPowerService svc(root);
    SYSTEM_POWER_STATUS st{};
    for (auto _ : state) {
        svc.getStatus(st);
        benchmark::DoNotOptimize(st);
    }
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_SysfsCached);

void BM_SysfsRead(benchmark::State& state) {
    std::string root = MakeTree();
    layer::SysfsPowerService svc(root, 0);
    SYSTEM_POWER_STATUS st{};
    for (auto _ : state) {
        svc.getStatus(st);
        benchmark::DoNotOptimize(st);
    }
    std::filesystem::remove_all(root);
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

void BM_SoundNoServer(benchmark::State& state) {
    setenv("PULSE_SERVER", "unix:/nonexistent/quolbrix-no-server", 1);
    layer::DesktopSoundService svc;
    std::string wav = "/tmp/quolbrix-bench.wav";
    std::ofstream(wav) << "RIFF";
    for (auto _ : state) benchmark::DoNotOptimize(svc.play(wav.c_str(), SND_ASYNC | SND_NODEFAULT));
    std::filesystem::remove(wav);
}
BENCHMARK(BM_SoundNoServer)->Unit(benchmark::kMicrosecond);

}  // namespace
