/*
 * Checks http_status_text and is_success: a code with a standard phrase gets that phrase whatever
 * is passed, a code without one takes the passed phrase after a space or stands alone when that is
 * empty, and of the codes tried only those from 200 to 299 succeed.
 */
#include "http/status.hpp"

#include <gtest/gtest.h>

namespace morvane {
namespace {

TEST(HttpStatusTextTest, ACodeWithoutAPhraseStandsAloneOrTakesTheGivenOne) {
    struct Case {
        long status;
        std::string_view missing_phrase;
        std::string text;
    };
    const Case cases[] = {
        {404, "", "404 Not Found"},
        {404, "<unknown status code>", "404 Not Found"},  // a standard phrase wins
        {599, "", "599"},
        {599, "<unknown status code>", "599 <unknown status code>"},
        {0, "", "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(http_status_text(c.status, c.missing_phrase), c.text) << c.text;
}

TEST(HttpStatusTest, OnlyTwoHundredsSucceed) {
    for (long status : {199L, 300L, 304L, 404L, 0L}) EXPECT_FALSE(is_success(status)) << status;
    for (long status : {200L, 204L, 299L}) EXPECT_TRUE(is_success(status)) << status;
}

}  // namespace
}  // namespace morvane
