// SPDX-License-Identifier: MIT
// GetSystemPowerStatus from the desktop: UPower over the system bus when it
// runs, otherwise the kernel's power_supply class in sysfs.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/services.h"

namespace layer {

// What a source could tell about the machine's power, before it is put into
// the platform's record.
struct PowerReading {
    enum class Line { Unknown, Offline, Online };
    Line line = Line::Unknown;
    bool hasBattery = false;
    bool charging = false;
    std::optional<uint64_t> secondsLeft;  // only while discharging with a known rate
    std::optional<double> percent;  // 0..100
};

// Fills the record the way the platform documents it: AC 0/1/255,
// BatteryLifeTime seconds or 0xFFFFFFFF, flags and percent (255 unknown).
void FillPowerStatus(const PowerReading& reading, SYSTEM_POWER_STATUS& out);

// Reads a power_supply tree (normally /sys/class/power_supply). Supplies of
// scope Device (mice, headsets) are not the machine's and are skipped.
// Returns nullopt when the folder cannot be read at all.
std::optional<PowerReading> ReadPowerSupplyTree(const std::string& root);

// The properties UPower gives us, as last seen.
// A property that was missing or of the wrong type is unknown.
struct UPowerState {
    bool valid = false;  // the manager answered
    std::optional<bool> onBattery;
    bool displayPresent = false;
    uint32_t displayState = 0;  // 1 charging, 2 discharging, 3 empty, 4 full, 5/6 pending
    int64_t timeToEmpty = 0;  // seconds; 0 unknown
    std::optional<double> percent;
};
PowerReading MapUPower(const UPowerState& state);

// The sysfs source with a small cache: a tick may ask hundreds of times a
// second, the tree is read again only after minIntervalMs.
class SysfsPowerService : public PowerService {
public:
    using NowFn = std::function<uint64_t()>;  // monotonic milliseconds
    explicit SysfsPowerService(std::string root, uint64_t minIntervalMs = 250, NowFn now = {});
    BOOL getStatus(SYSTEM_POWER_STATUS& status) override;
    const std::string& root() const { return root_; }

private:
    std::string root_;
    uint64_t minIntervalMs_;
    NowFn now_;
    bool haveReading_ = false;
    uint64_t readAt_ = 0;
    std::optional<PowerReading> cached_;
};

// The folder the sysfs source reads: QUOLBRIX_POWER_SUPPLY_DIR when set,
// else /sys/class/power_supply.
std::string PowerSupplyRoot();

class UPowerClient;

// UPower when it answers on the system bus, the sysfs source otherwise (and
// when QUOLBRIX_POWER_SUPPLY_DIR points at a tree of its own). Needs a Qt
// event loop on the creating thread for PropertiesChanged.
class DesktopPowerService : public PowerService {
public:
    // With startUPower false, UPower waits for startUPower() (the sysfs
    // source answers until then).
    explicit DesktopPowerService(bool startUPower = true);
    ~DesktopPowerService() override;
    BOOL getStatus(SYSTEM_POWER_STATUS& status) override;
    bool usingUPower() const;
    // Connects to UPower and reads its state, once; its calls wait for the
    // system bus (and for UPower to start, when it is bus-activated).
    void startUPower();

private:
    std::unique_ptr<UPowerClient> upower_;
    SysfsPowerService sysfs_;
};

}  // namespace layer
