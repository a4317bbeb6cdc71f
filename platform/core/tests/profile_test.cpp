#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/core/profile_internal.h"
#include "platform/win32.h"
#include "testing/files.h"

namespace fs = std::filesystem;
using layer::profile::WriteFault;

namespace {

class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = dir_ / "WIN.INI";
        setenv("QUOLBRIX_WININI", path_.c_str(), 1);
    }
    void TearDown() override {
        layer::profile::InjectWriteFault(WriteFault::None);
        unsetenv("QUOLBRIX_WININI");
    }
    void Put(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
    std::string Get() const {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    int FilesInDir() const {
        int n = 0;
        for (auto& e : fs::directory_iterator(dir_.path())) n += e.is_regular_file() ? 1 : 0;
        return n;
    }
    layer::testing::TempDir dir_{"profile_test"};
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
    std::string nested = dir_ / "sub/dir/WIN.INI";
    setenv("QUOLBRIX_WININI", nested.c_str(), 1);
    EXPECT_TRUE(WriteProfileStringA("QuolbrixWindows", "SizeMode", "2"));
    EXPECT_EQ(GetProfileIntA("QuolbrixWindows", "SizeMode", 1), 2u);
    std::ifstream in(nested);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all, "[QuolbrixWindows]\nSizeMode=2\n");
}

TEST_F(ProfileTest, AFailingWriteLeavesTheOldFileWhole) {
    const std::string before = "[S]\nK=old\n; comment\n";
    for (WriteFault f : {WriteFault::CreateTemp, WriteFault::Write, WriteFault::Sync, WriteFault::Rename}) {
        Put(before);
        layer::profile::InjectWriteFault(f);
        EXPECT_FALSE(WriteProfileStringA("S", "K", "new")) << static_cast<int>(f);
        EXPECT_EQ(Get(), before);
        EXPECT_EQ(FilesInDir(), 1) << "temporary file left behind";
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

}  // namespace
