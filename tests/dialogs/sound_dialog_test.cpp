// SPDX-License-Identifier: MIT
// The sound dialog, opened from the system menu and used with the mouse and
// the keyboard.

#include <cstring>

#include "sound/sndefect.h"
#include "tests/dialogs/dialog_fixture.h"

namespace {

using namespace dialogtest;
constexpr UINT kSound = 0xE002;

class SoundDialogTest : public DialogAppTest {
protected:
    void SetUp() override {
        DialogAppTest::SetUp();
        if (IsSkipped()) return;
        chooser = std::make_shared<layer::testing::FakeFileChooser>();
        chooser->answer = false;
        layer::SetFileChooserService(chooser);
        ini.Set("ApplicationSound(0)", "1/snd/zero.wav");
        ini.Set("ApplicationSound(1)", "0/snd/one.wav");
        ini.Set("ApplicationSound(2)", "1/snd/two.wav");
        ini.Set("ApplicationSound(3)", "0");
        ini.Set("AllSoundDisable", "Off");
    }
    void TearDown() override {
        layer::SetFileChooserService(nullptr);
        DialogAppTest::TearDown();
    }
    SoundEffect& snd() { return *win->soundEffect; }
    std::string File(int n) { return snd().soundSet[n].FileName; }
    int On(int n) { return snd().soundSet[n].SoundOnOff; }
    struct Shown {
        int index = -1;
        std::string file;
        bool on = false;
    };
    static Shown Look(HWND dlg) {
        return {WidgetAs<QComboBox>(dlg, 100)->currentIndex(), Text(dlg, 200), Checked(dlg, 201)};
    }
    std::shared_ptr<layer::testing::FakeFileChooser> chooser;
};

TEST_F(SoundDialogTest, ListsTheEventsAndShowsEntryZeroFirst) {
    Start();
    QStringList items;
    Shown s;
    Command(kSound, {[&](HWND dlg) {
                auto* combo = WidgetAs<QComboBox>(dlg, 100);
                for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
                s = Look(dlg);
                Click(dlg, IDCANCEL);
            }});
    EXPECT_EQ(items, (QStringList{"内部電源切替", "外部電源切替", "残り１分", "活動停止"}));
    EXPECT_EQ(s.index, 0);
    EXPECT_EQ(s.file, "/snd/zero.wav");
    EXPECT_TRUE(s.on);
}

TEST_F(SoundDialogTest, OpensOnTheEntryShownLastWithEitherButton) {
    Start();
    for (int button : {IDCANCEL, 103}) {
        Command(kSound, {[&](HWND dlg) {
                    Choose(dlg, 2);
                    Click(dlg, button);
                }});
        Shown s;
        Command(kSound, {[&](HWND dlg) {
                    s = Look(dlg);
                    Click(dlg, IDCANCEL);
                }});
        EXPECT_EQ(s.index, 2) << "closed with " << button;
        EXPECT_EQ(s.file, "/snd/two.wav") << "closed with " << button;
        EXPECT_TRUE(s.on) << "closed with " << button;
        EXPECT_EQ(snd().dlgnow, 2);
    }
}

TEST_F(SoundDialogTest, CancelRestoresEveryEditedEntryAndLeavesTheProfile) {
    Start();
    Command(kSound, {[&](HWND dlg) {
                Type(dlg, 200, "/other/new.wav");
                Choose(dlg, 1);
                Click(dlg, 201);  // switch event 1 on
                Choose(dlg, 2);  // stores event 1
                EXPECT_EQ(File(0), "/other/new.wav");
                EXPECT_EQ(On(1), 1);
                Click(dlg, IDCANCEL);
            }});
    EXPECT_EQ(File(0), "/snd/zero.wav");
    EXPECT_EQ(On(0), 1);
    EXPECT_EQ(File(1), "/snd/one.wav");
    EXPECT_EQ(On(1), 0);
    EXPECT_EQ(ini.Get("ApplicationSound(0)"), "1/snd/zero.wav");
    EXPECT_EQ(ini.Get("ApplicationSound(1)"), "0/snd/one.wav");
    EXPECT_EQ(snd().status, 0);
}

TEST_F(SoundDialogTest, SetStoresTheShownEntryWithoutSwitching) {
    Start();
    Command(kSound, {[&](HWND dlg) {
                Choose(dlg, 3);
                Type(dlg, 200, "/x/alarm.wav");
                Click(dlg, 201);
                Click(dlg, 103);
            }});
    EXPECT_EQ(File(3), "/x/alarm.wav");
    EXPECT_EQ(On(3), 1);
    EXPECT_EQ(ini.Get("ApplicationSound(3)"), "1/x/alarm.wav");
    EXPECT_EQ(ini.Get("ApplicationSound(0)"), "1/snd/zero.wav");
    EXPECT_EQ(snd().status, 1);
}

TEST_F(SoundDialogTest, AllSoundsOffWithCancelChangesNothing) {
    Start();
    Command(kSound, {[&](HWND dlg) {
                Click(dlg, 101);
                Click(dlg, IDCANCEL);
            }});
    EXPECT_EQ(snd().AllStop, 0);
    EXPECT_EQ(ini.Get("AllSoundDisable"), "Off");
}

TEST_F(SoundDialogTest, AllSoundsOffWithSetIsSavedAndStopsTheSoundPlaying) {
    Start();
    fakes.sound->calls.clear();
    Command(kSound, {[&](HWND dlg) {
                Click(dlg, 203);  // a test sound starts
                Click(dlg, 101);
                Click(dlg, 103);
            }});
    EXPECT_EQ(snd().AllStop, 1);
    EXPECT_EQ(ini.Get("AllSoundDisable"), "On");
    ASSERT_EQ(fakes.sound->calls.size(), 2u);
    EXPECT_EQ(fakes.sound->calls[0], (layer::testing::SoundCall{"/snd/zero.wav", SND_ASYNC}));
    EXPECT_EQ(fakes.sound->calls[1], (layer::testing::SoundCall{"<stop>", SND_ASYNC}));
}

TEST_F(SoundDialogTest, TestButtonsPlayTheBoxAndStop) {
    Start();
    fakes.sound->calls.clear();
    Command(kSound, {[&](HWND dlg) {
                Type(dlg, 200, "");
                Click(dlg, 203);
                Type(dlg, 200, "/no/such.wav");
                Click(dlg, 203);
                Click(dlg, 204);
                Click(dlg, IDCANCEL);
            }});
    // Without SND_NODEFAULT: an empty box or a missing file gives the default sound.
    EXPECT_EQ(fakes.sound->calls, (std::vector<layer::testing::SoundCall>{
                                      {"", SND_ASYNC}, {"/no/such.wav", SND_ASYNC}, {"<stop>", SND_ASYNC}}));
}

TEST_F(SoundDialogTest, BrowseCancelledKeepsTheBoxAndAChosenFileFillsIt) {
    Start();
    std::string afterCancel, afterChoice;
    Command(kSound, {[&](HWND dlg) {
                chooser->answer = false;
                Click(dlg, 202);
                afterCancel = Text(dlg, 200);
                chooser->answer = true;
                chooser->path = "/home/u/ring.wav";
                Click(dlg, 202);
                afterChoice = Text(dlg, 200);
                EXPECT_EQ(File(0), "/snd/zero.wav");  // not stored yet
                Click(dlg, 103);
            }});
    EXPECT_EQ(chooser->calls, 2);
    EXPECT_EQ(chooser->filter, "サウンドファイル|*.wav|");
    EXPECT_EQ(afterCancel, "/snd/zero.wav");
    EXPECT_EQ(afterChoice, "/home/u/ring.wav");
    EXPECT_EQ(File(0), "/home/u/ring.wav");
}

TEST_F(SoundDialogTest, EnterInTheBoxKeepsTheDialogOpenAndEscapeCancels) {
    Start();
    bool open = false;
    Command(kSound, {[&](HWND dlg) {
                         Type(dlg, 200, "/typed.wav");
                         Key(dlg, 200, Qt::Key_Return);
                     },
                     [&](HWND dlg) {
                         open = layer::IsDialogWindow(dlg);
                         Key(dlg, 200, Qt::Key_Escape);
                     }});
    EXPECT_TRUE(open);
    EXPECT_EQ(File(0), "/snd/zero.wav");
    EXPECT_EQ(snd().status, 0);
}

TEST_F(SoundDialogTest, LongFileNamesAreCutToTheEntrysSize) {
    Start();
    const std::string longName(700, 'w');
    Command(kSound, {[&](HWND dlg) {
                Type(dlg, 200, "");
                QLineEdit* e = WidgetAs<QLineEdit>(dlg, 200);
                e->setFocus();
                e->insert(QString::fromStdString(longName));
                Click(dlg, 103);
            }});
    EXPECT_EQ(File(0), longName.substr(0, 499));
}

}  // namespace
