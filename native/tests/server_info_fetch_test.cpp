/*
 * Runs fetch_server_info against a local TestShard, or against a server that sends fixed raw
 * bytes. The call makes one GET to the base address with "server/info" appended, and gives either
 * a ServerInfo or an error text. The tests pin the wording of each kind of failure: "HTTP error"
 * for a status outside success, "Failed to send request" when no final reply came or the base is
 * unusable, "Invalid server info" for a body the reader refuses, and "Failed to read server info"
 * for a body over 64 KiB.
 */
#include "game/server_info_fetch.hpp"

#include <gtest/gtest.h>

#include "test_shard.hpp"

namespace morvane {
namespace {

using testing::TestShard;
using testing::whole_reply;

// A JSON object with all four members as strings. It is the default body served, and its size sets
// the padding in the 64 KiB test.
constexpr std::string_view record =
    R"({"server_ip":"127.0.0.1","server_port":"2593","test_server_ip":"127.0.0.2","test_server_port":"2594"})";

// Each call sets the reply the shard gives on the info path, so one shard can be reused with a new
// reply per case.
void serve(TestShard& shard, std::string body = std::string(record), int status = 200) {
    shard.set_server_info_reply(whole_reply(std::move(body), status, "application/json"));
}

TEST(FetchServerInfoTest, ReadsTheRecordWithNoHeaderOfOurOwn) {
    TestShard shard;
    serve(shard);
    auto info = fetch_server_info(shard.base_url());
    // On failure, the error text is printed beside the assertion.
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(*info, (ServerInfo{"127.0.0.1", "2593", "127.0.0.2", "2594"}));
    const auto requests = shard.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/server/info");
    // The test expects header() to give an empty string for a header that was not sent, so no
    // Platform header may go out.
    EXPECT_EQ(requests[0].header("Platform"), "");
}

TEST(FetchServerInfoTest, FollowsARedirect) {
    TestShard moved;
    serve(moved);
    TestShard shard;
    // The first shard answers only with 302 and a Location holding the second shard's full info
    // address. Success with the second record's port shows that the redirect was followed.
    shard.set_server_info_reply({.status = 302, .body = "", .headers = {{"Location", moved.base_url() + "server/info"}}});
    auto info = fetch_server_info(shard.base_url());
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
    TestShard shard;
    for (const auto& [status, text] : cases) {
        // A valid record in the body too: it must not be read.
        serve(shard, R"(["a","b","c","d"])", status);
        auto info = fetch_server_info(shard.base_url());
        ASSERT_FALSE(info) << status;
        EXPECT_EQ(info.error(), text);
    }
}

// A reply that ends after interim heads has no status of its own: the request went unanswered.
TEST(FetchServerInfoTest, OnlyAnInterimStatusIsASendFailure) {
    struct Case {
        std::string reply;
        std::string error_start;  // empty: the record is read
    };
    // A complete final reply: the Content-Length lets the client know where the record ends.
    const std::string record_reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(record.size()) +
                                     "\r\n\r\n" + std::string(record);
    // An empty reply, and replies made only of one or two interim 1xx heads, must fail as unsent
    // requests that name the URL. A 100 Continue followed by a real 200 reply must still give the
    // record.
    const Case cases[] = {
        {"HTTP/1.1 100 Continue\r\n\r\n", "Failed to send request: "},
        {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 100 Continue\r\n\r\n", "Failed to send request: "},
        {"HTTP/1.1 103 Early Hints\r\nLink: </style.css>\r\n\r\n", "Failed to send request: "},
        {"", "Failed to send request: "},
        {"HTTP/1.1 100 Continue\r\n\r\n" + record_reply, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        testing::RawReplyServer server(c.reply);
        auto info = fetch_server_info(server.base_url());
        if (c.error_start.empty()) {
            ASSERT_TRUE(info) << info.error();
            EXPECT_EQ(info->test_server_port, "2594");
        } else {
            ASSERT_FALSE(info);
            EXPECT_TRUE(info.error().starts_with(c.error_start)) << info.error();
            EXPECT_NE(info.error().find(server.base_url() + "server/info"), std::string::npos) << info.error();
        }
    }
}

TEST(FetchServerInfoTest, ARefusedBodyFailsWithTheReadersDescription) {
    TestShard shard;
    for (const int status : {200, 204}) {
        serve(shard, "", status);
        auto info = fetch_server_info(shard.base_url());
        ASSERT_FALSE(info);
        EXPECT_EQ(info.error(),
                  "Invalid server info: expected struct ServerInfo, found end of input at line 1 column 1");
    }
    // The port as a number is refused by type. The reader's own words follow the "Invalid server
    // info: " prefix.
    serve(shard, R"({"server_ip":"a","server_port":2593})");
    auto info = fetch_server_info(shard.base_url());
    ASSERT_FALSE(info);
    EXPECT_TRUE(info.error().starts_with("Invalid server info: invalid type: a number")) << info.error();
}

TEST(FetchServerInfoTest, ABodyLargerThan64KiBIsRefused) {
    TestShard shard;
    // The record padded with blanks to exactly 64 KiB is still read.
    const std::string padded = std::string(record) + std::string(64 * 1024 - record.size(), ' ');
    serve(shard, padded);
    ASSERT_TRUE(fetch_server_info(shard.base_url()));

    const std::string refusal = "Failed to read server info: the reply body is larger than 65536 bytes";
    serve(shard, padded + " ");
    auto declared = fetch_server_info(shard.base_url());
    ASSERT_FALSE(declared);
    EXPECT_EQ(declared.error(), refusal);
    // An endless body gives no size in advance, so the limit has to be reached by counting bytes
    // while reading. It gives the same refusal text as a body whose size is declared.
    shard.set_server_info_reply({.body = std::string(1000, ' '), .content_type = "application/json", .endless = true});
    auto endless = fetch_server_info(shard.base_url());
    ASSERT_FALSE(endless);
    EXPECT_EQ(endless.error(), refusal);
}

TEST(FetchServerInfoTest, AMalformedBaseAddressFailsBeforeSending) {
    // The bases cover text that is no URL, an unclosed IPv6 bracket, an empty base, and two
    // schemes other than http. Each error still contains the base with "server/info" appended, so
    // the request address is formed by joining the two strings.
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
        // The shard lives only in this block. Once the block ends, its address has nobody
        // listening on it.
        TestShard gone;
        base = gone.base_url();
    }
    auto info = fetch_server_info(base);
    ASSERT_FALSE(info);
    // The transport's own description follows this prefix, which holds the full request URL in
    // parentheses.
    EXPECT_TRUE(info.error().starts_with("Failed to send request: error sending request for url (" + base +
                                         "server/info): "))
        << info.error();
}

}  // namespace
}  // namespace morvane
