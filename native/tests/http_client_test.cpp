#include "http_client.hpp"

#include <gtest/gtest.h>

namespace morvane {
namespace {

TEST(RedirectRule, AStartOverTlsMayOnlyBeFollowedOverTls) {
    struct Case {
        const char* start;
        std::string_view allowed;
    };
    const Case cases[] = {
        {"https://api.example/uo_files/get_files/", "https"},
        {"HTTPS://api.example/server/info", "https"},
        {"https://127.0.0.1:47832/server/info", "https"},
        // The demo's loopback shard, and any plain start: on to either.
        {"http://127.0.0.1:47831/uo_files/get_files/", "http,https"},
        {"HTTP://api.example/server/info", "http,https"},
        // What cannot be read as an address gets the strict rule; libcurl refuses it anyway.
        {"not an address", "https"},
        {"", "https"},
        {"ftp://api.example/", "https"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        EXPECT_EQ(redirect_protocols_for(c.start), c.allowed);
    }
}

}  // namespace
}  // namespace morvane
