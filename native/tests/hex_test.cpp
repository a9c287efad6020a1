/*
 * Checks that lowercase_hex turns each byte into two lowercase hex digits, high half first, and
 * gives an empty string for no bytes; each case's expected text names a failing case.
 */
#include "text/hex.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvane {
namespace {

TEST(LowercaseHexTest, WritesTwoDigitsAByteHighHalfFirst) {
    struct Case {
        std::vector<unsigned char> bytes;
        std::string text;
    };
    const Case cases[] = {
        {{}, ""},
        {{0x00}, "00"},
        {{0x09, 0x0A, 0xF0, 0xFF}, "090af0ff"},
        {{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}, "0123456789abcdef"},
    };
    for (const auto& c : cases) EXPECT_EQ(lowercase_hex(c.bytes), c.text) << c.text;
}

}  // namespace
}  // namespace morvane
