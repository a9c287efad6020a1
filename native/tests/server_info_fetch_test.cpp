#include "game/server_info_fetch.hpp"

#include <gtest/gtest.h>

#include "info_shard.hpp"

namespace morvane {
namespace {

TEST(FetchServerInfoTest, ReadsTheRecordWithNoHeaderOfOurOwn) {
    testing::InfoShard shard;
    auto info = fetch_server_info(shard.base_url());
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(*info, (ServerInfo{"127.0.0.1", "2593", "127.0.0.2", "2594"}));
    const auto requests = shard.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].count("Platform"), 0u);
}

TEST(FetchServerInfoTest, FollowsARedirect) {
    testing::InfoShard shard;
    auto info = fetch_server_info(shard.base_url() + "moved/");
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(info->server_port, "2593");
}

TEST(FetchServerInfoTest, AStatusOutsideSuccessIsAnHttpError) {
    const std::vector<std::pair<int, std::string>> cases{
        {404, "HTTP error: 404 Not Found"},
        {500, "HTTP error: 500 Internal Server Error"},
        {502, "HTTP error: 502 Bad Gateway"},
        {503, "HTTP error: 503 Service Unavailable"},
        {599, "HTTP error: 599 <unknown status code>"},
    };
    testing::InfoShard shard;
    for (const auto& [status, text] : cases) {
        // A valid record in the body too: it must not be read.
        shard.set_reply({status, R"(["a","b","c","d"])"});
        auto info = fetch_server_info(shard.base_url());
        ASSERT_FALSE(info) << status;
        EXPECT_EQ(info.error(), text);
    }
}

TEST(FetchServerInfoTest, ARefusedBodyFailsWithTheReadersDescription) {
    testing::InfoShard shard;
    for (const int status : {200, 204}) {
        shard.set_reply({status, ""});
        auto info = fetch_server_info(shard.base_url());
        ASSERT_FALSE(info);
        EXPECT_EQ(info.error(),
                  "Invalid server info: expected struct ServerInfo, found end of input at line 1 column 1");
    }
    shard.set_reply({200, R"({"server_ip":"a","server_port":2593})"});
    auto info = fetch_server_info(shard.base_url());
    ASSERT_FALSE(info);
    EXPECT_TRUE(info.error().starts_with("Invalid server info: invalid type: a number")) << info.error();
}

TEST(FetchServerInfoTest, AMalformedBaseAddressFailsBeforeSending) {
    for (const std::string base : {"not a url/", "http://[::1/", "", "ftp://127.0.0.1/", "file:///etc/"}) {
        auto info = fetch_server_info(base);
        ASSERT_FALSE(info) << base;
        EXPECT_TRUE(info.error().starts_with("Failed to send request: ")) << info.error();
        EXPECT_NE(info.error().find(base + "server/info"), std::string::npos) << info.error();
    }
}

TEST(FetchServerInfoTest, AServerThatCannotBeReachedIsASendFailure) {
    std::string base;
    {
        testing::InfoShard gone;
        base = gone.base_url();
    }
    auto info = fetch_server_info(base);
    ASSERT_FALSE(info);
    EXPECT_TRUE(info.error().starts_with("Failed to send request: error sending request for url (" + base +
                                         "server/info): "))
        << info.error();
}

}  // namespace
}  // namespace morvane
