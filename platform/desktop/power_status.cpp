// SPDX-License-Identifier: MIT
#include "platform/desktop/power_status.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/desktop/diagnostics.h"

namespace layer {

namespace {

constexpr DWORD kUnknownTime = 0xFFFFFFFFu;

// A sysfs attribute is a short line of text in a regular file; anything
// longer is not ours, and anything else (a folder, a FIFO, a device) is
// never read, so a tree of the wrong shape cannot block a tick.
std::optional<std::string> ReadAttr(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    char buf[128];
    ssize_t n;
    do {
        n = ::read(fd, buf, sizeof buf);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n < 0) return std::nullopt;
    std::string s(buf, static_cast<size_t>(n));
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
    size_t start = s.find_first_not_of(" \t");
    if (start == std::string::npos) return std::string();
    return s.substr(start);
}

std::optional<int64_t> ReadInt(const std::string& path) {
    auto text = ReadAttr(path);
    if (!text || text->empty()) return std::nullopt;
    int64_t v = 0;
    const char* first = text->data();
    const char* last = first + text->size();
    auto [ptr, ec] = std::from_chars(first, last, v);
    if (ec != std::errc() || ptr != last) return std::nullopt;
    return v;
}

struct BatteryFigures {
    bool discharging = false;
    bool charging = false;
    bool knownStatus = false;
    // Remaining amount and rate, in energy (uWh, uW) when the driver gives
    // energy or a voltage, else in charge (uAh, uA).
    bool energyUnits = true;
    std::optional<double> remaining;
    std::optional<double> rate;
    std::optional<int64_t> timeToEmpty;
    std::optional<double> percent;
};

BatteryFigures ReadBattery(const std::string& dir) {
    BatteryFigures b;
    if (auto status = ReadAttr(dir + "/status")) {
        b.discharging = *status == "Discharging";
        b.charging = *status == "Charging";
        b.knownStatus =
            *status == "Discharging" || *status == "Charging" || *status == "Full" || *status == "Not charging";
    }
    auto voltage = ReadInt(dir + "/voltage_now");
    double volts = voltage && *voltage > 0 ? static_cast<double>(*voltage) / 1e6 : 0.0;
    auto energyNow = ReadInt(dir + "/energy_now");
    auto powerNow = ReadInt(dir + "/power_now");
    auto chargeNow = ReadInt(dir + "/charge_now");
    auto currentNow = ReadInt(dir + "/current_now");
    auto energyFull = ReadInt(dir + "/energy_full");
    auto chargeFull = ReadInt(dir + "/charge_full");

    if (energyNow && *energyNow >= 0) {
        b.remaining = static_cast<double>(*energyNow);
        if (powerNow)
            b.rate = std::fabs(static_cast<double>(*powerNow));
        else if (currentNow && volts > 0)
            b.rate = std::fabs(static_cast<double>(*currentNow)) * volts;
        if (energyFull && *energyFull > 0)
            b.percent = 100.0 * static_cast<double>(*energyNow) / static_cast<double>(*energyFull);
    } else if (chargeNow && *chargeNow >= 0) {
        if (volts > 0 && (currentNow || !powerNow)) {
            b.remaining = static_cast<double>(*chargeNow) * volts;
            if (currentNow) b.rate = std::fabs(static_cast<double>(*currentNow)) * volts;
        } else if (volts > 0 && powerNow) {
            b.remaining = static_cast<double>(*chargeNow) * volts;
            b.rate = std::fabs(static_cast<double>(*powerNow));
        } else {
            b.energyUnits = false;
            b.remaining = static_cast<double>(*chargeNow);
            if (currentNow) b.rate = std::fabs(static_cast<double>(*currentNow));
        }
        if (chargeFull && *chargeFull > 0)
            b.percent = 100.0 * static_cast<double>(*chargeNow) / static_cast<double>(*chargeFull);
    }
    if (auto capacity = ReadInt(dir + "/capacity"); capacity && *capacity >= 0)
        b.percent = static_cast<double>(*capacity);
    if (b.percent) b.percent = std::clamp(*b.percent, 0.0, 100.0);
    if (auto tte = ReadInt(dir + "/time_to_empty_now"); tte && *tte > 0) b.timeToEmpty = *tte;
    return b;
}

}  // namespace

void FillPowerStatus(const PowerReading& r, SYSTEM_POWER_STATUS& out) {
    out.ACLineStatus = r.line == PowerReading::Line::Offline ? 0 : r.line == PowerReading::Line::Online ? 1 : 255;
    out.SystemStatusFlag = 0;
    out.BatteryFullLifeTime = kUnknownTime;
    out.BatteryLifeTime = kUnknownTime;
    if (r.line != PowerReading::Line::Online && r.secondsLeft && *r.secondsLeft > 0)
        out.BatteryLifeTime = static_cast<DWORD>(std::min<uint64_t>(*r.secondsLeft, kUnknownTime - 1));
    if (!r.hasBattery) {
        out.BatteryFlag = r.line == PowerReading::Line::Unknown ? 255 : 128;
        out.BatteryLifePercent = 255;
        return;
    }
    BYTE flag = 0;
    if (r.percent) {
        double p = *r.percent;
        if (p > 66) flag |= 1;
        if (p < 33) flag |= 2;
        if (p < 5) flag |= 4;
        out.BatteryLifePercent = static_cast<BYTE>(std::lround(std::clamp(p, 0.0, 100.0)));
    } else {
        out.BatteryLifePercent = 255;
    }
    if (r.charging) flag |= 8;
    out.BatteryFlag = (flag == 0 && !r.percent) ? 255 : flag;
}

std::optional<PowerReading> ReadPowerSupplyTree(const std::string& root) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::directory_iterator it(root, ec);
    if (ec) return std::nullopt;

    // A supply's "online" that cannot be read says nothing: it is neither
    // on line nor off line.
    bool anyMains = false, mainsOnline = false, mainsUnknown = false;
    bool upsDischarging = false;
    std::vector<BatteryFigures> batteries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::string dir = it->path().string();
        auto type = ReadAttr(dir + "/type");
        if (!type) continue;
        if (auto scope = ReadAttr(dir + "/scope"); scope && *scope == "Device") continue;
        if (*type == "Mains" || *type == "USB") {
            anyMains = true;
            auto online = ReadInt(dir + "/online");
            if (!online || *online < 0)
                mainsUnknown = true;
            else if (*online > 0)
                mainsOnline = true;
        } else if (*type == "Battery" || *type == "UPS") {
            if (auto present = ReadInt(dir + "/present"); present && *present == 0) continue;
            BatteryFigures b = ReadBattery(dir);
            if (*type == "UPS") {
                // A UPS running on its own battery means the mains is gone,
                // whatever the machine's own supply says; while it is on
                // mains its charge says nothing about this machine's time.
                if (!b.discharging) continue;
                upsDischarging = true;
            }
            batteries.push_back(b);
        }
    }

    PowerReading r;
    r.hasBattery = !batteries.empty();
    bool anyDischarging = false, anyKnown = false;
    for (const auto& b : batteries) {
        anyDischarging |= b.discharging;
        anyKnown |= b.knownStatus;
        r.charging |= b.charging;
    }
    if (upsDischarging)
        r.line = PowerReading::Line::Offline;
    else if (mainsOnline)
        r.line = PowerReading::Line::Online;
    else if (mainsUnknown)
        r.line = PowerReading::Line::Unknown;  // the unreadable one may be the supply in use
    else if (anyMains)
        r.line = PowerReading::Line::Offline;
    else if (batteries.empty())
        r.line = PowerReading::Line::Online;  // a desktop: nothing but the mains can run it
    else if (anyDischarging)
        r.line = PowerReading::Line::Offline;
    else
        r.line = anyKnown ? PowerReading::Line::Online : PowerReading::Line::Unknown;

    // Time to empty: everything left over the whole drain, per unit kind.
    double energyLeft = 0, energyRate = 0, chargeLeft = 0, chargeRate = 0;
    int64_t reportedTime = 0;
    bool haveRate = false;
    double percentSum = 0;
    int percentCount = 0;
    for (const auto& b : batteries) {
        if (b.remaining) {
            (b.energyUnits ? energyLeft : chargeLeft) += *b.remaining;
            if (b.rate && *b.rate > 0) {
                (b.energyUnits ? energyRate : chargeRate) += *b.rate;
                haveRate = true;
            }
        }
        if (b.timeToEmpty) reportedTime += *b.timeToEmpty;
        if (b.percent) {
            percentSum += *b.percent;
            ++percentCount;
        }
    }
    if (percentCount > 0) r.percent = percentSum / percentCount;
    if (r.line == PowerReading::Line::Offline) {
        double seconds = 0;
        if (haveRate) {
            if (energyRate > 0) seconds += energyLeft / energyRate * 3600.0;
            if (chargeRate > 0) seconds += chargeLeft / chargeRate * 3600.0;
        } else if (reportedTime > 0) {
            seconds = static_cast<double>(reportedTime);
        }
        if (seconds >= 1 && std::isfinite(seconds))
            r.secondsLeft = static_cast<uint64_t>(std::min(seconds, 4294967294.0));
    }
    return r;
}

PowerReading MapUPower(const UPowerState& s) {
    PowerReading r;
    if (!s.valid) return r;
    if (s.onBattery) r.line = *s.onBattery ? PowerReading::Line::Offline : PowerReading::Line::Online;
    r.hasBattery = s.displayPresent;
    if (!s.displayPresent) return r;
    r.charging = s.displayState == 1;
    r.percent = s.percent;
    // UPower says 0 when it has no estimate yet (just unplugged, or over 20 h).
    if (r.line == PowerReading::Line::Offline && s.timeToEmpty > 0)
        r.secondsLeft = static_cast<uint64_t>(s.timeToEmpty);
    return r;
}

SysfsPowerService::SysfsPowerService(std::string root, uint64_t minIntervalMs, NowFn now)
    : root_(std::move(root)), minIntervalMs_(minIntervalMs), now_(std::move(now)) {
    if (!now_) {
        now_ = [] {
            return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now().time_since_epoch())
                                             .count());
        };
    }
}

BOOL SysfsPowerService::getStatus(SYSTEM_POWER_STATUS& status) {
    uint64_t t = now_();
    if (!haveReading_ || t - readAt_ >= minIntervalMs_) {
        const bool couldRead = !haveReading_ || cached_.has_value();
        cached_ = ReadPowerSupplyTree(root_);
        readAt_ = t;
        haveReading_ = true;
        // Said when it changes, not on every reading.
        if (couldRead != cached_.has_value())
            qCInfo(lcServices,
                   cached_ ? "the sysfs tree %s can be read again"
                           : "the sysfs tree %s cannot be read: the power status is unknown",
                   root_.c_str());
    }
    FillPowerStatus(cached_ ? *cached_ : PowerReading{}, status);
    return cached_ ? TRUE : FALSE;
}

std::string PowerSupplyRoot() {
    const char* env = std::getenv("QUOLBRIX_POWER_SUPPLY_DIR");
    return env && *env ? std::string(env) : std::string("/sys/class/power_supply");
}

}  // namespace layer
