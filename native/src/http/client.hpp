#pragma once
// The shard API requests, over libcurl: addresses, the launcher's own headers, the file-set POST
// whose reply is streamed to the caller as it arrives, and a GET of a small body.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "http/status.hpp"

namespace morvane {

inline constexpr std::string_view files_endpoint_path = "uo_files/get_files/";

// `api_base_url` (which ends with "/") followed by the file-set path, as plain text.
std::string files_endpoint_url(std::string_view api_base_url);

using HeaderMap = std::map<std::string, std::string>;

// The one header of the launcher's own on shard requests: Platform = "win".
HeaderMap api_request_headers();

// The head of the reply that the request ended with, after any redirects.
struct ReplyHead {
    int status = 0;
    std::optional<std::uint64_t> content_length;  // none when the reply declares no length
    std::string final_url;
};

// What a handler answers: nothing, or the text of its failure.
using HandlerOutcome = std::expected<void, std::string>;

struct StreamHandlers {
    // Once, with the final reply's head, before any of its body. A failure stops the transfer.
    std::function<HandlerOutcome(const ReplyHead&)> on_head;
    // For each piece of the body, in order. A failure stops the transfer.
    std::function<HandlerOutcome(std::span<const char>)> on_chunk;
};

struct StreamFailure {
    enum class Stage {
        not_sent,  // no reply head arrived: connection, name, TLS, redirect or protocol failure
        handler,   // a handler failed; its text is kept
        broken,    // the body broke off after the head arrived
    } stage;
    std::string text;  // the HTTP client's own error text, or the handler's
};

// How long a streamed request may wait on a shard that does not answer: a connection not made
// within `connect_timeout` fails with the HTTP client's own text; a reply that has not begun (its
// head and its body's first byte) within `reply_start_timeout` of the request fails with
// `reply_not_begun_text`, so a shard may take its time to assemble what it sends; once the body
// has begun, fewer than `low_speed_bytes_per_second` over `low_speed_time` fail with
// `too_slow_text`.
struct StallBounds {
    std::chrono::milliseconds connect_timeout;
    std::chrono::seconds reply_start_timeout;
    long low_speed_bytes_per_second;
    std::chrono::seconds low_speed_time;
};

inline constexpr std::string_view reply_not_begun_text = "the shard did not begin its reply within {} seconds";
// The wording libcurl's own low-speed rule used, which players and logs already know.
inline constexpr std::string_view too_slow_text =
    "Operation too slow. Less than {} bytes/sec transferred the last {} seconds";
// Nothing thrown crosses into the HTTP client: what a callback throws ends the transfer with these.
inline constexpr std::string_view out_of_memory_text = "out of memory while receiving the reply";
inline constexpr std::string_view callback_failed_text = "the reply could not be taken: {}";
inline constexpr std::string_view callback_failed_unknown_detail = "an unknown failure";

// The body rule: a body that has begun fails once fewer than `bytes_per_second × span` bytes have
// arrived over the last `span`. It is fed the running count of body bytes whenever the caller
// looks, with the moment it looked.
class LowSpeedRule {
public:
    using Clock = std::chrono::steady_clock;

    LowSpeedRule(long bytes_per_second, std::chrono::seconds span);

    // The body began at `now` (its first byte), with `received` bytes counted before it.
    void begin(Clock::time_point now, std::uint64_t received);
    bool begun() const { return !samples_.empty(); }
    // Whether the body still moves fast enough at `now`, with `received` bytes in all so far.
    // Before it has begun it always does.
    bool moving(Clock::time_point now, std::uint64_t received);

private:
    struct Sample {
        Clock::time_point at;
        std::uint64_t received;
    };
    std::uint64_t least_bytes_;
    Clock::duration span_;
    Clock::duration sample_step_;
    // Oldest first; the first one lies at or before the start of the span looked back on, once
    // a whole span has passed.
    std::vector<Sample> samples_;
};

// The schemes a redirect may lead to from `start_url`: a request that starts over TLS stays on it
// ("https"); one that starts on plain http may go on to either ("http,https"). Anything that is
// not a plain http address counts as a TLS start.
std::string_view redirect_protocols_for(std::string_view start_url);

// POSTs `json_body` as application/json with `headers`, on a client of its own, following
// redirects, and hands the reply to `handlers` while it arrives.
std::expected<void, StreamFailure> post_json_streamed(const std::string& url,
                                                      const std::string& json_body,
                                                      const HeaderMap& headers,
                                                      const StreamHandlers& handlers,
                                                      const StallBounds& bounds);

// ---- a small GET ------------------------------------------------------------------------------

// What a request that was never answered says, with the address and the HTTP client's reason.
inline constexpr std::string_view request_not_sent_text = "error sending request for url ({}): {}";

struct GetFailure {
    enum class Stage {
        not_sent,     // no final status came: a refused address, connection, name, TLS, redirect or protocol failure
        status,       // a final status outside 200 to 299, whose body was not read
        too_large,    // the body is larger than the caller takes
        body_broken,  // the body broke off, or memory ran out while it was taken
    } stage;
    long status = 0;   // the final status, for Stage::status
    std::string text;  // `request_not_sent_text` for not_sent; the HTTP client's own text, or
                       // `out_of_memory_text`, for body_broken
};

// GET of `url` on a client of its own, with no header of the launcher's own, following redirects;
// only http and https addresses are spoken. The body is read only for a status from 200 to 299,
// and none of it when it is larger than `max_body_bytes`, whether it says so or not.
std::expected<std::string, GetFailure> get_small_body(const std::string& url, std::size_t max_body_bytes);

}  // namespace morvane
