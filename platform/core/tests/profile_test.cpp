// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/core_state.h"
#include "platform/core/profile_internal.h"
#include "platform/win32.h"
#include "testing/files.h"
#include "testing/layer.h"

namespace fs = std::filesystem;
using layer::profile::WriteFault;

namespace {

class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = dir_ + "/WIN.INI";
        setenv("QUOLBRIX_WININI", path_.c_str(), 1);
    }
    void TearDown() override {
        layer::profile::InjectWriteFault(WriteFault::None);
        layer::profile::SetReadClockAhead({});
        layer::profile::SetTimestampStep(std::chrono::nanoseconds(1));
        unsetenv("QUOLBRIX_WININI");
    }
    void Put(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
    std::string Get() const {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Everything in the folder but the file and its lock file.
    std::set<std::string> Others() const {
        std::set<std::string> names;
        for (auto& e : fs::directory_iterator(dir_)) {
            const std::string n = e.path().filename().string();
            if (n != "WIN.INI" && n != ".WIN.INI.lock") names.insert(n);
        }
        return names;
    }
    layer::testing::TempDir tmp_{"profile_test"};
    const std::string dir_ = tmp_.path().string();
    std::string path_;
};

struct IntCase {
    const char* stored;  // line written under [S] as "K=<stored>", or null for no line
    int expected;  // GetProfileIntA with default 77
};

TEST_F(ProfileTest, IntegerValuesReadAsThePlatformReadsThem) {
    const IntCase cases[] = {
        {nullptr, 77},  {"-5", -5},   {"12abc", 12},  {"  12  ", 12}, {"0x10", 16},       {"0X1f", 31},
        {"+7", 7},      {" -3 ", -3}, {"abc", 0},     {"", 77},       {"4294967295", -1}, {"4294967297", 1},
        {"-0x10", -16}, {"0x", 0},    {"\"42\"", 42}, {"-", 0},
    };
    for (const IntCase& c : cases) {
        Put(c.stored ? std::string("[S]\nK=") + c.stored + "\n" : std::string("[S]\nOther=1\n"));
        EXPECT_EQ(static_cast<int>(GetProfileIntA("S", "K", 77)), c.expected) << (c.stored ? c.stored : "(absent)");
    }
}

TEST_F(ProfileTest, NamesMatchWithoutRegardToCaseAndValuesAreTrimmed) {
    Put("; comment\n[QuolbrixWindows]\n  Width =  640  \nname=\"  quoted  \"\n[Other]\nWidth=1\n");
    char buf[100];
    EXPECT_EQ(GetProfileIntA("quolbrixwindows", "WIDTH", 0), 640u);
    EXPECT_EQ(GetProfileStringA("QUOLBRIXWINDOWS", "width", "d", buf, sizeof buf), 3u);
    EXPECT_STREQ(buf, "640");
    EXPECT_EQ(GetProfileStringA("QuolbrixWindows", "name", "d", buf, sizeof buf), 10u);
    EXPECT_STREQ(buf, "  quoted  ");
    EXPECT_EQ(GetProfileStringA("QuolbrixWindows", "missing", "dflt  ", buf, sizeof buf), 4u);
    EXPECT_STREQ(buf, "dflt");
    EXPECT_EQ(GetProfileStringA("Nowhere", "Width", nullptr, buf, sizeof buf), 0u);
    EXPECT_STREQ(buf, "");
}

TEST_F(ProfileTest, LongValuesAreCutWithoutSplittingACharacter) {
    // "数字" is two three-byte characters.
    Put("[S]\nK=ab数字\n");
    struct {
        DWORD size;
        const char* expected;
    } cases[] = {{1, ""}, {2, "a"}, {3, "ab"}, {5, "ab"}, {6, "ab数"}, {8, "ab数"}, {9, "ab数字"}, {50, "ab数字"}};
    for (auto& c : cases) {
        char buf[64];
        std::memset(buf, 'X', sizeof buf);
        DWORD n = GetProfileStringA("S", "K", "", buf, c.size);
        EXPECT_EQ(n, std::strlen(c.expected)) << c.size;
        EXPECT_STREQ(buf, c.expected) << c.size;
        EXPECT_EQ(buf[c.size], 'X') << "wrote past the buffer at size " << c.size;
    }
}

TEST_F(ProfileTest, WritingOneKeyKeepsEverythingElse) {
    const std::string before =
        "; user notes\r\n[Fonts]\r\nA=1\r\n\r\n[QuolbrixWindows]\r\nTimer=300\r\n; keep me\r\nWidth = "
        "640\r\n\r\n[Z]\r\nB=2\r\n";
    Put(before);
    EXPECT_TRUE(WriteProfileStringA("quolbrixwindows", "WIDTH", "700"));
    EXPECT_EQ(Get(),
              "; user notes\r\n[Fonts]\r\nA=1\r\n\r\n[QuolbrixWindows]\r\nTimer=300\r\n; keep me\r\nWidth "
              "=700\r\n\r\n[Z]\r\nB=2\r\n");
    EXPECT_TRUE(WriteProfileStringA("QuolbrixWindows", "Height", "400"));
    EXPECT_EQ(Get(),
              "; user notes\r\n[Fonts]\r\nA=1\r\n\r\n[QuolbrixWindows]\r\nTimer=300\r\n; keep me\r\nWidth "
              "=700\r\nHeight=400\r\n\r\n"
              "[Z]\r\nB=2\r\n");
    EXPECT_TRUE(WriteProfileStringA("New", "K", "v"));
    EXPECT_EQ(GetProfileIntA("QuolbrixWindows", "Height", 0), 400u);
    char buf[10];
    GetProfileStringA("New", "K", "", buf, sizeof buf);
    EXPECT_STREQ(buf, "v");
    EXPECT_EQ(Get().substr(Get().size() - 12), "[New]\r\nK=v\r\n");
}

TEST_F(ProfileTest, LineEndsAndBytesOfOtherLinesStayAsTheyWere) {
    struct {
        const char* before;
        const char* after;
    } cases[] = {
        {"[S]\r\nK=1\r\n", "[S]\r\nK=2\r\n"},
        {"[S]\nK=1\r\nX=y\n", "[S]\nK=2\r\nX=y\n"},  // mixed ends
        {"[S]\r\nA=1", "[S]\r\nA=1\r\nK=2\r\n"},  // no end on the last line
        {"[T]\nA=1\n\r", "[T]\nA=1\n\r\n[S]\nK=2\n"},  // a lone CR is a line of its own
        {"\xEF\xBB\xBF[S]\nK=\xE6\x95\xB0\n", "\xEF\xBB\xBF[S]\nK=2\n"},
    };
    for (auto& c : cases) {
        Put(c.before);
        EXPECT_TRUE(WriteProfileStringA("S", "K", "2"));
        EXPECT_EQ(Get(), c.after) << c.before;
        EXPECT_EQ(GetProfileIntA("S", "K", 0), 2u);
    }
}

TEST_F(ProfileTest, NullValueDeletesTheKeyAndNullKeyTheSection) {
    Put("[A]\nx=1\ny=2\n[B]\nz=3\n");
    EXPECT_TRUE(WriteProfileStringA("A", "X", nullptr));
    EXPECT_EQ(Get(), "[A]\ny=2\n[B]\nz=3\n");
    EXPECT_TRUE(WriteProfileStringA("a", nullptr, nullptr));
    EXPECT_EQ(Get(), "[B]\nz=3\n");
    EXPECT_TRUE(WriteProfileStringA("Absent", "k", nullptr));
    EXPECT_EQ(Get(), "[B]\nz=3\n");
}

TEST_F(ProfileTest, NamesWithBlanksAroundThemFindWhatTheyWrote) {
    Put("[A]\nk=1\n[B]\nz=3\n");
    char buf[100];
    EXPECT_TRUE(WriteProfileStringA("A ", " k ", "v"));
    EXPECT_EQ(GetProfileStringA(" A", "k ", "d", buf, sizeof buf), 1u);
    EXPECT_STREQ(buf, "v");
    EXPECT_EQ(GetProfileStringA("A", "k", "d", buf, sizeof buf), 1u);
    EXPECT_STREQ(buf, "v");
    EXPECT_TRUE(WriteProfileStringA("B ", nullptr, nullptr));
    EXPECT_EQ(GetProfileStringA("B", "z", "gone", buf, sizeof buf), 4u);
    EXPECT_STREQ(buf, "gone");
}

TEST_F(ProfileTest, NewFileAndFolderAreCreated) {
    std::string nested = dir_ + "/sub/dir/WIN.INI";
    setenv("QUOLBRIX_WININI", nested.c_str(), 1);
    EXPECT_TRUE(WriteProfileStringA("QuolbrixWindows", "SizeMode", "2"));
    EXPECT_EQ(GetProfileIntA("QuolbrixWindows", "SizeMode", 1), 2u);
    std::ifstream in(nested);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all, "[QuolbrixWindows]\nSizeMode=2\n");
}

TEST_F(ProfileTest, AFailingWriteLeavesTheOldFileWhole) {
    const std::string before = "[S]\nK=old\n; comment\n";
    for (WriteFault f :
         {WriteFault::CreateTemp, WriteFault::Write, WriteFault::Sync, WriteFault::Rename, WriteFault::LockNote}) {
        Put(before);
        layer::profile::InjectWriteFault(f);
        EXPECT_FALSE(WriteProfileStringA("S", "K", "new")) << static_cast<int>(f);
        EXPECT_EQ(Get(), before);
        EXPECT_EQ(Others(), std::set<std::string>{}) << "temporary file left behind";
    }
}

TEST_F(ProfileTest, AFileThatCannotBeReadIsNeverReplaced) {
    // A folder where the file should be, and a file holding NUL bytes (UTF-16).
    fs::create_directory(path_);
    EXPECT_FALSE(WriteProfileStringA("S", "K", "v"));
    EXPECT_TRUE(fs::is_directory(path_));
    EXPECT_EQ(GetProfileIntA("S", "K", 5), 5u);
    fs::remove(path_);

    const std::string utf16("\xFF\xFE[\0S\0]\0", 8);
    Put(utf16);
    EXPECT_FALSE(WriteProfileStringA("S", "K", "v"));
    EXPECT_EQ(Get(), utf16);

    if (geteuid() != 0) {
        Put("[S]\nK=1\n");
        chmod(path_.c_str(), 0);
        EXPECT_FALSE(WriteProfileStringA("S", "K", "2"));
        chmod(path_.c_str(), 0600);
        EXPECT_EQ(Get(), "[S]\nK=1\n");
    }
}

TEST_F(ProfileTest, LineBreaksInNamesOrValuesAreRefused) {
    Put("[S]\nK=1\n");
    EXPECT_FALSE(WriteProfileStringA("S", "K", "2\n[Evil]\nX=1"));
    EXPECT_FALSE(WriteProfileStringA("S\n", "K", "2"));
    EXPECT_FALSE(WriteProfileStringA("S", "K=J", "2"));
    EXPECT_FALSE(WriteProfileStringA("S]", "K", "2"));
    EXPECT_EQ(Get(), "[S]\nK=1\n");
}

TEST_F(ProfileTest, PermissionsOfTheOldFileAreKept) {
    Put("[S]\nK=1\n");
    chmod(path_.c_str(), 0640);
    EXPECT_TRUE(WriteProfileStringA("S", "K", "2"));
    struct stat st {};
    stat(path_.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(ProfileTest, ListsOfSectionsAndKeys) {
    Put("[A]\nx=1\nY=2\n[B]\n");
    char buf[32];
    EXPECT_EQ(GetProfileStringA(nullptr, nullptr, "", buf, sizeof buf), 4u);
    EXPECT_EQ(std::string(buf, 5), std::string("A\0B\0\0", 5));
    EXPECT_EQ(GetProfileStringA("a", nullptr, "", buf, sizeof buf), 4u);
    EXPECT_EQ(std::string(buf, 5), std::string("x\0Y\0\0", 5));
    char small[4];
    EXPECT_EQ(GetProfileStringA("A", nullptr, "", small, sizeof small), 2u);
    EXPECT_EQ(std::string(small, 4), std::string("x\0\0\0", 4));
    // The first name fills the buffer up to the last byte.
    Put("[AB]\n[C]\n");
    std::memset(small, 'X', sizeof small);
    EXPECT_EQ(GetProfileStringA(nullptr, nullptr, "", small, sizeof small), 2u);
    EXPECT_EQ(std::string(small, 4), std::string("AB\0\0", 4));
}

TEST(ProfilePath, FollowsTheEnvironment) {
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    std::string keep = saved ? saved : "";
    const char* savedHome = std::getenv("HOME");
    std::string keepHome = savedHome ? savedHome : "";
    unsetenv("QUOLBRIX_WININI");
    setenv("XDG_CONFIG_HOME", "/x/cfg", 1);
    EXPECT_EQ(layer::profile::Path(), "/x/cfg/quolbrix/WIN.INI");
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", "/home/u", 1);
    EXPECT_EQ(layer::profile::Path(), "/home/u/.config/quolbrix/WIN.INI");
    setenv("QUOLBRIX_WININI", "/elsewhere/w.ini", 1);
    EXPECT_EQ(layer::profile::Path(), "/elsewhere/w.ini");
    unsetenv("QUOLBRIX_WININI");
    if (saved) setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
    if (savedHome) setenv("HOME", keepHome.c_str(), 1);
}

// ---- The file on disk: who may write it, odd files, links, other writers.

constexpr uid_t kNobody = 65534;

// Runs fn in a child process, as the unprivileged user when asUser is set
// and this runs as root (root would pass every permission check). The child
// is ended after 20 seconds, so something that blocks fails instead of
// hanging. Returns fn's result, 100 + the signal that ended the child, or -1
// when the user cannot be taken on.
int InChild(const std::function<int()>& fn, bool asUser = false) {
    pid_t pid = fork();
    if (pid == 0) {
        alarm(20);
        if (asUser && geteuid() == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(120);
        }
        _exit(fn());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    if (WIFSIGNALED(status)) return 100 + WTERMSIG(status);
    return WEXITSTATUS(status) == 120 ? -1 : WEXITSTATUS(status);
}

int WriteInChild(const char* key, const char* value, bool asUser = false) {
    return InChild([&] { return WriteProfileStringA("S", key, value) ? 1 : 0; }, asUser);
}

void ChownTree(const std::string& dir) {
    chown(dir.c_str(), kNobody, kNobody);
    for (auto& e : fs::recursive_directory_iterator(dir)) lchown(e.path().c_str(), kNobody, kNobody);
}

struct FileCase {
    const char* label;
    bool asUser;  // the write runs as a user without root's rights
    std::function<void(const std::string& dir, const std::string& path)> prepare;
    int written;  // what WriteProfileStringA("S", "K", "2") returns: 1 or 0
    // "" when the folder is as it should be afterwards, else what is wrong.
    std::function<std::string(const std::string& dir, const std::string& path)> check;
};

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string ModeIs(const std::string& path, mode_t mode) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return path + " is missing";
    if ((st.st_mode & 07777) != mode) return path + " has mode " + std::to_string(st.st_mode & 07777);
    return {};
}

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.label; }

const char kOld[] = "[S]\nK=1\n; the user's notes\n";

class ProfileFile : public ProfileTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(ProfileFile, IsWrittenOnlyWhereItMayBe) {
    const FileCase& c = GetParam();
    c.prepare(dir_, path_);
    if (c.asUser && geteuid() == 0) ChownTree(dir_);
    const int got = WriteInChild("K", "2", c.asUser);
    if (got == -1) GTEST_SKIP() << "cannot run as uid " << kNobody << " here";
    EXPECT_EQ(got, c.written) << "WriteProfileStringA's result";
    EXPECT_EQ(c.check(dir_, path_), "");
    std::set<std::string> others = Others();
    for (auto it = others.begin(); it != others.end();) it = it->rfind(".WIN.INI.", 0) == 0 ? ++it : others.erase(it);
    EXPECT_EQ(others, std::set<std::string>{}) << "temporary file left behind";
}

// A file at 0444 with kOld in it, and the check that it stayed so.
void MakeReadOnly(const std::string&, const std::string& p) {
    std::ofstream(p) << kOld;
    chmod(p.c_str(), 0444);
}
std::string KeptReadOnly(const std::string&, const std::string& p) {
    return Slurp(p) == kOld ? ModeIs(p, 0444) : "the file changed: " + Slurp(p);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileFile,
    ::testing::Values(
        // The user's own file at 0444: a rename would replace it anyway.
        FileCase{"ReadOnlyFile", true, MakeReadOnly, 0, KeptReadOnly},
        // Root may write anything: a file with no write bit for anyone is
        // read-only all the same, as editors and cp -i take it.
        FileCase{"ReadOnlyFileForRootToo", false, MakeReadOnly, 0, KeptReadOnly},
        // No temporary file can be made beside it, and writing in place could
        // leave half a file: the write fails and the file stays.
        FileCase{"ReadOnlyFolder", true,
                 [](const std::string& d, const std::string& p) {
                     std::ofstream(p) << kOld;
                     chmod(d.c_str(), 0555);
                 },
                 0,
                 [](const std::string&, const std::string& p) { return Slurp(p) == kOld ? "" : "the file changed"; }},
        // Nothing to change: nothing to write, so nothing fails.
        FileCase{"ReadOnlyFolderSameValue", true,
                 [](const std::string& d, const std::string& p) {
                     std::ofstream(p) << "[S]\nK=2\n";
                     chmod(d.c_str(), 0555);
                 },
                 1,
                 [](const std::string&, const std::string& p) {
                     return Slurp(p) == "[S]\nK=2\n" ? "" : "the file changed";
                 }},
        FileCase{"DanglingLinkGetsItsTarget", false,
                 [](const std::string& d, const std::string& p) {
                     fs::create_directory(d + "/real");
                     fs::create_symlink("real/target.ini", p);
                 },
                 1,
                 [](const std::string& d, const std::string& p) -> std::string {
                     if (!fs::is_symlink(p)) return "the link was replaced";
                     return Slurp(d + "/real/target.ini") == "[S]\nK=2\n"
                                ? ""
                                : "the target holds " + Slurp(d + "/real/target.ini");
                 }},
        FileCase{"ChainOfRelativeLinks", false,
                 [](const std::string& d, const std::string& p) {
                     fs::create_directory(d + "/sub");
                     std::ofstream(d + "/sub/b.ini") << kOld;
                     fs::create_symlink("b.ini", d + "/sub/a.ini");
                     fs::create_symlink("sub/a.ini", p);
                 },
                 1,
                 [](const std::string& d, const std::string& p) -> std::string {
                     if (!fs::is_symlink(p) || !fs::is_symlink(d + "/sub/a.ini")) return "a link was replaced";
                     return Slurp(d + "/sub/b.ini") == "[S]\nK=2\n; the user's notes\n"
                                ? ""
                                : "b.ini holds " + Slurp(d + "/sub/b.ini");
                 }},
        FileCase{"LoopOfLinks", false,
                 [](const std::string& d, const std::string& p) {
                     fs::create_symlink("loop.ini", p);
                     fs::create_symlink("WIN.INI", d + "/loop.ini");
                 },
                 0,
                 [](const std::string& d, const std::string& p) -> std::string {
                     return fs::is_symlink(p) && fs::is_symlink(d + "/loop.ini") ? "" : "a link was replaced";
                 }},
        // A FIFO where the file should be: neither the write nor the read may
        // wait for a writer that never comes.
        FileCase{"Fifo", false, [](const std::string&, const std::string& p) { mkfifo(p.c_str(), 0644); }, 0,
                 [](const std::string&, const std::string& p) -> std::string {
                     if (!fs::is_fifo(p)) return "the FIFO was replaced";
                     int r = InChild([] { return static_cast<int>(GetProfileIntA("S", "K", 7)); });
                     return r == 7 ? "" : "reading gave " + std::to_string(r);
                 }},
        // Root editing a user's file leaves it the user's.
        FileCase{"RootKeepsTheOwner", false,
                 [](const std::string&, const std::string& p) {
                     std::ofstream(p) << kOld;
                     chmod(p.c_str(), 0604);
                     chown(p.c_str(), kNobody, kNobody);
                 },
                 1,
                 [](const std::string&, const std::string& p) -> std::string {
                     struct stat st {};
                     stat(p.c_str(), &st);
                     if (geteuid() == 0 && (st.st_uid != kNobody || st.st_gid != kNobody))
                         return "owner " + std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid);
                     return ModeIs(p, 0604);
                 }}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ProfileTest, ANewFileGetsTheModeTheUmaskAllows) {
    for (mode_t mask : {022, 027, 077, 0}) {
        fs::remove(path_);
        int r = InChild([&] {
            umask(mask);
            return WriteProfileStringA("S", "K", "1") ? 1 : 0;
        });
        EXPECT_EQ(r, 1);
        EXPECT_EQ(ModeIs(path_, 0666 & ~mask), "") << "umask " << mask;
    }
}

// Two writers at once, each with keys of its own: every key arrives.
TEST_F(ProfileTest, WritersInTwoProcessesLoseNothing) {
    constexpr int kKeys = 40;
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    pid_t pids[2];
    for (int w = 0; w < 2; ++w) {
        pids[w] = fork();
        if (pids[w] == 0) {
            alarm(60);
            char c;
            if (read(go[0], &c, 1) != 1) _exit(2);
            int failed = 0;
            for (int i = 0; i < kKeys; ++i) {
                std::string key = std::string(w ? "B" : "A") + std::to_string(i);
                failed += WriteProfileStringA("S", key.c_str(), std::to_string(i).c_str()) ? 0 : 1;
            }
            _exit(failed ? 1 : 0);
        }
    }
    ASSERT_EQ(write(go[1], "xx", 2), 2);
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a write failed or the writer hung";
    }
    close(go[0]);
    close(go[1]);
    int lost = 0;
    for (const char* w : {"A", "B"})
        for (int i = 0; i < kKeys; ++i)
            lost += GetProfileIntA("S", (w + std::to_string(i)).c_str(), -1) == UINT(i) ? 0 : 1;
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(Others(), std::set<std::string>{});
}

// Another program reads the file without our lock while we write it over
// and over: it finds the old or the new file, never a part of one.
TEST_F(ProfileTest, AReaderWithoutTheLockNeverSeesHalfAFile) {
    const std::string a(200000, 'a'), b(200000, 'b');
    const std::string fileA = "[S]\nK=" + a + "\n", fileB = "[S]\nK=" + b + "\n";
    Put(fileA);
    pid_t writer = fork();
    if (writer == 0) {
        alarm(60);
        for (int i = 0; i < 60; ++i)
            if (!WriteProfileStringA("S", "K", (i % 2 ? a : b).c_str())) _exit(1);
        _exit(0);
    }
    int torn = 0, reads = 0, status = 0;
    for (; waitpid(writer, &status, WNOHANG) == 0; ++reads) {
        const std::string seen = Get();
        if (seen != fileA && seen != fileB) ++torn;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer failed";
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    EXPECT_GT(reads, 0);
}

TEST_F(ProfileTest, WritersInTwoThreadsLoseNothing) {
    constexpr int kKeys = 40;
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (const char* w : {"A", "B"})
        threads.emplace_back([&, w] {
            for (int i = 0; i < kKeys; ++i)
                if (!WriteProfileStringA("S", (w + std::to_string(i)).c_str(), std::to_string(i).c_str())) ++failed;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failed, 0);
    int lost = 0;
    for (const char* w : {"A", "B"})
        for (int i = 0; i < kKeys; ++i)
            lost += GetProfileIntA("S", (w + std::to_string(i)).c_str(), -1) == UINT(i) ? 0 : 1;
    EXPECT_EQ(lost, 0);
}

// Another writer's process that holds the lock file, as a slow write would.
class LockHolder {
public:
    // Takes the lock, runs then() and holds on for holdMs (forever when < 0).
    LockHolder(const std::string& dir, std::function<void()> then, int holdMs) {
        int ready[2];
        if (pipe(ready) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            alarm(60);
            int fd = open((dir + "/.WIN.INI.lock").c_str(), O_RDWR | O_CREAT, 0644);
            if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
            if (write(ready[1], "x", 1) != 1) _exit(1);
            if (holdMs < 0) pause();
            usleep(static_cast<useconds_t>(holdMs) * 1000);
            then();
            _exit(0);
        }
        char c;
        locked_ = pid_ > 0 && read(ready[0], &c, 1) == 1;
        close(ready[0]);
        close(ready[1]);
    }
    ~LockHolder() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool locked() const { return locked_; }
    // The holder dies while holding the lock.
    void Kill() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    int Wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_ = -1;
    bool locked_ = false;
};

// The writer waits its turn and then reads the file again, so the other
// writer's change stays.
TEST_F(ProfileTest, AWriterWaitsForTheLockAndKeepsTheOtherWritersChange) {
    Put("[S]\nA=0\n");
    LockHolder other(
        dir_, [&] { std::ofstream(path_) << "[S]\nA=1\n"; }, 300);
    ASSERT_TRUE(other.locked());
    EXPECT_TRUE(WriteProfileStringA("S", "B", "2"));
    EXPECT_EQ(Get(), "[S]\nA=1\nB=2\n");
    other.Wait();
}

TEST_F(ProfileTest, AStuckWriterFailsTheWriteButNeverTheReadAndADeadOneNeither) {
    Put("[S]\nK=1\n");
    layer::profile::SetLockWait(200);
    LockHolder stuck(
        dir_, [] {}, -1);
    ASSERT_TRUE(stuck.locked());
    EXPECT_FALSE(WriteProfileStringA("S", "K", "2"));
    EXPECT_EQ(Get(), "[S]\nK=1\n");
    EXPECT_EQ(InChild([] { return static_cast<int>(GetProfileIntA("S", "K", 0)); }), 1) << "the read waited";
    stuck.Kill();
    EXPECT_TRUE(WriteProfileStringA("S", "K", "3"));
    EXPECT_EQ(Get(), "[S]\nK=3\n");
    layer::profile::SetLockWait(5000);
}

// A kill between writing the new copy and the rename: the file stays whole,
// and the copy goes at the next write; files that merely look like one stay.
TEST_F(ProfileTest, AKilledWritesLeftoverGoesAtTheNextWrite) {
    Put(kOld);
    std::ofstream(dir_ + "/.WIN.INI.backup") << "mine";
    std::ofstream(dir_ + "/.WIN.INI.Ab12Cd") << "mine too";
    const std::set<std::string> users = Others();
    for (int kill = 0; kill < 5; ++kill) {
        int r = InChild([] {
            layer::profile::InjectWriteFault(WriteFault::Kill);
            return WriteProfileStringA("S", "K", "2") ? 1 : 0;
        });
        EXPECT_EQ(r, 9) << "the writer was not killed";
        EXPECT_EQ(Get(), kOld);
        EXPECT_EQ(Others().size(), users.size() + 1) << "leftovers pile up";
    }
    EXPECT_TRUE(WriteProfileStringA("S", "K", "3"));
    EXPECT_EQ(GetProfileIntA("S", "K", 0), 3u);
    EXPECT_EQ(Others(), users);
}

// ---- What the reads keep of the file.

using namespace std::chrono_literals;

int ReadK() { return static_cast<int>(GetProfileIntA("S", "K", 7)); }

void PutFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

timespec CtimeOf(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_ctim;
}

// As another program saves: a new file renamed over the old one.
void RenameOver(const std::string& path, const std::string& text) {
    std::ofstream(path + ".new", std::ios::binary) << text;
    fs::rename(path + ".new", path);
}

TEST_F(ProfileTest, AFileThatHasSettledIsOpenedOnceForManyReads) {
    layer::profile::SetReadClockAhead(10s);
    Put("[S]\nK=1\nName=abc\n[T]\nX=2\n");
    const int before = layer::profile::FileReads();
    char buf[16];
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(ReadK(), 1);
        EXPECT_EQ(GetProfileStringA("S", "Name", "", buf, sizeof buf), 3u);
        EXPECT_STREQ(buf, "abc");
        EXPECT_EQ(GetProfileStringA(nullptr, nullptr, "", buf, sizeof buf), 4u);
        EXPECT_EQ(std::string(buf, 4), std::string("S\0T\0", 4));
    }
    EXPECT_EQ(layer::profile::FileReads() - before, 1);
}

// On a file system with timestamps of whole seconds, a rewrite in place of
// the same size within the second of a read leaves the whole stat as it was:
// a file that recent is read again each time.
TEST_F(ProfileTest, ASameSizeRewriteWithinTheSecondIsSeen) {
    layer::profile::SetTimestampStep(1s);
    for (bool rename : {false, true}) {
        for (int attempt = 0;; ++attempt) {
            Put("[S]\nK=1\n");
            ASSERT_EQ(ReadK(), 1);
            const time_t second = CtimeOf(path_).tv_sec;
            if (rename)
                RenameOver(path_, "[S]\nK=2\n");
            else
                Put("[S]\nK=2\n");
            const int got = ReadK();
            if (CtimeOf(path_).tv_sec != second && attempt < 5) continue;  // the second ran out: again
            EXPECT_EQ(got, 2) << (rename ? "renamed" : "in place");
            break;
        }
    }
}

// With the read dated long after the file's last change, each part of the
// stat alone must tell that another program changed the file.
struct ChangeCase {
    const char* label;
    std::chrono::nanoseconds step;  // timestamps as the file system keeps them
    std::function<void(const std::string& path)> change;
};

TEST_F(ProfileTest, AnotherProgramsChangeIsSeenByWhateverPartOfTheStatMoves) {
    const ChangeCase cases[] = {
        {"a new file of the same size renamed over it (the inode)", 1s,
         [](const std::string& p) { RenameOver(p, "[S]\nK=2\n"); }},
        {"rewritten in place, longer (the size)", 1s, [](const std::string& p) { PutFile(p, "[S]\nK=2 \n"); }},
        {"rewritten in place, its time set back as a copy keeping times does (the modification time)", 1s,
         [](const std::string& p) {
             PutFile(p, "[S]\nK=2\n");
             const timespec times[2] = {{0, UTIME_OMIT}, {CtimeOf(p).tv_sec - 3600, 0}};
             utimensat(AT_FDCWD, p.c_str(), times, 0);
         }},
        {"rewritten in place, its old time put back (the change time)", 1ns,
         [](const std::string& p) {
             struct stat st {};
             stat(p.c_str(), &st);
             PutFile(p, "[S]\nK=2\n");
             const timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
             utimensat(AT_FDCWD, p.c_str(), times, 0);
         }},
    };
    layer::profile::SetReadClockAhead(10s);
    for (const ChangeCase& c : cases) {
        layer::profile::SetTimestampStep(c.step);
        for (int attempt = 0;; ++attempt) {
            // A new inode, so that what was kept of the last case's file
            // cannot stand for it.
            RenameOver(path_, "[S]\nK=1\n");
            ASSERT_EQ(ReadK(), 1) << c.label;
            const timespec before = CtimeOf(path_);
            c.change(path_);
            const int got = ReadK();
            if (CtimeOf(path_).tv_sec != before.tv_sec && attempt < 5) continue;
            EXPECT_EQ(got, 2) << c.label;
            break;
        }
    }
}

TEST_F(ProfileTest, ADeletedFileGivesTheDefaultsAgain) {
    layer::profile::SetReadClockAhead(10s);
    Put("[S]\nK=1\n");
    ASSERT_EQ(ReadK(), 1);
    fs::remove(path_);
    EXPECT_EQ(ReadK(), 7);
    char buf[8];
    EXPECT_EQ(GetProfileStringA("S", "K", "dflt", buf, sizeof buf), 4u);
    EXPECT_STREQ(buf, "dflt");
}

TEST_F(ProfileTest, OurOwnWriteIsReadBack) {
    layer::profile::SetReadClockAhead(10s);
    layer::profile::SetTimestampStep(1s);
    Put("[S]\nK=1\n");
    ASSERT_EQ(ReadK(), 1);
    for (const char* value : {"2", "3", "4"}) {
        EXPECT_TRUE(WriteProfileStringA("S", "K", value));
        EXPECT_EQ(ReadK(), std::atoi(value));
    }
}

// Root's reads are kept; a process that then becomes a user without the
// right to read the file finds it unreadable, as it is for that user.
TEST_F(ProfileTest, WhatRootReadIsNotServedToAUser) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    layer::profile::SetReadClockAhead(10s);
    chmod(dir_.c_str(), 0755);
    Put("[S]\nK=1\n");
    chmod(path_.c_str(), 0600);
    ASSERT_EQ(ReadK(), 1);
    const int got = InChild(ReadK, true);
    if (got == -1) GTEST_SKIP() << "cannot run as uid " << kNobody << " here";
    EXPECT_EQ(got, 7);
}

TEST_F(ProfileTest, ReadsInThreadsWhileAnotherThreadWrites) {
    layer::profile::SetReadClockAhead(10s);
    Put("[S]\nK=0\n");
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            int last = 0;
            while (!done) {
                const int v = static_cast<int>(GetProfileIntA("S", "K", -1));
                // Each value written stays until the next: never older, never none.
                if (v < last || v > 40) ++wrong;
                last = v;
            }
        });
    for (int i = 1; i <= 40; ++i) EXPECT_TRUE(WriteProfileStringA("S", "K", std::to_string(i).c_str()));
    done = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(ReadK(), 40);
}

}  // namespace

// ---- Links another user planted.

// A link in a sticky folder anyone may write is followed only by its owner
// or when the folder's owner made it, as the kernel's fs.protected_symlinks
// has it, whatever the system's setting: root must not rewrite its own file
// through a link another user put there. Needs root and a second user.
struct PlantedCase {
    const char* label;
    uid_t linkOwner, folderOwner;  // 0: root
    bool followed;
};

void PrintTo(const PlantedCase& c, std::ostream* os) { *os << c.label; }

class PlantedLink : public ProfileTest, public ::testing::WithParamInterface<PlantedCase> {};

TEST_P(PlantedLink, IsFollowedOnlyAsTheKernelsRuleSays) {
    const PlantedCase& c = GetParam();
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to plant the link as uid " << kNobody;
    const std::string shared = dir_ + "/shared", mine = dir_ + "/mine", secret = mine + "/secret";
    ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(chown(shared.c_str(), c.folderOwner, c.folderOwner), 0);
    ASSERT_EQ(mkdir(mine.c_str(), 0700), 0);
    const std::string before = "[S]\nK=5\n; root's own\n";
    PutFile(secret, before);
    ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
    const std::string link = shared + "/WIN.INI";
    ASSERT_EQ(symlink(secret.c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
    setenv("QUOLBRIX_WININI", link.c_str(), 1);
    const int read = static_cast<int>(GetProfileIntA("S", "K", 7));
    const BOOL wrote = WriteProfileStringA("S", "K", "2");
    const std::string after = Slurp(secret);
    std::printf("%s: the target held %zu bytes before, %zu after (%s)\n", c.label, before.size(), after.size(),
                after == before ? "the same" : "rewritten");
    if (c.followed) {
        EXPECT_EQ(read, 5);
        EXPECT_TRUE(wrote);
        EXPECT_EQ(after, "[S]\nK=2\n; root's own\n");
    } else {
        EXPECT_EQ(read, 7) << "the planted link was read through";
        EXPECT_FALSE(wrote);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        EXPECT_EQ(after, before) << "the planted link was written through";
        EXPECT_FALSE(fs::exists(mine + "/.secret.lock")) << "a lock file was made beside the target";
    }
    EXPECT_TRUE(fs::is_symlink(link));
}

INSTANTIATE_TEST_SUITE_P(Links, PlantedLink,
                         ::testing::Values(PlantedCase{"AnotherUsersLinkInRootsFolder", kNobody, 0, false},
                                           PlantedCase{"AnotherUsersLinkInTheirOwnFolder", kNobody, kNobody, true},
                                           PlantedCase{"RootsOwnLink", 0, kNobody, true}),
                         [](const auto& info) { return std::string(info.param.label); });

// A link in an ordinary folder is followed whoever made it: only shared
// sticky folders are another user's ground.
TEST_F(ProfileTest, AnotherUsersLinkInAPrivateFolderIsFollowed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to make the link as uid " << kNobody;
    PutFile(dir_ + "/target.ini", "[S]\nK=5\n");
    ASSERT_EQ(symlink("target.ini", path_.c_str()), 0);
    ASSERT_EQ(lchown(path_.c_str(), kNobody, kNobody), 0);
    EXPECT_EQ(GetProfileIntA("S", "K", 7), 5u);
    EXPECT_TRUE(WriteProfileStringA("S", "K", "2"));
    EXPECT_EQ(Slurp(dir_ + "/target.ini"), "[S]\nK=2\n");
}

// ---- One save, one lock.

// The writes of one turn of the GUI thread take another writer's lock once:
// when it is held, the first waits and fails, the others fail at once with
// the same reason, and nothing is written; the next turn tries again. A turn
// that got the lock keeps it until the thread takes its next message.
TEST_F(ProfileTest, TheWritesOfOneTurnWaitForTheLockOnce) {
    Put("[S]\nK=1\n");
    layer::testing::RecordingBackend backend;
    layer::SetBackend(&backend);
    layer::core::NoteGuiThread();
    MSG m;
    const std::string lock = dir_ + "/.WIN.INI.lock";
    int held = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    const int timeouts = layer::profile::LockTimeouts();
    for (const char* key : {"A", "B", "C", "D", "E"}) {
        EXPECT_FALSE(WriteProfileStringA("S", key, "2")) << key;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION)) << key;
    }
    EXPECT_EQ(layer::profile::LockTimeouts() - timeouts, 1);
    EXPECT_EQ(Get(), "[S]\nK=1\n");
    close(held);
    PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE);
    EXPECT_TRUE(WriteProfileStringA("S", "A", "2"));
    EXPECT_TRUE(WriteProfileStringA("S", "B", "3"));
    // Still this turn's: another writer cannot have it yet.
    held = open(lock.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_NE(flock(held, LOCK_EX | LOCK_NB), 0);
    PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE);
    EXPECT_EQ(flock(held, LOCK_EX | LOCK_NB), 0) << "the turn kept the lock past its end";
    close(held);
    EXPECT_EQ(Get(), "[S]\nK=1\nA=2\nB=3\n");
    layer::SetBackend(nullptr);
}
