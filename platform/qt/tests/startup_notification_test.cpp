// SPDX-License-Identifier: MIT
// The start-up notification messages a running copy sends for a later start.
#include "platform/qt/main/startup_notification.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StartupNotificationTest, TheRemoveQuotesOnlyWhatMustBe) {
    const struct {
        std::string id, message;
    } cases[] = {
        {"quolbrix-1234-host-xterm-0_TIME5678", "remove: ID=quolbrix-1234-host-xterm-0_TIME5678"},
        {"with blank", "remove: ID=\"with blank\""},
        {"a\"quote", "remove: ID=\"a\\\"quote\""},
        {"back\\slash", "remove: ID=\"back\\\\slash\""},
        {"日本語", "remove: ID=日本語"},
    };
    for (const auto& c : cases) EXPECT_EQ(layer::qt::StartupRemoveMessage(c.id), c.message) << c.id;
}

// 20 bytes a piece and a zero byte at the end: a message of 19 bytes fits one
// piece, one of 20 needs a second piece for the zero alone.
TEST(StartupNotificationTest, PiecesCarryTheMessageAndItsEnd) {
    for (size_t length : {0u, 1u, 19u, 20u, 21u, 39u, 40u, 95u}) {
        const std::string message(length, 'm');
        const auto pieces = layer::qt::StartupMessagePieces(message);
        ASSERT_EQ(pieces.size(), length / 20 + 1) << length;
        std::string joined;
        for (const auto& p : pieces) joined.append(p.data(), p.size());
        EXPECT_EQ(joined.substr(0, length), message) << length;
        EXPECT_EQ(joined.find_first_not_of('\0', length), std::string::npos) << "not padded with zeros: " << length;
    }
}

TEST(StartupNotificationTest, TheTimeComesFromTheIdsEnd) {
    const struct {
        std::string id;
        uint32_t time;
    } cases[] = {
        {"launcher-42-host-quolbrix-1_TIME1234567", 1234567u},
        {"a_TIME1_TIME99", 99u},
        {"_TIME4294967295", 4294967295u},
        {"_TIME4294967296", 0u},  // beyond X's 32 bits
        {"no-time-here", 0u},
        {"x_TIME", 0u},
        {"x_TIME12ab", 0u},
        {"", 0u},
    };
    for (const auto& c : cases) EXPECT_EQ(layer::qt::StartupTimestamp(c.id), c.time) << c.id;
}

}  // namespace
