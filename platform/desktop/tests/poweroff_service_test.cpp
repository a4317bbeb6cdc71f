// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/desktop/poweroff_service.h"

namespace {

struct Request {
    std::string method;
    bool interactive;
    bool operator==(const Request&) const = default;
};

class PowerOffTest : public ::testing::Test {
protected:
    void SetUp() override { unsetenv("QUOLBRIX_POWEROFF_DRYRUN"); }
    void TearDown() override { unsetenv("QUOLBRIX_POWEROFF_DRYRUN"); }

    layer::LogindCall fakeLogind(bool accept) {
        return [this, accept](const std::string& method, bool interactive, std::string& error) {
            requests.push_back({method, interactive});
            if (!accept) error = "org.freedesktop.DBus.Error.AccessDenied: not allowed";
            return accept;
        };
    }

    std::vector<Request> requests;
    int accepted = 0;
};

TEST_F(PowerOffTest, DryRunOnlyLogs) {
    setenv("QUOLBRIX_POWEROFF_DRYRUN", "1", 1);
    layer::LogindPowerOffService svc(fakeLogind(true));
    svc.onAccepted = [this] { ++accepted; };
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(svc.requestPowerOff(EWX_SHUTDOWN));
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(requests.empty()) << "logind was asked in a dry run";
    EXPECT_NE(log.find("dry run"), std::string::npos) << log;
    EXPECT_NE(log.find("PowerOff"), std::string::npos) << log;
    EXPECT_EQ(accepted, 1);
}

TEST_F(PowerOffTest, ZeroIsNotADryRun) {
    setenv("QUOLBRIX_POWEROFF_DRYRUN", "0", 1);
    layer::LogindPowerOffService svc(fakeLogind(true));
    EXPECT_TRUE(svc.requestPowerOff(EWX_SHUTDOWN));
    EXPECT_EQ(requests, (std::vector<Request>{{"PowerOff", true}}));
}

TEST_F(PowerOffTest, RefusalIsFalseAndNotAccepted) {
    layer::LogindPowerOffService svc(fakeLogind(false));
    svc.onAccepted = [this] { ++accepted; };
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(svc.requestPowerOff(EWX_SHUTDOWN));
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(accepted, 0);
    EXPECT_NE(log.find("AccessDenied"), std::string::npos) << log;
}

struct FlagCase {
    UINT flags;
    const char* method;  // null: logind is not asked
};

void PrintTo(const FlagCase& c, std::ostream* os) { *os << "flags " << c.flags; }

class PowerOffFlags : public PowerOffTest, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(PowerOffFlags, AsksForTheRightAction) {
    const FlagCase& c = GetParam();
    layer::LogindPowerOffService svc(fakeLogind(true));
    ::testing::internal::CaptureStderr();
    BOOL r = svc.requestPowerOff(c.flags);
    ::testing::internal::GetCapturedStderr();
    if (c.method) {
        EXPECT_TRUE(r);
        EXPECT_EQ(requests, (std::vector<Request>{{c.method, true}}));
    } else {
        EXPECT_FALSE(r);
        EXPECT_TRUE(requests.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Flags, PowerOffFlags,
                         ::testing::Values(FlagCase{EWX_SHUTDOWN, "PowerOff"}, FlagCase{EWX_POWEROFF, "PowerOff"},
                                           FlagCase{EWX_SHUTDOWN | EWX_FORCE, "PowerOff"},
                                           FlagCase{EWX_REBOOT, "Reboot"}, FlagCase{EWX_LOGOFF, nullptr}));

}  // namespace
