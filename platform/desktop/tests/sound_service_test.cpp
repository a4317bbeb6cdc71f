// SPDX-License-Identifier: MIT
#include <canberra.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/desktop/sound_service.h"
#include "platform/desktop/tests/test_app.h"
#include "testing/files.h"

using Outcome = layer::DesktopSoundService::Outcome;

namespace {

// A few hundred milliseconds of 16-bit mono PCM in a RIFF file.
std::string WriteWav(const std::string& path, int ms = 300) {
    const uint32_t rate = 8000, samples = rate * static_cast<uint32_t>(ms) / 1000, bytes = samples * 2;
    FILE* f = std::fopen(path.c_str(), "wb");
    auto u32 = [f](uint32_t v) { std::fwrite(&v, 4, 1, f); };
    auto u16 = [f](uint16_t v) { std::fwrite(&v, 2, 1, f); };
    std::fwrite("RIFF", 1, 4, f);
    u32(36 + bytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(1);  // PCM
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    std::fwrite("data", 1, 4, f);
    u32(bytes);
    for (uint32_t i = 0; i < samples; ++i) u16(static_cast<uint16_t>((i / 10) % 2 ? 8000 : -8000));
    std::fclose(f);
    return path;
}

struct Call {
    std::string what;  // "file", "event", "cancel"
    uint32_t id;
    std::string arg;
    bool operator==(const Call&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Call& c) {
    return os << c.what << "(" << c.id << ", " << c.arg << ")";
}

class FakeBackend : public layer::SoundBackend {
public:
    struct Shared {
        std::vector<Call> calls;
        int fileResult = 0;
        int eventResult = 0;
        Finished finished;
    };
    explicit FakeBackend(Shared& s) : s_(s) {}
    void setFinished(Finished f) override { s_.finished = std::move(f); }
    int playFile(uint32_t id, const std::string& path) override {
        s_.calls.push_back({"file", id, path});
        return s_.fileResult;
    }
    int playEvent(uint32_t id, const char* eventId) override {
        s_.calls.push_back({"event", id, eventId});
        return s_.eventResult;
    }
    void cancel(uint32_t id) override { s_.calls.push_back({"cancel", id, ""}); }
    bool playing(uint32_t id) override {
        for (auto it = s_.calls.rbegin(); it != s_.calls.rend(); ++it)
            if (it->id == id) return it->what != "cancel";
        return false;
    }

private:
    Shared& s_;
};

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        layer::testing::EnsureApp();
        wav = WriteWav(dir / "tick.wav");
        wav2 = WriteWav(dir / "tock.wav", 200);
        svc = std::make_unique<layer::DesktopSoundService>(std::make_unique<FakeBackend>(backend));
    }
    // The end of a sound, as libcanberra reports it from its own thread.
    void finish(uint32_t id, int error) {
        backend.finished(id, error);
        QCoreApplication::processEvents();
    }

    layer::testing::TempDir dir{"quolbrix-snd"};
    std::string wav, wav2;
    FakeBackend::Shared backend;
    std::unique_ptr<layer::DesktopSoundService> svc;
};

TEST_F(SoundTest, PlaysTheFile) {
    EXPECT_TRUE(svc->play(wav.c_str(), SND_ASYNC | SND_NODEFAULT));
    EXPECT_EQ(svc->lastOutcome(), Outcome::File);
    ASSERT_EQ(backend.calls.size(), 1u);
    EXPECT_EQ(backend.calls[0], (Call{"file", svc->currentId(), wav}));
}

TEST_F(SoundTest, SecondCallReplacesTheFirst) {
    svc->play(wav.c_str(), SND_ASYNC | SND_NODEFAULT);
    uint32_t first = svc->currentId();
    svc->play(wav2.c_str(), SND_ASYNC | SND_NODEFAULT);
    uint32_t second = svc->currentId();
    EXPECT_NE(first, second);
    std::vector<Call> want{{"file", first, wav}, {"cancel", first, ""}, {"file", second, wav2}};
    EXPECT_EQ(backend.calls, want);
    // The first one's cancellation arrives late and changes nothing.
    finish(first, CA_ERROR_CANCELED);
    EXPECT_EQ(svc->currentId(), second);
    EXPECT_EQ(backend.calls.size(), 3u);
}

TEST_F(SoundTest, NullNameStops) {
    svc->play(wav.c_str(), SND_ASYNC | SND_NODEFAULT);
    uint32_t id = svc->currentId();
    EXPECT_TRUE(svc->play(nullptr, SND_ASYNC));
    EXPECT_EQ(svc->lastOutcome(), Outcome::Stopped);
    EXPECT_EQ(backend.calls.back(), (Call{"cancel", id, ""}));
}

struct MissingCase {
    const char* label;
    UINT flags;
    BOOL result;
    Outcome outcome;
    std::vector<std::string> played;  // "bell" or nothing
};

void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.label; }

class MissingFile : public SoundTest, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingFile, DefaultSoundUnlessNoDefault) {
    const MissingCase& c = GetParam();
    for (std::string name : {dir / "nothere.wav", std::string(), dir / ""}) {
        backend.calls.clear();
        EXPECT_EQ(svc->play(name.c_str(), c.flags), c.result) << name;
        EXPECT_EQ(svc->lastOutcome(), c.outcome) << name;
        std::vector<std::string> played;
        for (const auto& call : backend.calls)
            if (call.what != "cancel") played.push_back(call.arg);
        EXPECT_EQ(played, c.played) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Flags, MissingFile,
    ::testing::Values(MissingCase{"Async", SND_ASYNC, TRUE, Outcome::Bell, {"bell"}},
                      MissingCase{"AsyncNoDefault", SND_ASYNC | SND_NODEFAULT, FALSE, Outcome::Silence, {}},
                      MissingCase{"LoopNoDefault", SND_ASYNC | SND_NODEFAULT | SND_LOOP, FALSE, Outcome::Silence, {}}),
    [](const auto& info) { return std::string(info.param.label); });

struct RefusedCase {
    const char* label;
    int error;
    UINT flags;
    Outcome outcome;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.label; }

class RefusedFile : public SoundTest, public ::testing::WithParamInterface<RefusedCase> {};

// A file that is there but the player cannot read, against no player at all.
TEST_P(RefusedFile, BellOnlyForABadFile) {
    const RefusedCase& c = GetParam();
    backend.fileResult = c.error;
    backend.eventResult = c.error == CA_ERROR_NODRIVER ? CA_ERROR_NODRIVER : 0;
    svc->play(wav.c_str(), c.flags);
    EXPECT_EQ(svc->lastOutcome(), c.outcome);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, RefusedFile,
    ::testing::Values(RefusedCase{"CorruptGivesBell", CA_ERROR_CORRUPT, SND_ASYNC, Outcome::Bell},
                      RefusedCase{"CorruptNoDefault", CA_ERROR_CORRUPT, SND_ASYNC | SND_NODEFAULT, Outcome::Silence},
                      RefusedCase{"UnsupportedGivesBell", CA_ERROR_NOTSUPPORTED, SND_ASYNC, Outcome::Bell},
                      RefusedCase{"NoServerSilence", CA_ERROR_NODRIVER, SND_ASYNC, Outcome::Silence},
                      RefusedCase{"DisconnectedSilence", CA_ERROR_DISCONNECTED, SND_ASYNC, Outcome::Silence}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(SoundTest, BadFormatFoundWhilePlayingGivesBell) {
    svc->play(wav.c_str(), SND_ASYNC);
    finish(svc->currentId(), CA_ERROR_CORRUPT);
    EXPECT_EQ(svc->lastOutcome(), Outcome::Bell);
    EXPECT_EQ(backend.calls.back().arg, "bell");

    svc->play(wav.c_str(), SND_ASYNC | SND_NODEFAULT);
    size_t before = backend.calls.size();
    finish(svc->currentId(), CA_ERROR_CORRUPT);
    EXPECT_EQ(backend.calls.size(), before);
}

TEST_F(SoundTest, LoopRepeatsUntilTheNextCall) {
    svc->play(wav.c_str(), SND_ASYNC | SND_NODEFAULT | SND_LOOP);
    uint32_t id = svc->currentId();
    for (int round = 0; round < 3; ++round) {
        finish(id, CA_SUCCESS);
        ASSERT_NE(svc->currentId(), id);
        id = svc->currentId();
        EXPECT_EQ(backend.calls.back(), (Call{"file", id, wav}));
    }
    EXPECT_TRUE(svc->looping());

    // The stop of the sound module: null name with SND_ASYNC | SND_LOOP.
    svc->play(nullptr, SND_ASYNC | SND_LOOP);
    EXPECT_FALSE(svc->looping());
    size_t before = backend.calls.size();
    finish(id, CA_ERROR_CANCELED);
    finish(id, CA_SUCCESS);
    EXPECT_EQ(backend.calls.size(), before);
}

TEST_F(SoundTest, OneShotEndsWithoutReplay) {
    svc->play(wav.c_str(), SND_ASYNC | SND_NODEFAULT);
    finish(svc->currentId(), CA_SUCCESS);
    EXPECT_EQ(backend.calls.size(), 1u);
    EXPECT_EQ(svc->currentId(), 0u);
}

TEST_F(SoundTest, NoStopLeavesThePlayingSound) {
    svc->play(wav.c_str(), SND_ASYNC | SND_NODEFAULT);
    uint32_t id = svc->currentId();
    EXPECT_FALSE(svc->play(wav2.c_str(), SND_ASYNC | SND_NOSTOP));
    EXPECT_EQ(svc->currentId(), id);
    EXPECT_EQ(backend.calls.size(), 1u);
}

// The real player where no sound server runs (the server named here does
// not exist): every call comes back, nothing is shown, nothing crashes.
TEST(CanberraSound, CallsReturnWithoutASoundServer) {
    layer::testing::EnsureApp();
    const char* old = std::getenv("PULSE_SERVER");
    std::string saved = old ? old : "";
    setenv("PULSE_SERVER", "unix:/nonexistent/quolbrix-no-server", 1);
    layer::testing::TempDir dir{"quolbrix-snd"};
    std::string wav = WriteWav(dir / "tick.wav");
    {
        layer::DesktopSoundService svc;
        svc.play(wav.c_str(), SND_ASYNC | SND_NODEFAULT);
        svc.play(wav.c_str(), SND_ASYNC | SND_NODEFAULT | SND_LOOP);
        svc.play((dir / "missing.wav").c_str(), SND_ASYNC);
        svc.play((dir / "missing.wav").c_str(), SND_ASYNC | SND_NODEFAULT);
        svc.play(wav.c_str(), SND_SYNC);
        EXPECT_TRUE(svc.play(nullptr, SND_ASYNC));
        QCoreApplication::processEvents();
    }
    if (old)
        setenv("PULSE_SERVER", saved.c_str(), 1);
    else
        unsetenv("PULSE_SERVER");
}

// With a sound server (PULSE_SERVER, or the user's own), the real thing:
// the file plays, a loop starts again from libcanberra's completion on its
// own thread, a missing file gives the theme's bell.
TEST(CanberraSound, PlaysThroughARunningServer) {
    const char* server = std::getenv("PULSE_SERVER");
    std::string socket = server && std::strncmp(server, "unix:", 5) == 0 ? std::string(server + 5) : std::string();
    if (socket.empty()) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (runtime) socket = std::string(runtime) + "/pulse/native";
    }
    if (socket.empty() || ::access(socket.c_str(), F_OK) != 0) GTEST_SKIP() << "no sound server socket";
    layer::testing::EnsureApp();
    layer::testing::TempDir dir{"quolbrix-snd"};
    std::string wav = WriteWav(dir / "tick.wav", 200);
    layer::DesktopSoundService svc;
    ASSERT_TRUE(svc.play(wav.c_str(), SND_ASYNC | SND_NODEFAULT | SND_LOOP));
    EXPECT_EQ(svc.lastOutcome(), Outcome::File);
    EXPECT_TRUE(svc.isPlaying());
    uint32_t first = svc.currentId();
    EXPECT_TRUE(QTest::qWaitFor([&] { return svc.currentId() != first && svc.currentId() != 0; }, 10000))
        << "the loop did not start again";
    EXPECT_TRUE(svc.looping());

    EXPECT_TRUE(svc.play((dir / "missing.wav").c_str(), SND_ASYNC));
    EXPECT_EQ(svc.lastOutcome(), Outcome::Bell);
    EXPECT_FALSE(svc.looping());

    EXPECT_TRUE(svc.play(nullptr, SND_ASYNC));
    EXPECT_FALSE(svc.isPlaying());
}

}  // namespace
