/*
 * Checks is_safe_relative_name against a table of names and expected verdicts. A name is accepted
 * only if, read as a path inside some folder, it can never leave that folder or name an absolute
 * place, a drive, a share or a device.
 */
#include "files/safe_name.hpp"

#include <gtest/gtest.h>

namespace morvane {
namespace {

TEST(SafeRelativeNameTest, AcceptsOnlyNamesThatStayInsideTheirFolder) {
    struct Case {
        std::string_view name;
        bool safe;
    };
    using namespace std::string_view_literals;
    // Both kinds of slash separate parts, and ".." is allowed only while an earlier part is left
    // to climb out of. So "a/b/../../c" passes, but "a/../../x" climbs one level too far. Names
    // with an embedded NUL use sv literals, because a plain literal would end at the NUL.
    const Case cases[] = {
        {"a.txt", true},
        {"ClassicUO/Data/Client/art.mul", true},
        {"ClassicUO\\Data\\art.mul", true},
        {"a/./b", true},
        {"a/../b", true},
        {"a/b/../../c", true},
        {"./a", true},
        {"a//b", true},
        {"x/C:y", true},  // a drive only counts at the start
        {"../x.dll", false},
        {"..", false},
        {"..\\x", false},
        {"a/../../x", false},
        {"a/./../..", false},
        {"/x", false},
        {"\\x", false},
        {"C:\\x", false},
        {"c:x", false},  // drive-relative
        {"\\\\server\\share\\x", false},
        {"//server/share/x", false},
        {"\\\\?\\C:\\x", false},
        {"\\\\.\\pipe\\x", false},
        {"a\0b"sv, false},
        {"\0"sv, false},
        // Windows trims trailing dots and blanks from names, so these may climb as ".." does.
        {".. /x", false},
        {".../x", false},
        {"a/.../..", false},
        {"a/.. /b", true},
    };
    for (const auto& c : cases) {
        // Each case is reported by its name, so one failing row does not hide the others.
        EXPECT_EQ(is_safe_relative_name(c.name), c.safe) << "name: " << std::string(c.name);
    }
}

}  // namespace
}  // namespace morvane
