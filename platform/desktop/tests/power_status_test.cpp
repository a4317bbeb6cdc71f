// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDBusVariant>
#include <QVariantMap>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/desktop/power_status.h"
#include "platform/desktop/upower_client.h"
#include "testing/files.h"
#include "testing/qt_messages.h"

namespace fs = std::filesystem;
using layer::FillPowerStatus;
using layer::ReadPowerSupplyTree;

namespace {

constexpr DWORD kUnknown = 0xFFFFFFFFu;

using Attrs = std::map<std::string, std::string>;
struct Supply {
    std::string name;
    Attrs attrs;
};

// A power_supply folder of our own, removed again at the end.
class FakeTree {
public:
    // Values in angle brackets make odd files: "<empty>" a file with nothing
    // in it, "<dir>" a folder, "<fifo>" a FIFO, "<dangling>" a link to
    // nothing (a file that cannot be opened).
    void add(const Supply& s) {
        fs::create_directories(dir_.path() / s.name);
        for (const auto& [k, v] : s.attrs) {
            const fs::path p = dir_.path() / s.name / k;
            if (v == "<empty>")
                std::ofstream{p};
            else if (v == "<dir>")
                fs::create_directory(p);
            else if (v == "<fifo>")
                mkfifo(p.c_str(), 0644);
            else if (v == "<dangling>")
                fs::create_symlink(dir_.path() / "nowhere", p);
            else
                std::ofstream(p) << v << "\n";
        }
    }
    void set(const std::string& name, const std::string& key, const std::string& value) {
        std::ofstream(dir_.path() / name / key) << value << "\n";
    }
    std::string root() const { return dir_.path().string(); }

private:
    layer::testing::TempDir dir_{"quolbrix-psu"};
};

SYSTEM_POWER_STATUS Read(const std::string& root, BOOL* ok = nullptr) {
    SYSTEM_POWER_STATUS st{};
    layer::SysfsPowerService svc(root);
    BOOL r = svc.getStatus(st);
    if (ok) *ok = r;
    return st;
}

const Supply kMainsOn{"AC", {{"type", "Mains"}, {"online", "1"}}};
const Supply kMainsOff{"AC", {{"type", "Mains"}, {"online", "0"}}};

struct TreeCase {
    const char* label;
    std::vector<Supply> supplies;
    int ac;
    DWORD life;
    int batteryFlag;  // -1: not checked
};

void PrintTo(const TreeCase& c, std::ostream* os) { *os << c.label; }

class PowerTree : public ::testing::TestWithParam<TreeCase> {};

TEST_P(PowerTree, MapsToTheRecord) {
    const TreeCase& c = GetParam();
    FakeTree tree;
    for (const auto& s : c.supplies) tree.add(s);
    BOOL ok = FALSE;
    SYSTEM_POWER_STATUS st = Read(tree.root(), &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(st.ACLineStatus, c.ac);
    EXPECT_EQ(st.BatteryLifeTime, c.life);
    if (c.batteryFlag >= 0) {
        EXPECT_EQ(st.BatteryFlag, c.batteryFlag);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Trees, PowerTree,
    ::testing::Values(
        TreeCase{"LaptopOnMains",
                 {kMainsOn,
                  {"BAT0",
                   {{"type", "Battery"}, {"status", "Charging"}, {"energy_now", "30000000"},
                    {"power_now", "15000000"}, {"energy_full", "40000000"}}}},
                 1, kUnknown, 1 | 8},
        TreeCase{"OnBatteryWithRate",
                 {kMainsOff,
                  {"BAT0",
                   {{"type", "Battery"}, {"status", "Discharging"}, {"energy_now", "20000000"},
                    {"power_now", "10000000"}, {"energy_full", "40000000"}}}},
                 0, 7200, 0},
        TreeCase{"JustUnpluggedRateZero",
                 {kMainsOff,
                  {"BAT0", {{"type", "Battery"}, {"status", "Discharging"}, {"energy_now", "20000000"}, {"power_now", "0"}}}},
                 0, kUnknown, -1},
        // The idle second battery drains after the first: 30 Wh at 5 W.
        TreeCase{"TwoBatteries",
                 {kMainsOff,
                  {"BAT0", {{"type", "Battery"}, {"status", "Discharging"}, {"energy_now", "10000000"}, {"power_now", "5000000"}}},
                  {"BAT1", {{"type", "Battery"}, {"status", "Unknown"}, {"energy_now", "20000000"}, {"power_now", "0"}}}},
                 0, 21600, -1},
        TreeCase{"ChargeAndCurrent",
                 {kMainsOff,
                  {"BAT0", {{"type", "Battery"}, {"status", "Discharging"}, {"charge_now", "2000000"}, {"current_now", "1000000"}}}},
                 0, 7200, -1},
        // Some drivers give the current as negative while discharging.
        TreeCase{"NegativeCurrentWithVoltage",
                 {kMainsOff,
                  {"BAT0",
                   {{"type", "Battery"}, {"status", "Discharging"}, {"charge_now", "3000000"},
                    {"current_now", "-1500000"}, {"voltage_now", "12000000"}}}},
                 0, 7200, -1},
        TreeCase{"DesktopWithoutBattery", {}, 1, kUnknown, 128},
        TreeCase{"DesktopWithWirelessMouse",
                 {{"hidpp_battery_0",
                   {{"type", "Battery"}, {"scope", "Device"}, {"status", "Discharging"}, {"energy_now", "100"}, {"power_now", "10"}}}},
                 1, kUnknown, 128},
        TreeCase{"UpsOnBattery",
                 {{"ups",
                   {{"type", "UPS"}, {"status", "Discharging"}, {"energy_now", "50000000"}, {"power_now", "100000000"}}}},
                 0, 1800, -1},
        TreeCase{"UpsOnMains",
                 {{"ups", {{"type", "UPS"}, {"status", "Full"}, {"energy_now", "50000000"}, {"power_now", "0"}}}},
                 1, kUnknown, 128},
        // A laptop on mains whose UPS has taken over: the mains is gone.
        TreeCase{"UpsTakesOverFromMains",
                 {kMainsOn,
                  {"ups", {{"type", "UPS"}, {"status", "Discharging"}, {"energy_now", "50000000"}, {"power_now", "50000000"}}}},
                 0, 3600, -1},
        TreeCase{"NoMainsEntryBatteryDischarging",
                 {{"BAT0", {{"type", "Battery"}, {"status", "Discharging"}, {"energy_now", "3600000"}, {"power_now", "3600000"}}}},
                 0, 3600, -1},
        TreeCase{"UsbChargerOnline",
                 {kMainsOff, {"ucsi", {{"type", "USB"}, {"online", "1"}}},
                  {"BAT0", {{"type", "Battery"}, {"status", "Charging"}, {"energy_now", "1"}, {"power_now", "1"}}}},
                 1, kUnknown, -1},
        TreeCase{"AbsentBatteryIgnored",
                 {kMainsOff, {"BAT1", {{"type", "Battery"}, {"present", "0"}, {"status", "Discharging"}}}},
                 0, kUnknown, 128},
        TreeCase{"GarbageValues",
                 {kMainsOff,
                  {"BAT0",
                   {{"type", "Battery"}, {"status", "Discharging"}, {"energy_now", "12abc"},
                    {"power_now", "99999999999999999999999"}, {"capacity", "-7"}}}},
                 0, kUnknown, -1},
        TreeCase{"NoBatteryNoMainsStatusUnknown",
                 {{"BAT0", {{"type", "Battery"}, {"status", "Unknown"}}}}, 255, kUnknown, -1},
        // A mains line that cannot be read is unknown, never off line: in power
        // monitoring off line starts the countdown, and it may end in a power-off.
        TreeCase{"MainsOnlineEmpty", {{"AC", {{"type", "Mains"}, {"online", "<empty>"}}}}, 255, kUnknown, 255},
        TreeCase{"MainsOnlineBlank", {{"AC", {{"type", "Mains"}, {"online", ""}}}}, 255, kUnknown, 255},
        TreeCase{"MainsOnlineGarbage", {{"AC", {{"type", "Mains"}, {"online", "yes"}}}}, 255, kUnknown, 255},
        TreeCase{"MainsOnlineNegative", {{"AC", {{"type", "Mains"}, {"online", "-1"}}}}, 255, kUnknown, 255},
        TreeCase{"MainsOnlineCannotBeOpened", {{"AC", {{"type", "Mains"}, {"online", "<dangling>"}}}}, 255, kUnknown, 255},
        TreeCase{"MainsOnlineIsAFolder", {{"AC", {{"type", "Mains"}, {"online", "<dir>"}}}}, 255, kUnknown, 255},
        TreeCase{"MainsOnlineIsAFifo", {{"AC", {{"type", "Mains"}, {"online", "<fifo>"}}}}, 255, kUnknown, 255},
        TreeCase{"MainsWithoutOnline", {{"AC", {{"type", "Mains"}}}}, 255, kUnknown, 255},
        TreeCase{"MainsGarbageBatteryDischarging",
                 {{"AC", {{"type", "Mains"}, {"online", "garbage"}}},
                  {"BAT0", {{"type", "Battery"}, {"status", "Discharging"}, {"energy_now", "3600000"}, {"power_now", "3600000"}}}},
                 255, kUnknown, -1},
        TreeCase{"OneMainsUnreadableTheOtherOnline",
                 {{"AC", {{"type", "Mains"}, {"online", "<dir>"}}}, {"ucsi", {{"type", "USB"}, {"online", "1"}}}}, 1, kUnknown,
                 128},
        TreeCase{"OneMainsUnreadableTheOtherOffline",
                 {{"AC", {{"type", "Mains"}, {"online", "<fifo>"}}}, {"ucsi", {{"type", "USB"}, {"online", "0"}}}}, 255,
                 kUnknown, 255},
        // USB supplies say 2 for a programmable charger: on line.
        TreeCase{"UsbOnlineTwo", {{"ucsi", {{"type", "USB"}, {"online", "2"}}}}, 1, kUnknown, 128},
        TreeCase{"UpsDischargingBesideUnreadableMains",
                 {{"AC", {{"type", "Mains"}, {"online", "<empty>"}}},
                  {"ups", {{"type", "UPS"}, {"status", "Discharging"}, {"energy_now", "50000000"}, {"power_now", "50000000"}}}},
                 0, 3600, -1},
        TreeCase{"TypeIsAFifo", {{"AC", {{"type", "<fifo>"}, {"online", "0"}}}}, 1, kUnknown, 128}),
    [](const auto& info) { return std::string(info.param.label); });
// clang-format on

TEST(PowerTree, MissingFolderSaysNothingIsKnown) {
    BOOL ok = TRUE;
    SYSTEM_POWER_STATUS st = Read("/nonexistent/power_supply", &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(st.ACLineStatus, 255);
    EXPECT_EQ(st.BatteryLifeTime, kUnknown);
}

TEST(PowerTree, AttributeFileOfAnyLengthIsSafe) {
    FakeTree tree;
    tree.add(kMainsOff);
    tree.add({"BAT0",
              {{"type", "Battery"},
               {"status", "Discharging"},
               {"energy_now", std::string(10000, '9')},
               {"power_now", "1000000"}}});
    SYSTEM_POWER_STATUS st = Read(tree.root());
    EXPECT_EQ(st.ACLineStatus, 0);
    EXPECT_EQ(st.BatteryLifeTime, kUnknown);
}

// A FIFO with a writer behind it would hand over whatever is written into
// it; it is not a supply's attribute and is never read.
TEST(PowerTree, AFifoWithAWriterIsNotRead) {
    FakeTree tree;
    tree.add({"AC", {{"type", "Mains"}, {"online", "<fifo>"}}});
    const std::string fifo = tree.root() + "/AC/online";
    int fd = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "0\n", 2), 2);
    SYSTEM_POWER_STATUS st = Read(tree.root());
    EXPECT_EQ(st.ACLineStatus, 255);
    char buf[4] = {};
    EXPECT_EQ(read(fd, buf, sizeof buf), 2) << "the FIFO was read";
    close(fd);
}

TEST(PowerTree, HugeLifeStaysBelowTheUnknownMark) {
    FakeTree tree;
    tree.add(kMainsOff);
    tree.add(
        {"BAT0",
         {{"type", "Battery"}, {"status", "Discharging"}, {"energy_now", "9000000000000000"}, {"power_now", "1"}}});
    SYSTEM_POWER_STATUS st = Read(tree.root());
    EXPECT_EQ(st.BatteryLifeTime, kUnknown - 1);
}

// The tree is read again once the interval has passed, so a change of the
// mains shows within a fraction of a second; in between the tick reads the
// cache.
TEST(PowerTree, ReReadsAfterTheInterval) {
    FakeTree tree;
    tree.add(kMainsOn);
    tree.add(
        {"BAT0", {{"type", "Battery"}, {"status", "Charging"}, {"energy_now", "10000000"}, {"power_now", "5000000"}}});
    uint64_t now = 1000;
    layer::SysfsPowerService svc(tree.root(), 250, [&] { return now; });
    SYSTEM_POWER_STATUS st{};
    svc.getStatus(st);
    EXPECT_EQ(st.ACLineStatus, 1);

    tree.set("AC", "online", "0");
    tree.set("BAT0", "status", "Discharging");
    now += 100;
    svc.getStatus(st);
    EXPECT_EQ(st.ACLineStatus, 1) << "read again before the interval";
    now += 150;
    svc.getStatus(st);
    EXPECT_EQ(st.ACLineStatus, 0);
    EXPECT_EQ(st.BatteryLifeTime, 7200u);

    tree.set("AC", "online", "1");
    now += 250;
    svc.getStatus(st);
    EXPECT_EQ(st.ACLineStatus, 1);
    EXPECT_EQ(st.BatteryLifeTime, kUnknown);
}

// A tree that cannot be read is said once, not on every reading, and so is
// its coming back.
TEST(PowerTree, SaysOnceThatTheTreeCannotBeRead) {
    FakeTree tree;
    const std::string root = tree.root() + "/later";
    uint64_t now = 1000;
    layer::testing::CaughtMessages caught;
    layer::SysfsPowerService svc(root, 250, [&] { return now; });
    SYSTEM_POWER_STATUS st{};
    for (int k = 0; k < 8; ++k, now += 300) EXPECT_FALSE(svc.getStatus(st));
    EXPECT_EQ(caught.of("quolbrix.services", "the sysfs tree " + root + " cannot be read").size(), 1u) << caught.text();
    tree.add({"later/AC", {{"type", "Mains"}, {"online", "1"}}});
    for (int k = 0; k < 8; ++k, now += 300) EXPECT_TRUE(svc.getStatus(st));
    EXPECT_EQ(caught.of("quolbrix.services", "the sysfs tree " + root + " can be read again").size(), 1u)
        << caught.text();
    EXPECT_EQ(caught.of("quolbrix.services").size(), 2u) << caught.text();
}

TEST(PowerTree, RootFollowsTheEnvironment) {
    setenv("QUOLBRIX_POWER_SUPPLY_DIR", "/tmp/some-tree", 1);
    EXPECT_EQ(layer::PowerSupplyRoot(), "/tmp/some-tree");
    unsetenv("QUOLBRIX_POWER_SUPPLY_DIR");
    EXPECT_EQ(layer::PowerSupplyRoot(), "/sys/class/power_supply");
}

// ---- UPower

struct UPowerCase {
    const char* label;
    layer::UPowerState state;
    int ac;
    DWORD life;
    int batteryFlag;
};

void PrintTo(const UPowerCase& c, std::ostream* os) { *os << c.label; }

class UPowerMapping : public ::testing::TestWithParam<UPowerCase> {};

TEST_P(UPowerMapping, MapsToTheRecord) {
    const UPowerCase& c = GetParam();
    SYSTEM_POWER_STATUS st{};
    FillPowerStatus(layer::MapUPower(c.state), st);
    EXPECT_EQ(st.ACLineStatus, c.ac);
    EXPECT_EQ(st.BatteryLifeTime, c.life);
    if (c.batteryFlag >= 0) {
        EXPECT_EQ(st.BatteryFlag, c.batteryFlag);
    }
}

layer::UPowerState U(bool onBattery, bool present, uint32_t state, int64_t tte, std::optional<double> pct = {}) {
    layer::UPowerState s;
    s.valid = true;
    s.onBattery = onBattery;
    s.displayPresent = present;
    s.displayState = state;
    s.timeToEmpty = tte;
    s.percent = pct;
    return s;
}

layer::UPowerState Unknown(layer::UPowerState s) {
    s.onBattery.reset();
    return s;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    States, UPowerMapping,
    ::testing::Values(UPowerCase{"NothingRead", layer::UPowerState{}, 255, kUnknown, 255},
                      UPowerCase{"ChargingOnMains", U(false, true, 1, 0, 50.0), 1, kUnknown, 8},
                      UPowerCase{"FullOnMainsStaleEstimate", U(false, true, 4, 4000, 100.0), 1, kUnknown, 1},
                      UPowerCase{"Discharging", U(true, true, 2, 5000, 20.0), 0, 5000, 2},
                      UPowerCase{"DischargingNoEstimate", U(true, true, 2, 0), 0, kUnknown, 255},
                      UPowerCase{"DesktopNoBattery", U(false, false, 0, 0), 1, kUnknown, 128},
                      // UPower answers but OnBattery was missing or of another type.
                      UPowerCase{"OnBatteryUnknown", Unknown(U(true, true, 2, 5000, 20.0)), 255, kUnknown, 2}),
    [](const auto& info) { return std::string(info.param.label); });
// clang-format on

// Values as GetAll and PropertiesChanged hand them over, partly wrapped.
TEST(UPowerClient, FollowsPropertyChanges) {
    layer::UPowerClient client;
    client.apply("/org/freedesktop/UPower", {{"OnBattery", QVariant::fromValue(QDBusVariant(true))}});
    client.apply("/org/freedesktop/UPower/devices/DisplayDevice",
                 {{"IsPresent", true}, {"State", 2u}, {"TimeToEmpty", qlonglong(3600)}, {"Percentage", 42.0}});
    SYSTEM_POWER_STATUS st{};
    FillPowerStatus(layer::MapUPower(client.state()), st);
    EXPECT_EQ(st.ACLineStatus, 0);
    EXPECT_EQ(st.BatteryLifeTime, 3600u);
    EXPECT_EQ(st.BatteryLifePercent, 42);

    client.apply("/org/freedesktop/UPower/devices/DisplayDevice", {{"TimeToEmpty", qlonglong(1800)}});
    FillPowerStatus(layer::MapUPower(client.state()), st);
    EXPECT_EQ(st.BatteryLifeTime, 1800u);

    client.apply("/org/freedesktop/UPower", {{"OnBattery", false}});
    client.apply("/org/freedesktop/UPower/devices/DisplayDevice", {{"State", 1u}});
    FillPowerStatus(layer::MapUPower(client.state()), st);
    EXPECT_EQ(st.ACLineStatus, 1);
    EXPECT_EQ(st.BatteryLifeTime, kUnknown);
}

// A property of another type than UPower's own is not guessed at: a string
// or a number for OnBattery leaves the line unknown, until a boolean comes.
TEST(UPowerClient, PropertiesOfTheWrongTypeAreUnknown) {
    const QString manager = "/org/freedesktop/UPower";
    const QString display = "/org/freedesktop/UPower/devices/DisplayDevice";
    struct Case {
        const char* label;
        QVariant onBattery;
    } cases[] = {
        {"string", QVariant(QString("true"))},
        {"wrapped string", QVariant::fromValue(QDBusVariant(QString("false")))},
        {"number", QVariant(1u)},
        {"wrapped number", QVariant::fromValue(QDBusVariant(0))},
        {"nothing", QVariant()},
    };
    for (const Case& c : cases) {
        layer::UPowerClient client;
        client.apply(manager, {{"OnBattery", false}});
        client.apply(display,
                     {{"IsPresent", true}, {"State", 2u}, {"TimeToEmpty", qlonglong(3600)}, {"Percentage", 42.0}});
        client.apply(manager, {{"OnBattery", c.onBattery}});
        SYSTEM_POWER_STATUS st{};
        FillPowerStatus(layer::MapUPower(client.state()), st);
        EXPECT_EQ(st.ACLineStatus, 255) << c.label;
        EXPECT_EQ(st.BatteryLifeTime, kUnknown) << c.label;
        client.apply(manager, {{"OnBattery", true}});
        FillPowerStatus(layer::MapUPower(client.state()), st);
        EXPECT_EQ(st.ACLineStatus, 0) << c.label;
        EXPECT_EQ(st.BatteryLifeTime, 3600u) << c.label;
    }

    layer::UPowerClient client;
    client.apply(manager, {{"OnBattery", true}});
    client.apply(display,
                 {{"IsPresent", QString("yes")}, {"TimeToEmpty", QString("3600")}, {"Percentage", QString("42")}});
    SYSTEM_POWER_STATUS st{};
    FillPowerStatus(layer::MapUPower(client.state()), st);
    EXPECT_EQ(st.ACLineStatus, 0);
    EXPECT_EQ(st.BatteryLifeTime, kUnknown);
    EXPECT_EQ(st.BatteryLifePercent, 255);
    client.apply(display, {{"IsPresent", true}, {"TimeToEmpty", qint32(3600)}, {"Percentage", 42.0}});
    FillPowerStatus(layer::MapUPower(client.state()), st);
    EXPECT_EQ(st.BatteryLifeTime, kUnknown) << "TimeToEmpty is a 64-bit number";
    EXPECT_EQ(st.BatteryLifePercent, 42);
}

// With a tree named in the environment, the bus is not asked at all.
TEST(DesktopPowerService, UsesTheTreeFromTheEnvironment) {
    FakeTree tree;
    tree.add(kMainsOff);
    tree.add({"BAT0",
              {{"type", "Battery"}, {"status", "Discharging"}, {"energy_now", "1000000"}, {"power_now", "1000000"}}});
    setenv("QUOLBRIX_POWER_SUPPLY_DIR", tree.root().c_str(), 1);
    layer::DesktopPowerService svc;
    unsetenv("QUOLBRIX_POWER_SUPPLY_DIR");
    EXPECT_FALSE(svc.usingUPower());
    SYSTEM_POWER_STATUS st{};
    EXPECT_TRUE(svc.getStatus(st));
    EXPECT_EQ(st.ACLineStatus, 0);
    EXPECT_EQ(st.BatteryLifeTime, 3600u);
}

// The source chosen is said with the reason for it.
TEST(DesktopPowerService, SaysWhichSourceAnswersAndWhy) {
    FakeTree tree;
    tree.add(kMainsOff);
    layer::testing::CaughtMessages caught;
    setenv("QUOLBRIX_POWER_SUPPLY_DIR", tree.root().c_str(), 1);
    layer::DesktopPowerService svc;
    unsetenv("QUOLBRIX_POWER_SUPPLY_DIR");
    const auto said = caught.of("quolbrix.services", "power status from the sysfs tree " + tree.root());
    ASSERT_EQ(said.size(), 1u) << caught.text();
    EXPECT_NE(said[0].text.find("QUOLBRIX_POWER_SUPPLY_DIR names it, UPower is not asked"), std::string::npos)
        << said[0].text;
}

}  // namespace
