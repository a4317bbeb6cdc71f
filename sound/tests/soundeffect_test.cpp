// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>

#include "sound/sndefect.h"
#include "testing/fakes.h"
#include "testing/files.h"

namespace {

using layer::testing::RecordingSound;
using layer::testing::ScopedWinIni;
using layer::testing::SoundCall;

const char* const kNames[4] = {"内部電源切替", "外部電源切替", "残り１分", "活動停止"};

std::string Key(int n) { return "ApplicationSound(" + std::to_string(n) + ")"; }

struct Sounds : SoundEffect {
    Sounds() : SoundEffect(nullptr, nullptr, "QuolbrixWindows", kNames, 4) {}
    using SoundEffect::SaveSoundSetting;
};

// Whether text is whole UTF-8: every multi-byte sequence complete.
bool WholeUtf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

class SoundEffectTest : public ::testing::Test {
protected:
    void SetUp() override { layer::SetSoundService(sound); }
    void TearDown() override { layer::SetSoundService(nullptr); }
    void FillAll(const std::string& value) {
        for (int n = 0; n < 4; ++n) ini.Set(Key(n), value);
    }

    ScopedWinIni ini;
    std::shared_ptr<RecordingSound> sound = std::make_shared<RecordingSound>();
};

TEST_F(SoundEffectTest, FirstStartWritesEmptySwitchedOffEntries) {
    Sounds s;
    EXPECT_EQ(s.SoundNum, 4);
    EXPECT_EQ(s.AllStop, 0);
    EXPECT_EQ(s.dlgnow, 0);
    for (int n = 0; n < 4; ++n) {
        EXPECT_STREQ(s.soundSet[n].SoundName, kNames[n]);
        EXPECT_NE(s.soundSet[n].SoundName, kNames[n]) << "the table keeps its own copy";
        EXPECT_STREQ(s.soundSet[n].FileName, "");
        EXPECT_EQ(s.soundSet[n].SoundOnOff, 0);
        EXPECT_EQ(ini.Get(Key(n)), "0");
    }
    EXPECT_EQ(ini.Get("AllSoundDisable"), "Off");
}

struct EntryCase {
    const char* stored;
    int on;
    const char* file;
};

void PrintTo(const EntryCase& c, std::ostream* os) { *os << '"' << c.stored << '"'; }

class SoundEntryTest : public SoundEffectTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(SoundEntryTest, FlagCharacterAndFileName) {
    const EntryCase& c = GetParam();
    FillAll("0");
    ini.Set(Key(2), c.stored);
    Sounds s;
    EXPECT_EQ(s.soundSet[2].SoundOnOff, c.on);
    EXPECT_STREQ(s.soundSet[2].FileName, c.file);
    EXPECT_EQ(ini.Get(Key(2)), c.stored) << "complete tables are not written back";
}

INSTANTIATE_TEST_SUITE_P(Values, SoundEntryTest,
                         ::testing::Values(EntryCase{"1", 1, ""}, EntryCase{"0", 0, ""},
                                           EntryCase{"1/sounds/ding.wav", 1, "/sounds/ding.wav"},
                                           EntryCase{"0/sounds/ding.wav", 0, "/sounds/ding.wav"},
                                           EntryCase{"x/sounds/ding.wav", 0, "/sounds/ding.wav"},
                                           EntryCase{"11", 1, "1"}));

TEST_F(SoundEffectTest, AnEmptyKeyRewritesTheWholeTable) {
    FillAll("1/a.wav");
    ini.Set(Key(3), "");
    Sounds s;
    EXPECT_EQ(s.soundSet[3].SoundOnOff, 0);
    EXPECT_EQ(ini.Get(Key(3)), "0");
    EXPECT_EQ(ini.Get(Key(0)), "1/a.wav");
    EXPECT_EQ(ini.Get("AllSoundDisable"), "Off");
}

class AllSoundDisableTest : public SoundEffectTest,
                            public ::testing::WithParamInterface<std::pair<const char*, int>> {};

TEST_P(AllSoundDisableTest, OnlyExactOnDisables) {
    FillAll("1/a.wav");
    ini.Set("AllSoundDisable", GetParam().first);
    Sounds s;
    EXPECT_EQ(s.AllStop, GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(Values, AllSoundDisableTest,
                         ::testing::Values(std::make_pair("On", 1), std::make_pair("on", 0), std::make_pair("ON", 0),
                                           std::make_pair("Off", 0), std::make_pair("1", 0)));

TEST_F(SoundEffectTest, PlayChecksRangeSwitchesAndFileInOrder) {
    ini.Set(Key(0), "1a.wav");
    ini.Set(Key(1), "0b.wav");
    ini.Set(Key(2), "1");
    ini.Set(Key(3), "1d.wav");
    Sounds s;
    s.PlaySoundA(4);  // no such event
    s.PlaySoundA(1);  // switched off
    s.PlaySoundA(2);  // no file
    EXPECT_TRUE(sound->calls.empty());

    s.PlaySoundA(0);
    s.LoopSound(3);
    s.PlaySoundA(-1);
    s.LoopSound(-1);
    const std::vector<SoundCall> expected = {{"a.wav", SND_ASYNC | SND_NODEFAULT},
                                             {"d.wav", SND_ASYNC | SND_NODEFAULT | SND_LOOP},
                                             {"<stop>", SND_ASYNC},
                                             {"<stop>", SND_ASYNC | SND_LOOP}};
    EXPECT_EQ(sound->calls, expected);
    EXPECT_EQ(expected[0].flags, 3u);
    EXPECT_EQ(expected[1].flags, 11u);
}

TEST_F(SoundEffectTest, AllStopSilencesEventsButStillStops) {
    FillAll("1/a.wav");
    ini.Set("AllSoundDisable", "On");
    Sounds s;
    s.PlaySoundA(0);
    s.LoopSound(1);
    EXPECT_TRUE(sound->calls.empty());
    s.PlaySoundA(-1);
    ASSERT_EQ(sound->calls.size(), 1u);
    EXPECT_EQ(sound->calls[0], (SoundCall{"<stop>", SND_ASYNC}));
}

TEST_F(SoundEffectTest, LongFileNameIsCutAt499BytesWithTheFlag) {
    FillAll("0");
    ini.Set(Key(0), "1" + std::string(600, 'a'));
    Sounds s;
    EXPECT_EQ(strlen(s.soundSet[0].FileName), 498u);
    EXPECT_EQ(s.soundSet[0].SoundOnOff, 1);
}

TEST_F(SoundEffectTest, LongFileNameIsNeverCutInsideACharacter) {
    FillAll("0");
    // "1" + 496 ASCII bytes, then three-byte characters: the 499-byte limit
    // falls inside the first of them.
    std::string value = "1" + std::string(496, 'a');
    for (int i = 0; i < 10; ++i) value += "音";
    ini.Set(Key(0), value);
    Sounds s;
    const std::string file = s.soundSet[0].FileName;
    EXPECT_TRUE(WholeUtf8(file));
    EXPECT_EQ(file, std::string(496, 'a'));
}

TEST_F(SoundEffectTest, SavingWritesFlagAndFullName) {
    FillAll("0");
    Sounds s;
    std::string longName(499, 'b');
    memcpy(s.soundSet[1].FileName, longName.c_str(), 500);
    s.soundSet[1].SoundOnOff = 1;
    s.AllStop = 1;
    s.SaveSoundSetting();
    EXPECT_EQ(ini.Get(Key(1)), "1" + longName);
    EXPECT_EQ(ini.Get(Key(0)), "0");
    EXPECT_EQ(ini.Get("AllSoundDisable"), "On");
}

}  // namespace
