// SPDX-License-Identifier: MIT
// What the program does with its arguments before it starts.
#include "platform/qt/main/command_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using layer::qt::CommandLineVerdict;

// One call's answer: the verdict next to everything the call wrote to the two streams it was
// handed, so that a case can check all of it together.
struct Said {
    CommandLineVerdict verdict;
    std::string out, err;
};

std::string ReadAll(std::FILE* f) {
    // Writing has left the position at the end; without the rewind the first read would return
    // nothing.
    std::rewind(f);
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    // Closing a tmpfile also deletes it, so a stream can be read through here once only.
    std::fclose(f);
    return text;
}

Said Read(std::vector<std::string> args) {
    // args is a copy, so the program name can go in front as argv[0] without touching the caller's
    // list. It goes in before the pointers are taken, because an insert may move the strings.
    args.insert(args.begin(), "/usr/libexec/quolbrix/quolbrix");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    // argv ends in a null pointer, as main's does; the count passed on is args.size(), which
    // leaves it out.
    argv.push_back(nullptr);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    Said said;
    said.verdict = layer::qt::ReadCommandLine(static_cast<int>(args.size()), argv.data(),
                                              {"quolbrix", "1.0", "A countdown panel."}, out, err);
    said.out = ReadAll(out);
    said.err = ReadAll(err);
    return said;
}

struct Case {
    std::vector<std::string> args;
    bool run;
    int status;
    std::string out;  // the start of standard output
    std::string err;  // all of standard error
};

const char kHint[] = "Try 'quolbrix --help' for more information.\n";

TEST(CommandLineTest, EachArgumentListGetsItsAnswer) {
    const Case cases[] = {
        {{}, true, 0, "", ""},
        {{"--version"}, false, 0, "quolbrix 1.0\n", ""},
        {{"-v"}, false, 0, "quolbrix 1.0\n", ""},
        {{"--help"}, false, 0, "Usage: quolbrix [options]\nA countdown panel.\n", ""},
        {{"-h"}, false, 0, "Usage: quolbrix [options]\n", ""},
        // Help wins over a mistake after it only when the whole line parses.
        {{"--help", "--bogus"}, false, 1, "", std::string("quolbrix: Unknown option 'bogus'.\n") + kHint},
        {{"--bogus"}, false, 1, "", std::string("quolbrix: Unknown option 'bogus'.\n") + kHint},
        {{"-x"}, false, 1, "", std::string("quolbrix: Unknown option 'x'.\n") + kHint},
        {{"--version=2"}, false, 1, "", std::string("quolbrix: Unexpected value after '--version'.\n") + kHint},
        {{"panel.mag"}, false, 1, "", std::string("quolbrix: Unexpected argument 'panel.mag'.\n") + kHint},
        // Qt's own options stay for Qt, with and without their values.
        {{"-platform", "offscreen"}, true, 0, "", ""},
        {{"-style=fusion", "-reverse"}, true, 0, "", ""},
        {{"-display", ":1", "-session", "abc"}, true, 0, "", ""},
        {{"-platform"}, false, 1, "", std::string("quolbrix: Missing value after '-platform'.\n") + kHint},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        const Said said = Read(c.args);
        EXPECT_EQ(said.verdict.run, c.run) << line;
        EXPECT_EQ(said.verdict.status, c.status) << line;
        // Only the start is compared: for "-h" the case names the usage line and the rest of the
        // help may follow. An empty start would match any output, so the next check then asks for
        // real silence.
        EXPECT_EQ(said.out.substr(0, c.out.size()), c.out) << line;
        if (c.out.empty()) {
            EXPECT_EQ(said.out, "") << line;
        }
        EXPECT_EQ(said.err, c.err) << line;
    }
}

TEST(CommandLineTest, HelpListsTheProgramsOptionsOnly) {
    const Said said = Read({"--help"});
    EXPECT_NE(said.out.find("--version"), std::string::npos) << said.out;
    EXPECT_NE(said.out.find("--help"), std::string::npos) << said.out;
    // Qt's options are accepted on the command line, yet the help must not mention them.
    EXPECT_EQ(said.out.find("platform"), std::string::npos) << said.out;
    EXPECT_EQ(said.out.find("<executable_name>"), std::string::npos) << said.out;
}

}  // namespace
