#include "http_client.hpp"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <vector>

#include "test_shard.hpp"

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

// ---- nothing thrown crosses into libcurl ------------------------------------------------------

const StallBounds test_bounds{.connect_timeout = std::chrono::seconds(5),
                              .low_speed_bytes_per_second = 1,
                              .low_speed_time = std::chrono::seconds(30)};

TEST(StreamedRequest, WhatAHandlerThrowsEndsTheTransferWithAText) {
    struct Case {
        const char* what;
        bool in_head;  // thrown by the head's handler, else by the body's
        std::function<void()> thrower;
        std::string text;
    };
    const Case cases[] = {
        {"memory runs out for the body", false, [] { throw std::bad_alloc(); },
         "out of memory while receiving the reply"},
        {"memory runs out for the head", true, [] { throw std::bad_alloc(); },
         "out of memory while receiving the reply"},
        {"a standard exception", false, [] { throw std::runtime_error("broken"); },
         "the reply could not be taken: broken"},
        {"anything else", true, [] { throw 7; }, "the reply could not be taken: an unknown failure"},
    };
    testing::TestShard shard;
    shard.set_files_reply(testing::whole_reply(std::string(100000, 'z')));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StreamHandlers handlers;
        handlers.on_head = [&](const ReplyHead&) -> Outcome {
            if (c.in_head) c.thrower();
            return {};
        };
        handlers.on_chunk = [&](std::span<const char>) -> Outcome {
            c.thrower();
            return {};
        };
        auto streamed = post_json_streamed(files_endpoint_url(shard.base_url()), "[]", api_request_headers(),
                                           handlers, test_bounds);
        ASSERT_FALSE(streamed);
        EXPECT_EQ(streamed.error().stage, StreamFailure::Stage::handler);
        EXPECT_EQ(streamed.error().text, c.text);
    }
    // And the next request goes through.
    StreamHandlers counting;
    std::size_t received = 0;
    counting.on_chunk = [&](std::span<const char> chunk) -> Outcome {
        received += chunk.size();
        return {};
    };
    ASSERT_TRUE(post_json_streamed(files_endpoint_url(shard.base_url()), "[]", api_request_headers(), counting,
                                   test_bounds));
    EXPECT_EQ(received, 100000u);
}

}  // namespace
}  // namespace morvane
