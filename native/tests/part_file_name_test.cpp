/*
 * Tests the part-file naming scheme: part_file_name writes a dot-prefixed name from a 32-bit
 * process number and a 64-bit count, and part_file_process reads the process number back only from
 * a name that matches that pattern exactly. The round-trip test ties the two together, so any
 * change to the written format must be matched in the parser.
 */
#include "platform/part_file_name.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace morvane {
namespace {

using platform::part_file_name;
using platform::part_file_process;

// Both numbers are printed in plain decimal without padding, and the second check uses the largest
// 32-bit and 64-bit values, so the name must hold them in full.
TEST(PartFileName, NamesTheProcessAndItsCount) {
    EXPECT_EQ(part_file_name(4242, 0), ".morvane-4242-0.part");
    EXPECT_EQ(part_file_name(4294967295u, 18446744073709551615u), ".morvane-4294967295-18446744073709551615.part");
}

TEST(PartFileName, TellsTheProcessOfExactlyThatPatternAndOfNoOtherName) {
    struct Case {
        std::string_view name;
        std::optional<std::uint32_t> process;
    };
    using namespace std::string_view_literals;
    // Each rejected name differs from a valid one in a single way: the case of a letter, text
    // added or missing, a sign, a space, a redundant leading zero, process zero, a value one past
    // its type's maximum, or a NUL byte, which the string_view literal keeps inside the name.
    const Case cases[] = {
        {".morvane-4242-0.part", 4242},
        {".morvane-1-17.part", 1},
        {".morvane-4294967295-18446744073709551615.part", 4294967295u},
        // Look-alikes: what an archive, the player or another program may call a file.
        {".morvane-x", std::nullopt},
        {".morvane-", std::nullopt},
        {".morvane-.part", std::nullopt},
        {".morvane--.part", std::nullopt},
        {".morvane-4242.part", std::nullopt},
        {".morvane-4242-.part", std::nullopt},
        {".morvane--0.part", std::nullopt},
        {".morvane-4242-0.part.bak", std::nullopt},
        {".morvane-4242-0.parts", std::nullopt},
        {".morvane-4242-0.PART", std::nullopt},
        {".Morvane-4242-0.part", std::nullopt},
        {"morvane-4242-0.part", std::nullopt},
        {"x.morvane-4242-0.part", std::nullopt},
        {"a/.morvane-4242-0.part", std::nullopt},
        {".morvane-4242-0-1.part", std::nullopt},
        {".morvane-4242-x.part", std::nullopt},
        {".morvane-42a2-0.part", std::nullopt},
        {".morvane-+4242-0.part", std::nullopt},
        {".morvane--4242-0.part", std::nullopt},
        {".morvane- 4242-0.part", std::nullopt},
        {".morvane-4242-0 .part", std::nullopt},
        {".morvane-04242-0.part", std::nullopt},
        {".morvane-4242-00.part", std::nullopt},
        {".morvane-4242-01.part", std::nullopt},
        {".morvane-0-0.part", std::nullopt},
        {".morvane-4294967296-0.part", std::nullopt},
        {".morvane-4242-18446744073709551616.part", std::nullopt},
        {".morvane-4242\0-0.part"sv, std::nullopt},
        {".morvane-4242-0.part\0"sv, std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(part_file_process(c.name), c.process) << "name: " << std::string(c.name);
    }
}

TEST(PartFileName, ReadsBackWhatItWrites) {
    for (const std::uint32_t process : {1u, 9u, 10u, 65535u, 4194304u, 4294967295u})
        for (const std::uint64_t number : {std::uint64_t{0}, std::uint64_t{9}, std::uint64_t{10}, ~std::uint64_t{0}})
            EXPECT_EQ(part_file_process(part_file_name(process, number)), process) << part_file_name(process, number);
}

}  // namespace
}  // namespace morvane
