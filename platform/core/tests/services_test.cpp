// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <memory>

#include "platform/services.h"
#include "platform/win32.h"
#include "testing/fakes.h"

namespace {

struct ServicesTest : ::testing::Test {
    void TearDown() override {
        layer::SetClockService(nullptr);
        layer::SetPowerService(nullptr);
        layer::SetSoundService(nullptr);
    }
};

TEST_F(ServicesTest, TickCountIsThirtyTwoBitsAndWraps) {
    auto clock = std::make_shared<layer::testing::FakeClock>(0xFFFFFFFFull - 5, 1000);
    layer::SetClockService(clock);
    EXPECT_EQ(GetTickCount(), 0xFFFFFFFAu);
    DWORD before = GetTickCount();
    clock->advance(10);
    EXPECT_EQ(GetTickCount(), 4u);
    EXPECT_EQ(static_cast<DWORD>(GetTickCount() - before), 10u);  // differences survive the wrap
    time_t t = 0;
    EXPECT_EQ(layer::time(&t), 1000);
    EXPECT_EQ(t, 1000);
}

TEST_F(ServicesTest, DefaultPowerStatusSaysUnknown) {
    SYSTEM_POWER_STATUS s{};
    s.ACLineStatus = 1;
    s.BatteryLifeTime = 5;
    EXPECT_FALSE(GetSystemPowerStatus(&s));
    EXPECT_EQ(s.ACLineStatus, 255);
    EXPECT_EQ(s.BatteryLifeTime, 0xFFFFFFFFu);
    EXPECT_FALSE(GetSystemPowerStatus(nullptr));
}

TEST_F(ServicesTest, InstalledServicesAreUsedAndNullRestoresTheDefault) {
    struct Battery : layer::PowerService {
        BOOL getStatus(SYSTEM_POWER_STATUS& s) override {
            s.ACLineStatus = 0;
            s.BatteryLifeTime = 1234;
            return TRUE;
        }
    };
    struct Player : layer::SoundService {
        std::string last;
        BOOL play(const char* name, UINT) override {
            last = name ? name : "(stop)";
            return TRUE;
        }
    };
    layer::SetPowerService(std::make_shared<Battery>());
    auto player = std::make_shared<Player>();
    layer::SetSoundService(player);
    SYSTEM_POWER_STATUS s{};
    EXPECT_TRUE(GetSystemPowerStatus(&s));
    EXPECT_EQ(s.ACLineStatus, 0);
    EXPECT_EQ(s.BatteryLifeTime, 1234u);
    EXPECT_TRUE(sndPlaySoundA("a.wav", SND_ASYNC));
    EXPECT_EQ(player->last, "a.wav");
    layer::SetSoundService(nullptr);
    EXPECT_FALSE(sndPlaySoundA("a.wav", SND_ASYNC));
    layer::SetPowerService(nullptr);
    EXPECT_FALSE(GetSystemPowerStatus(&s));
}

TEST_F(ServicesTest, ConsoleMessageBoxWritesToStandardErrorAndAnswersOk) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxA(nullptr, "起動に失敗しました", "Quolbrix", MB_OK), IDOK);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Quolbrix: 起動に失敗しました\n");
}

}  // namespace
