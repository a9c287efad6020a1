/*
 * Tests the download of a file set. download_file_set posts the wanted paths as JSON to the files
 * endpoint, streams the reply through report_download_progress into an in-memory archive while
 * sending progress events to the main window, then unpacks the archive into the game folder. The
 * helpers for size, speed, time-left and HTTP status texts are checked on their own. The rest runs
 * against a local test shard whose reply can be shaped (length, chunks, pauses, stalls, aborts,
 * endless bodies), or against sockets that refuse or never answer. DownloadLimits bounds
 * connecting, the start of the reply, a low-speed span and the largest archive; running out of
 * memory and the command dispatch path are checked last.
 */
#include "files/download.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <new>

#include "app/events.hpp"
#include "bridge/commands.hpp"
#include "fake_app_handle.hpp"
#include "http/client.hpp"
#include "recorded_event_print.hpp"
#include "temp_dir.hpp"
#include "test_shard.hpp"
#include "zip_builder.hpp"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeAppHandle;
using testing::RecordedEvent;
using testing::ShardReply;
using testing::stored_entry;
using testing::TempDir;
using testing::TestShard;
using testing::whole_reply;

// Every event here goes to the window named "main", and RecordedEvent compares the window name
// too.
const Window main_window{"main"};

// A valid archive of exactly `size` bytes: one stored entry "f" filled up to it.
std::string archive_of_size(std::size_t size) {
    // size must be at least 100; archive_of_size(1000) holds a 900-byte file, which is the size
    // checked after unpacking.
    return testing::raw_zip({stored_entry("f", std::string(size - 100, 'p'))});
}

// Keeps the matching events in their original order.
std::vector<RecordedEvent> named(const std::vector<RecordedEvent>& events, std::string_view name) {
    std::vector<RecordedEvent> picked;
    for (const auto& e : events)
        if (e.name == name) picked.push_back(e);
    return picked;
}

// ---- the figures and their texts --------------------------------------------------------------

TEST(DownloadTexts, FormatSizeSpeedAndTimeLeft) {
    // Sizes are in mebibytes with two decimals, so 1572864 = 1.5 × 1048576 gives "1.50 MB" and
    // 1000 bytes give "0.00 MB"; time left rounds to the nearest second, so 12.4 gives 12 and 12.6
    // gives 13.
    EXPECT_EQ(download_size_text(0), "0.00 MB");
    EXPECT_EQ(download_size_text(1572864), "1.50 MB");
    EXPECT_EQ(download_size_text(1000), "0.00 MB");
    EXPECT_EQ(download_speed_text(2.345678), "2.35 MB/s");
    EXPECT_EQ(time_left_text(12.4), "12 sekund");
    EXPECT_EQ(time_left_text(12.6), "13 sekund");
    EXPECT_EQ(time_left_text(750.0), "750 sekund") << "always seconds, never minutes";
    EXPECT_EQ(time_left_text(0.0), "0 sekund");
}

TEST(DownloadFigures, FollowTheFormulasAndStayFiniteOutsideThem) {
    struct Case {
        const char* what;
        std::uint64_t announced, received;
        double elapsed;
        std::int32_t percent;
        double speed, seconds_left;
    };
    // Speed is received / elapsed / 1048576 MB/s, and seconds_left is (announced − received)
    // divided by the bytes per second, so a quarter of 4 MiB in one second leaves 3145728 /
    // 1048576 = 3 s. The percent is found by dividing first: 290 / 1000 × 100 is 28.999… in
    // floating point, which truncates to 28. A zero elapsed time counts as 1e-6 s, so the figures
    // stay finite.
    const Case cases[] = {
        {"a quarter in one second", 4194304, 1048576, 1.0, 25, 1.0, 3.0},
        {"the division comes first", 1000, 290, 1.0, 28, 290 / 1048576.0, 710 / 290.0},
        {"all of it", 1000, 1000, 0.5, 100, 2000 / 1048576.0, 0.0},
        {"no declared length", 0, 5000, 1.0, 0, 5000 / 1048576.0, 0.0},
        {"more than declared", 1000, 1500, 1.0, 100, 1500 / 1048576.0, 0.0},
        {"a clock that has not moved", 1000, 10, 0.0, 1, 10 / 1e-6 / 1048576.0, 990 / (10 / 1e-6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto f = progress_figures(c.announced, c.received, c.elapsed);
        EXPECT_EQ(f.percent, c.percent);
        EXPECT_DOUBLE_EQ(f.speed, c.speed);
        EXPECT_NEAR(f.seconds_left, c.seconds_left, 1e-9);
        EXPECT_TRUE(std::isfinite(f.speed) && std::isfinite(f.seconds_left));
    }
}

// Chunks fed to the per-chunk step, one millisecond apart on a made-up clock.
std::vector<RecordedEvent> feed(std::uint64_t announced, std::size_t total, std::size_t chunk,
                                std::vector<std::uint64_t>* received_at_progress = nullptr) {
    // Each call has its own app and stats; chunk k is dated start + (k + 1) ms, so elapsed time is
    // never zero.
    FakeAppHandle app;
    DownloadStats stats;
    stats.announced = announced;
    const std::string body(total, 'b');
    for (std::size_t at = 0; at < total; at += chunk) {
        const std::size_t n = std::min(chunk, total - at);
        const auto now = stats.start + std::chrono::milliseconds(at / chunk + 1);
        const auto before = app.events().size();
        EXPECT_TRUE(report_download_progress(stats, std::span(body.data() + at, n), app, main_window, now));
        // A received count is recorded only for chunks that sent events, so entry p − 1 holds the
        // count at which percent p first went out.
        if (received_at_progress && app.events().size() > before) received_at_progress->push_back(stats.received);
    }
    EXPECT_EQ(stats.received, total);
    EXPECT_EQ(stats.archive.size(), total);
    return app.events();
}

TEST(DownloadProgress, ThousandBytesInFivesSendEveryPercentOnceWithItsTexts) {
    std::vector<std::uint64_t> received_at;
    const auto events = feed(1000, 1000, 5, &received_at);
    // 200 chunks of 5 bytes raise the percent by 0.5 each, and each new whole percent sends one
    // triple of events: 100 percents give 300 events.
    ASSERT_EQ(events.size(), 300u);
    for (int p = 1; p <= 100; ++p) {
        SCOPED_TRACE(p);
        const std::size_t i = static_cast<std::size_t>(p - 1) * 3;
        EXPECT_EQ(events[i], (RecordedEvent{"main", "downloadProgress", p}));
        EXPECT_EQ(events[i + 1].name, "download_speed");
        EXPECT_TRUE(events[i + 1].payload.get<std::string>().ends_with(" MB/s"));
        EXPECT_EQ(events[i + 2].name, "time_left");
        EXPECT_TRUE(events[i + 2].payload.get<std::string>().ends_with(" sekund"));
    }
    // At 290 bytes the division gives 28.999… and so 28; at 295 it gives 29.5, which truncates to
    // 29.
    EXPECT_EQ(received_at[28], 295u) << "29 goes out with the chunk that ends at byte 295, not 290";
    EXPECT_EQ(events.back(), (RecordedEvent{"main", "time_left", "0 sekund"}));
}

TEST(DownloadProgress, OneChunkWithEverythingSendsOneTriple) {
    const auto events = feed(1000, 1000, 1000);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], (RecordedEvent{"main", "downloadProgress", 100}));
    EXPECT_EQ(events[2], (RecordedEvent{"main", "time_left", "0 sekund"}));
}

TEST(DownloadProgress, WithoutADeclaredLengthNothingIsSentAndBeyondItOnlyOneHundred) {
    // With no declared length no event is sent; the feed also requires every chunk past the
    // declared 1000 bytes to be accepted, because stats.most keeps its default here.
    EXPECT_TRUE(feed(0, 5000, 100).empty());
    const auto beyond = named(feed(1000, 3000, 100), "downloadProgress");
    ASSERT_FALSE(beyond.empty());
    EXPECT_EQ(beyond.back().payload, 100);
    for (const auto& e : beyond) EXPECT_LE(e.payload.get<int>(), 100);
    EXPECT_EQ(named(feed(1000, 3000, 100), "time_left").back().payload, "0 sekund");
}

TEST(DownloadProgress, AChunkBeyondTheMostTakenFailsAndIsNotKept) {
    struct Case {
        const char* what;
        std::uint64_t announced, most;
        std::string error;
    };
    // In both cases a second 600-byte chunk would bring the total to 1200, above most = 1000; the
    // text names the declared length when there is one and the largest archive otherwise.
    const Case cases[] = {
        {"more than declared", 1000, 1000, "the reply holds more than the 1000 bytes it declares"},
        {"no length declared, more than the largest archive", 0, 1000,
         "the reply holds more than the largest archive taken (1000 bytes)"},
    };
    const std::string chunk(600, 'c');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeAppHandle app;
        DownloadStats stats;
        stats.announced = c.announced;
        stats.most = c.most;
        ASSERT_TRUE(report_download_progress(stats, chunk, app, main_window, stats.start));
        auto refused = report_download_progress(stats, chunk, app, main_window, stats.start);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), c.error);
        // The refused chunk is neither appended nor counted.
        EXPECT_EQ(stats.archive.size(), 600u);
        EXPECT_EQ(stats.received, 600u);
    }
}

TEST(HttpStatus, TextsCarryTheStandardReasonPhrase) {
    EXPECT_EQ(http_status_text(404), "404 Not Found");
    EXPECT_EQ(http_status_text(500), "500 Internal Server Error");
    EXPECT_EQ(http_status_text(418), "418 I'm a teapot");
    // 599 has no standard reason phrase, so the code stands alone.
    EXPECT_EQ(http_status_text(599), "599");
    EXPECT_EQ(http_reason_phrase(204), "No Content");
    // The endpoint path is appended to a base that ends with "/".
    EXPECT_EQ(files_endpoint_url("https://api.example/"), "https://api.example/uo_files/get_files/");
    EXPECT_EQ(api_request_headers(), (HeaderMap{{"Platform", "win"}}));
}

// ---- against the test shard -------------------------------------------------------------------

class Download : public ::testing::Test {
protected:
    TempDir temp;
    FakeAppHandle app;
    TestShard shard;
    // Members are set up in declaration order, so temp exists before game is built from its path.
    fs::path game = temp.path() / "Ultima Online - Morvane";

    void SetUp() override {
        // The game folder must exist before unpacking, and fs::is_empty on it later shows that
        // nothing was unpacked.
        app.data_dir = temp.path().string();
        fs::create_directory(game);
    }

    struct Run {
        Outcome outcome;
        std::string out;
    };
    Run run(const std::vector<std::string>& files) { return run_against(shard.base_url(), files); }
    Run run_against(const std::string& base, const std::vector<std::string>& files) {
        ::testing::internal::CaptureStdout();
        // Standard output is captured because download_file_set prints the address and then the
        // size text, and the tests compare that text.
        Outcome outcome = download_file_set(app, files, base);
        return {std::move(outcome), ::testing::internal::GetCapturedStdout()};
    }
    std::string files_url() const { return shard.base_url() + "uo_files/get_files/"; }
};

TEST_F(Download, PostsThePathsAsCompactJsonWithThePlatformHeader) {
    shard.set_files_reply(whole_reply(testing::raw_zip({stored_entry("a.txt", "a")})));
    auto first = run({"a.txt", "ClassicUO/Data/art.mul"});
    ASSERT_TRUE(first.outcome) << first.outcome.error();
    // An empty list is still posted, as "[]".
    auto second = run({});
    ASSERT_TRUE(second.outcome) << second.outcome.error();

    const auto requests = shard.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/uo_files/get_files/");
    EXPECT_EQ(requests[0].body, R"(["a.txt","ClassicUO/Data/art.mul"])");
    EXPECT_EQ(requests[0].header("Platform"), "win");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[1].body, "[]");
    // The first run printed only the address and the size text.
    EXPECT_EQ(first.out, files_url() + "\n0.00 MB\n");
}

TEST_F(Download, StreamsWithRisingProgressThenUnpacks) {
    const std::string body = archive_of_size(1000);
    // 5-byte chunks with 1 ms pauses make the percent rise through many steps.
    shard.set_files_reply({.body = body, .declared_length = 1000, .chunk_size = 5, .chunk_pause = 1ms});
    auto result = run({"f"});
    ASSERT_TRUE(result.outcome) << result.outcome.error();
    EXPECT_EQ(fs::file_size(game / "f"), 900u);

    const auto events = app.events();
    // At least the size event, one progress triple and the four unpacking events.
    ASSERT_GE(events.size(), 1u + 3 + 4);
    EXPECT_EQ(events.front(), (RecordedEvent{"main", "download_size", "0.00 MB"}));
    // Triples of rising percentages, then the unpacking's own events.
    std::size_t i = 1;
    int last = 0;
    while (i < events.size() && events[i].name == "downloadProgress" && events[i].payload.get<int>() > last) {
        last = events[i].payload.get<int>();
        ASSERT_LT(i + 2, events.size());
        EXPECT_EQ(events[i + 1].name, "download_speed");
        EXPECT_EQ(events[i + 2].name, "time_left");
        i += 3;
    }
    EXPECT_EQ(last, 100);
    // Unpacking sends the CopyingFiles state, resets progress to 0 with an empty speed text, and
    // finishes at 100.
    EXPECT_EQ(std::vector<RecordedEvent>(events.begin() + static_cast<long>(i), events.end()),
              (std::vector<RecordedEvent>{{"main", "updateLauncherState", "CopyingFiles"},
                                          {"main", "downloadProgress", 0},
                                          {"main", "download_speed", ""},
                                          {"main", "downloadProgress", 100}}));
}

TEST_F(Download, RepliesWithoutAnArchiveOrWithoutALength) {
    struct Case {
        const char* what;
        ShardReply reply;
        std::string error;  // empty: success
    };
    const std::string zip = testing::raw_zip({stored_entry("c.txt", "chunked")});
    // A body that is not a zip archive fails in the unpacking step, not as an HTTP error, even
    // with 204; a chunked reply with no length still unpacks.
    const Case cases[] = {
        {"an empty body", whole_reply(""), "invalid Zip archive: Could not find central directory end"},
        {"204 No Content", whole_reply("", 204), "invalid Zip archive: Could not find central directory end"},
        {"a web page with 200, chunked", {.body = "<html></html>", .content_type = "text/html"},
         "invalid Zip archive: Could not find central directory end"},
        {"chunked, no length", {.body = zip, .chunk_size = 10}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh handle per case starts with no events, while sharing data_dir keeps the same
        // game folder.
        FakeAppHandle fresh;
        fresh.data_dir = app.data_dir;
        shard.set_files_reply(c.reply);
        ::testing::internal::CaptureStdout();
        auto outcome = download_file_set(fresh, {"c.txt"}, shard.base_url());
        ::testing::internal::GetCapturedStdout();
        if (c.error.empty()) {
            EXPECT_TRUE(outcome) << outcome.error();
        } else {
            ASSERT_FALSE(outcome);
            EXPECT_EQ(outcome.error(), c.error);
        }
        const auto events = fresh.events();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events[0], (RecordedEvent{"main", "download_size", "0.00 MB"}));
        // Without a declared length, no progress events come between the size event and the
        // unpacking.
        EXPECT_EQ(events[1], (RecordedEvent{"main", "updateLauncherState", "CopyingFiles"}))
            << "no progress without a length";
    }
}

TEST_F(Download, AStatusOutsideSuccessGivesTheHttpErrorWithTheFinalAddress) {
    struct Case {
        ShardReply reply;
        std::string status;
        std::string final_url;
    };
    // The 307 is followed, and the error names the address it led to rather than the one
    // requested.
    const Case cases[] = {
        {whole_reply("missing", 404, "text/plain"), "404 Not Found", files_url()},
        {whole_reply("broken", 500, "text/plain"), "500 Internal Server Error", files_url()},
        // A code without a standard phrase: the code alone.
        {whole_reply("odd", 599, "text/plain"), "599", files_url()},
        // Followed to a path the shard does not know, which answers 404.
        {{.status = 307, .body = "", .declared_length = 0, .headers = {{"Location", shard.base_url() + "moved/"}}},
         "404 Not Found", shard.base_url() + "moved/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        shard.set_files_reply(c.reply);
        auto result = run({"a"});
        ASSERT_FALSE(result.outcome);
        EXPECT_EQ(result.outcome.error(), "HTTP error: status: " + c.status + ", detail: " + c.final_url);
        // A failing status ends the download before the size event is sent.
        EXPECT_TRUE(app.events().empty());
        // Only the address line is printed, with no size line.
        EXPECT_EQ(result.out, files_url() + "\n") << "the body is not read";
    }
}

// Binding to port 0 lets the system choose a free loopback port; once the socket is closed nothing
// listens there, so a connection to it is refused.
int unused_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

TEST_F(Download, ARefusedConnectionGivesTheSendFailureAndNoEvent) {
    const std::string base = "http://127.0.0.1:" + std::to_string(unused_port()) + "/";
    auto result = run_against(base, {"a"});
    ASSERT_FALSE(result.outcome);
    // The text after "error: " comes from the HTTP client and is not fixed, so only the prefix and
    // the presence of more text are checked.
    const std::string prefix = "Failed to send request to url " + base + "uo_files/get_files/: error: ";
    EXPECT_TRUE(result.outcome.error().starts_with(prefix)) << result.outcome.error();
    EXPECT_GT(result.outcome.error().size(), prefix.size());
    EXPECT_TRUE(app.events().empty());
    EXPECT_EQ(result.out, base + "uo_files/get_files/\n");
}

// Interim heads and then the end: no status arrived, so the request was not answered.
TEST_F(Download, OnlyAnInterimStatusIsASendFailure) {
    for (const std::string reply : {"HTTP/1.1 100 Continue\r\n\r\n",
                                    "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\n\r\n"}) {
        SCOPED_TRACE(reply);
        // The server sends exactly these bytes; 1xx heads are interim, so no final status ever
        // arrives.
        testing::RawReplyServer server(reply);
        auto result = run_against(server.base_url(), {"a"});
        ASSERT_FALSE(result.outcome);
        const std::string prefix = "Failed to send request to url " + server.base_url() + "uo_files/get_files/: error: ";
        EXPECT_TRUE(result.outcome.error().starts_with(prefix)) << result.outcome.error();
        EXPECT_TRUE(app.events().empty());
    }
}

TEST_F(Download, AStreamBrokenMidwayDropsTheBytes) {
    // The connection drops after 300 of 1000 bytes, so progress never passes 30 percent and the
    // partial archive is not unpacked.
    shard.set_files_reply({.body = archive_of_size(1000), .declared_length = 1000, .chunk_size = 100,
                           .abort_after = 300});
    auto result = run({"f"});
    ASSERT_FALSE(result.outcome);
    EXPECT_FALSE(result.outcome.error().empty());
    const auto events = app.events();
    EXPECT_EQ(events.front().name, "download_size");
    EXPECT_TRUE(named(events, "updateLauncherState").empty()) << "nothing was unpacked";
    for (const auto& e : named(events, "downloadProgress")) EXPECT_LE(e.payload.get<int>(), 30);
    EXPECT_TRUE(fs::is_empty(game));
}

TEST_F(Download, FailuresBeforeTheRequestOrOfTheWindowSendNothing) {
    shard.set_files_reply(whole_reply(archive_of_size(1000)));
    // Without a data folder the address is still printed, but no request is sent.
    app.data_dir.reset();
    auto no_folder = run({"f"});
    ASSERT_FALSE(no_folder.outcome);
    EXPECT_EQ(no_folder.outcome.error(), "no resource dir");
    EXPECT_EQ(no_folder.out, files_url() + "\n");
    EXPECT_TRUE(shard.requests().empty()) << "the folder is looked up before anything is sent";

    app.data_dir = temp.path().string();
    // Without a main window the error is main_window_missing_text.
    app.has_main_window = false;
    auto no_window = run({"f"});
    ASSERT_FALSE(no_window.outcome);
    EXPECT_EQ(no_window.outcome.error(), main_window_missing_text);

    app.has_main_window = true;
    // Making the first event fail ends the download with that event's text, and no event is
    // recorded.
    app.refuse_emit = "event refused";
    auto refused = run({"f"});
    ASSERT_FALSE(refused.outcome);
    EXPECT_EQ(refused.outcome.error(), "event refused");
    EXPECT_TRUE(app.events().empty());
}

// ---- a shard that stalls, trickles or never ends -----------------------------------------------

// Bounds of seconds instead of minutes, and a largest archive of one mebibyte.
const DownloadLimits quick_limits{.stall = {.connect_timeout = std::chrono::seconds(1),
                                            .reply_start_timeout = std::chrono::seconds(5),
                                            .low_speed_bytes_per_second = 100,
                                            .low_speed_time = std::chrono::seconds(2)},
                                  .max_archive_bytes = 1 << 20};

// A loopback port that takes connections but never answers: the system completes them in its
// queue, nobody reads. With `full`, a queue of one is filled first, so that a further connection
// is never made at all.
class UnansweringPort {
public:
    explicit UnansweringPort(bool full) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, full ? 0 : 16);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // The filler's connection takes the single queue slot and is never accepted, so the
        // download's own connection never completes and the connect bound ends it.
        if (full) {
            filler_ = ::socket(AF_INET, SOCK_STREAM, 0);
            ::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
    }
    // Only descriptors that were opened are closed; -1 marks one never made.
    ~UnansweringPort() {
        for (int fd : {filler_, listener_})
            if (fd >= 0) ::close(fd);
    }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    int listener_ = -1;
    int filler_ = -1;
    int port_ = 0;
};

// One download of the reply, with the quick limits, on an application of its own.
class QuickDownload : public Download {
protected:
    // The quick limits give a 1 s connect bound, a 5 s bound on the start of the reply, a
    // low-speed rule of under 100 bytes a second for 2 s, and a largest archive of 1048576 bytes.
    Outcome run_quick(FakeAppHandle& fresh, const ShardReply& reply) {
        fresh.data_dir = app.data_dir;
        shard.set_files_reply(reply);
        ::testing::internal::CaptureStdout();
        Outcome outcome = download_file_set(fresh, {"f"}, shard.base_url(), quick_limits);
        ::testing::internal::GetCapturedStdout();
        return outcome;
    }
};

TEST_F(QuickDownload, AShardThatStallsOrTricklesFailsWithTheClientsText) {
    struct Case {
        const char* what;
        ShardReply reply;
    };
    const std::string body = archive_of_size(10000);
    // Stopping after 300 bytes sends nothing for longer than the 2 s span, and one byte a second
    // stays under 100 bytes a second; both end with the client's "Operation too slow" text.
    const Case cases[] = {
        {"stops sending after 300 bytes", {.body = body, .declared_length = 10000, .chunk_size = 100, .stall_after = 300}},
        {"sends a byte a second", {.body = body, .declared_length = 10000, .chunk_size = 1, .chunk_pause = 1000ms}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeAppHandle fresh;
        auto outcome = run_quick(fresh, c.reply);
        ASSERT_FALSE(outcome);
        EXPECT_TRUE(outcome.error().starts_with("Operation too slow")) << outcome.error();
        EXPECT_TRUE(named(fresh.events(), "updateLauncherState").empty()) << "nothing was unpacked";
        EXPECT_TRUE(fs::is_empty(game));
    }
}

TEST_F(QuickDownload, AShardThatNeverAnswersOrCannotBeReachedFailsAsASendFailure) {
    struct Case {
        const char* what;
        bool full;
        std::string client_text;
    };
    // With room in the queue, the connection completes but no head comes, so the 5 s bound
    // applies; with the queue full, the connect bound applies instead.
    for (const Case& c : {Case{"the head never comes", false, "the shard did not begin its reply within 5 seconds"},
                          Case{"the connection is never made", true, "Failed to connect to 127.0.0.1"}}) {
        SCOPED_TRACE(c.what);
        const UnansweringPort port(c.full);
        auto result = [&] {
            ::testing::internal::CaptureStdout();
            Outcome outcome = download_file_set(app, {"f"}, port.base_url(), quick_limits);
            ::testing::internal::GetCapturedStdout();
            return outcome;
        }();
        ASSERT_FALSE(result);
        const std::string prefix = "Failed to send request to url " + port.base_url() + "uo_files/get_files/: error: ";
        EXPECT_TRUE(result.error().starts_with(prefix + c.client_text)) << result.error();
        EXPECT_TRUE(app.events().empty());
    }
}

// A shard may take longer than the body rule's span to begin (assembling the archive, say): only
// the longer bound on the reply's beginning counts until the body's first byte.
TEST_F(QuickDownload, AShardSlowToBeginIsWaitedForUpToItsOwnBound) {
    struct Case {
        const char* what;
        ShardReply reply;
        std::string error;  // empty: unpacked
    };
    const std::string body = archive_of_size(1000);
    // Delays of 3 s exceed the 2 s low-speed span but stay inside the 5 s start bound, so the
    // low-speed rule must apply only from the first body byte, while a body that never begins hits
    // the start bound.
    const Case cases[] = {
        {"the head after 3 seconds", {.body = body, .declared_length = 1000, .head_delay = 3000ms}, ""},
        {"the body 3 seconds after its head", {.body = body, .declared_length = 1000, .body_delay = 3000ms}, ""},
        {"a head, and a body that never begins", {.body = body, .declared_length = 1000, .stall_after = 0},
         "the shard did not begin its reply within 5 seconds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeAppHandle fresh;
        auto outcome = run_quick(fresh, c.reply);
        if (c.error.empty()) {
            ASSERT_TRUE(outcome) << outcome.error();
            EXPECT_EQ(fs::file_size(game / "f"), 900u);
            // Removing the file leaves the folder empty for the next case.
            fs::remove(game / "f");
        } else {
            ASSERT_FALSE(outcome);
            EXPECT_EQ(outcome.error(), c.error);
            EXPECT_TRUE(fs::is_empty(game));
        }
    }
}

TEST_F(QuickDownload, ASlowButLiveTransferGoesOn) {
    // 40 kB at about 10 kB a second: four seconds, twice the low-speed span of the quick limits.
    const std::string body = archive_of_size(40000);
    auto outcome = run_quick(app, {.body = body, .declared_length = 40000, .chunk_size = 500, .chunk_pause = 50ms});
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(fs::file_size(game / "f"), 39900u);
}

TEST_F(QuickDownload, AnArchiveBeyondItsBoundIsRefusedBeforeItIsHeld) {
    struct Case {
        const char* what;
        ShardReply reply;
        std::string error;
        std::size_t events;  // the size event, or none
    };
    // A declared 1048577 bytes is refused before the size event (0 events); an endless body with
    // no length is refused once it passes the bound, after the size event (1 event).
    const Case cases[] = {
        {"declares more than the largest archive", {.body = "x", .declared_length = (1 << 20) + 1, .endless = true},
         "the reply declares 1048577 bytes, more than the largest archive taken (1048576 bytes)", 0},
        {"never ends, and declares no length", {.body = std::string(4096, 'x'), .endless = true},
         "the reply holds more than the largest archive taken (1048576 bytes)", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeAppHandle fresh;
        auto outcome = run_quick(fresh, c.reply);
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error(), c.error);
        EXPECT_EQ(fresh.events().size(), c.events);
        EXPECT_TRUE(fs::is_empty(game));
    }
    // The launcher goes on: the next download that fits its bounds unpacks.
    shard.set_files_reply(whole_reply(archive_of_size(1000)));
    // run uses the default limits.
    EXPECT_TRUE(run({"f"}).outcome);
}

// ---- memory running out ------------------------------------------------------------------------

// The address space this process maps now, in bytes, from the kernel's account of it.
std::uint64_t mapped_bytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    // The VmSize line gives kilobytes after the 7-character label; std::stoull skips the leading
    // blanks and stops before " kB", and the function gives 0 if the line is missing.
    while (std::getline(status, line))
        if (line.starts_with("VmSize:")) return std::stoull(line.substr(7)) * 1024;
    return 0;
}

// An endless body fills the address space that a limit leaves: the allocation that fails ends
// the command with its text, and the process goes on to a download that fits.
TEST_F(Download, MemoryRunningOutEndsTheCommandWithItsTextAndTheLauncherGoesOn) {
    TestShard endless;
    endless.set_files_reply({.body = std::string(64 * 1024, 'e'), .endless = true});
    shard.set_files_reply(whole_reply(archive_of_size(1000)));
    // The child is forked as it stands: the shards keep serving from this process.
    GTEST_FLAG_SET(death_test_style, "fast");
    // The lambda runs in the forked child, and the EXPECT_EXIT pattern is matched against what it
    // writes to standard error.
    const auto downloads_under_a_limit = [&] {
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        // The address-space limit is the current mapping plus 256 MiB, which the endless body uses
        // up; exit code 2 marks a failed setrlimit rather than a failed download.
        const rlimit limit{mapped_bytes() + (256u << 20), RLIM_INFINITY};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
        // download_files_from reports by printing, so the first call must print the out-of-memory
        // line and the second "Downloaded files".
        download_files_from(endless.base_url(), {"f"}, app);
        download_files_from(shard.base_url(), {"f"}, app);
        // Output is flushed before std::_Exit, which skips normal exit work in the child.
        std::cerr << std::flush;
        std::_Exit(0);
    };
    // Any output may come between the error line, with its byte count, and the success line of the
    // second download.
    EXPECT_EXIT(downloads_under_a_limit(), ::testing::ExitedWithCode(0),
        "Error downloading files: not enough memory to hold the archive: [0-9]+ bytes received\n"
        "(.|\n)*Downloaded files\n");
}

// A window whose events cannot be made once the unpacking begins: memory has run out, as it may
// for anything the unpacking allocates after the archive has taken its share.
class OutOfMemoryOnceCopying : public FakeAppHandle {
public:
    // Throws std::bad_alloc only for the CopyingFiles state event, so the download itself succeeds
    // and the failure comes in the unpacking.
    Outcome emit_to(const Window& window, std::string_view event, const Json& payload) override {
        if (event == event::update_launcher_state && payload == "CopyingFiles") throw std::bad_alloc();
        return FakeAppHandle::emit_to(window, event, payload);
    }
};

// The command as the page calls it: the reply is null whatever happens, and one outcome line.
TEST_F(Download, TheCommandRepliesNullAndPrintsOneOutcomeLine) {
    // Only the download body is replaced, to point at the test shard; the other command bodies
    // stay as the product has them.
    CommandBodies bodies = product_command_bodies();
    bodies.download_files = [base = shard.base_url()](const std::vector<std::string>& files, AppHandle& app) {
        download_files_from(base, files, app);
    };
    auto shared_app = std::make_shared<FakeAppHandle>();
    shared_app->data_dir = temp.path().string();
    auto out_of_memory_app = std::make_shared<OutOfMemoryOnceCopying>();
    out_of_memory_app->data_dir = temp.path().string();

    struct Case {
        const char* what;
        ShardReply reply;
        bool succeeds;
        std::shared_ptr<FakeAppHandle> app;
        std::string error = {};  // the failure's text, where the row names one
    };
    const Case cases[] = {
        {"success", whole_reply(archive_of_size(1000)), true, shared_app},
        {"HTTP error", whole_reply("", 500), false, shared_app},
        {"no archive", whole_reply("not a zip"), false, shared_app},
        {"memory runs out while unpacking", whole_reply(archive_of_size(1000)), false, out_of_memory_app,
         "Error downloading files: not enough memory to finish the download\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        shard.set_files_reply(c.reply);
        std::promise<std::pair<bool, Json>> settled;
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        // The reply channel fulfils the promise, and the 10 s wait makes a lost reply fail the
        // test instead of hanging it.
        dispatch_command({"download_files", {{"files", {"f"}}}, c.app,
                          ReplyChannel([&settled](bool resolved, Json value) {
                              settled.set_value({resolved, std::move(value)});
                          })},
                         bodies);
        auto future = settled.get_future();
        const bool answered = future.wait_for(10s) == std::future_status::ready;
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(answered);
        // The reply is always resolved with null; the outcome shows only in the printed lines,
        // success on standard output and failure on standard error.
        EXPECT_EQ(future.get(), (std::pair<bool, Json>{true, nullptr}));
        const bool printed_success = out.find("Downloaded files\n") != std::string::npos;
        const auto error_lines = err.find("Error downloading files: ");
        EXPECT_EQ(printed_success, c.succeeds) << out;
        EXPECT_EQ(error_lines != std::string::npos, !c.succeeds) << err;
        if (!c.succeeds) {
            // A second search, starting after the first error, must find nothing, so exactly one
            // error line is printed.
            EXPECT_EQ(err.find("Error downloading files: ", error_lines + 1), std::string::npos);
        }
        if (!c.error.empty()) {
            // When memory runs out during unpacking, standard error must hold exactly that one
            // line.
            EXPECT_EQ(err, c.error);
        }
    }
}

}  // namespace
}  // namespace morvane
