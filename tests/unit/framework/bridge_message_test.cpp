#include "framework/bridge_message.h"

#include <gtest/gtest.h>

namespace {

TEST(BridgeMessage, ReadsCallsOfTopFramesAndFrames) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> page;
        bool top_frame;
        const char* command;
        fw::Json args;
    };
    for (const Case& c : std::vector<Case>{
             {R"({"page":3,"top":true,"cmd":"vara_update_status","args":{"x":[1]}})",
              3,
              true,
              "vara_update_status",
              {{"x", {1}}}},
             {R"({"page":null,"top":false,"cmd":"plugin:window|title"})", std::nullopt, false,
              "plugin:window|title", nullptr},
             {R"({"top":false,"cmd":"","args":"text","extra":1})", std::nullopt, false, "", "text"},
         }) {
        const auto message = fw::parse_bridge_message(c.text);
        ASSERT_TRUE(message.ok()) << c.text;
        EXPECT_EQ(message->page, c.page) << c.text;
        EXPECT_EQ(message->top_frame, c.top_frame) << c.text;
        EXPECT_EQ(message->command, c.command) << c.text;
        EXPECT_EQ(message->args, c.args) << c.text;
    }
}

TEST(BridgeMessage, RefusesEverythingElse) {
    for (const char* text : {
             "",
             "null",
             "[]",
             "\"cmd\"",
             "{",
             R"({"top":true,"page":1})",
             R"({"cmd":1,"top":true,"page":1})",
             R"({"cmd":"x","page":1})",
             R"({"cmd":"x","top":"yes","page":1})",
             R"({"cmd":"x","top":true})",
             R"({"cmd":"x","top":true,"page":null})",
             R"({"cmd":"x","top":false,"page":2})",
             R"({"cmd":"x","top":true,"page":-1})",
             R"({"cmd":"x","top":true,"page":1.5})",
             R"({"cmd":"x","top":true,"page":"1"})",
         }) {
        const auto message = fw::parse_bridge_message(text);
        ASSERT_FALSE(message.ok()) << text;
        EXPECT_EQ(message.error(), "invalid bridge message");
    }
}

}  // namespace
