/*
 * Checks the JSON text that a later start sends to the running copy. Serializing writes args
 * before cwd with no blanks and replaces bytes that are not UTF-8. Parsing takes back exactly that
 * form and gives nullopt for anything else.
 */
#include "desktop/single_instance_payload.hpp"

#include <gtest/gtest.h>

namespace morvane {
namespace {

TEST(SingleInstancePayloadTest, SerializesCompactlyArgsFirst) {
    EXPECT_EQ(serialize_single_instance_payload({{"C:\\launcher.exe", "a b", "\"q\""}, "C:\\Games"}),
              R"({"args":["C:\\launcher.exe","a b","\"q\""],"cwd":"C:\\Games"})");
    // Empty args and an empty cwd still produce both members.
    EXPECT_EQ(serialize_single_instance_payload({{}, ""}), R"({"args":[],"cwd":""})");
}

TEST(SingleInstancePayloadTest, ReplacesBytesThatAreNoUtf8) {
    EXPECT_EQ(serialize_single_instance_payload({{"a\xFF"}, "/t\xC3"}),
              "{\"args\":[\"a\xEF\xBF\xBD\"],\"cwd\":\"/t\xEF\xBF\xBD\"}");
}

TEST(SingleInstancePayloadTest, ParsesItsOwnFormAndNothingElse) {
    const SingleInstancePayload payload{{"/usr/bin/launcher", "--x", "\n", ""}, "/home/p"};
    // A round trip keeps a newline and an empty argument as they are.
    EXPECT_EQ(parse_single_instance_payload(serialize_single_instance_payload(payload)), payload);
    // Refused in turn: a wrong value at the top, missing members, members of the wrong type, an
    // extra member, and text that is cut off.
    for (const char* text : {"", "[]", "{}", R"({"args":[],"cwd":1})", R"({"args":[1],"cwd":""})",
                             R"({"args":"a","cwd":""})", R"({"args":[],"cwd":"","x":0})", "{\"args\":["}) {
        EXPECT_EQ(parse_single_instance_payload(text), std::nullopt) << text;
    }
}

}  // namespace
}  // namespace morvane
