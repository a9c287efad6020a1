#include "http/client.hpp"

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

// ---- the body rule -----------------------------------------------------------------------------

TEST(LowSpeedRule, ABodyFailsOnceASpanBringsFewerBytesThanTheRuleAsks) {
    using Clock = LowSpeedRule::Clock;
    struct Look {
        int second;               // since the body began
        std::uint64_t received;   // body bytes in all
        bool moving;
    };
    struct Case {
        const char* what;
        std::vector<Look> looks;  // one a second, as libcurl's progress calls come at the least
    };
    // 100 bytes a second over 10 seconds: at least 1000 bytes in every span of 10 seconds.
    const Case cases[] = {
        {"nothing, but not a whole span yet", {{1, 0, true}, {5, 0, true}, {9, 0, true}}},
        {"nothing for a whole span", {{1, 0, true}, {5, 0, true}, {10, 0, false}}},
        {"just enough in the first span", {{5, 500, true}, {10, 1000, true}}},
        {"just too little in the first span", {{5, 500, true}, {10, 999, false}}},
        {"steady at the limit", {{5, 500, true}, {10, 1000, true}, {15, 1500, true}, {20, 2000, true},
                                 {25, 2500, true}, {30, 3000, true}}},
        // A burst counts for the spans it lies in, not for ever: the one in the first second is
        // out of the span at second 11.
        {"a burst, then silence", {{1, 100000, true}, {2, 100000, true}, {5, 100000, true},
                                   {10, 100000, true}, {11, 100000, false}}},
        {"slow at first, then fast", {{5, 100, true}, {9, 5000, true}, {10, 5000, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LowSpeedRule rule(100, std::chrono::seconds(10));
        const Clock::time_point began{};
        rule.begin(began, 0);
        int at = 0;
        std::uint64_t received = 0;
        for (const Look& look : c.looks) {
            // The seconds in between, with the count that had arrived by the look after them.
            for (++at; at < look.second; ++at) {
                ASSERT_TRUE(rule.moving(began + std::chrono::seconds(at), received)) << "second " << at;
            }
            received = look.received;
            EXPECT_EQ(rule.moving(began + std::chrono::seconds(look.second), received), look.moving)
                << "second " << look.second;
        }
    }
}

TEST(LowSpeedRule, NothingCountsBeforeTheBodyBegins) {
    LowSpeedRule rule(100, std::chrono::seconds(10));
    const LowSpeedRule::Clock::time_point start{};
    EXPECT_FALSE(rule.begun());
    EXPECT_TRUE(rule.moving(start + std::chrono::hours(1), 0));
    rule.begin(start + std::chrono::hours(1), 0);
    EXPECT_TRUE(rule.begun());
    EXPECT_TRUE(rule.moving(start + std::chrono::hours(1) + std::chrono::seconds(9), 0));
    EXPECT_FALSE(rule.moving(start + std::chrono::hours(1) + std::chrono::seconds(10), 0));
}

// ---- nothing thrown crosses into libcurl ------------------------------------------------------

const StallBounds test_bounds{.connect_timeout = std::chrono::seconds(5),
                              .reply_start_timeout = std::chrono::seconds(30),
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
        handlers.on_head = [&](const ReplyHead&) -> HandlerOutcome {
            if (c.in_head) c.thrower();
            return {};
        };
        handlers.on_chunk = [&](std::span<const char>) -> HandlerOutcome {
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
    counting.on_chunk = [&](std::span<const char> chunk) -> HandlerOutcome {
        received += chunk.size();
        return {};
    };
    ASSERT_TRUE(post_json_streamed(files_endpoint_url(shard.base_url()), "[]", api_request_headers(), counting,
                                   test_bounds));
    EXPECT_EQ(received, 100000u);
}

}  // namespace
}  // namespace morvane
