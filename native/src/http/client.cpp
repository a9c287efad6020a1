#include "http/client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <new>
#include <mutex>
#include <utility>

#include <fmt/format.h>

namespace morvane {

namespace {

// A redirect chain longer than this is an error of the server, not a reason to keep going.
constexpr long max_redirects = 10;

constexpr const char* web_protocols = "http,https";
constexpr std::string_view tls_only_protocols = "https";

void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

using PaceClock = LowSpeedRule::Clock;

struct Transfer {
    CURL* handle;
    const StreamHandlers& handlers;
    const StallBounds& bounds;
    PaceClock::time_point started{};
    LowSpeedRule pace{bounds.low_speed_bytes_per_second, bounds.low_speed_time};
    std::uint64_t body_received = 0;
    bool head_done = false;
    bool head_has_location = false;  // of the reply whose head is being read
    std::optional<std::string> handler_failure{};
    std::optional<std::string> stall_failure{};
    bool out_of_memory = false;  // what a callback threw was an allocation failure

    ReplyHead current_head() const {
        ReplyHead head;
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        head.status = static_cast<int>(status);
        curl_off_t length = -1;
        if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
            length >= 0)
            head.content_length = static_cast<std::uint64_t>(length);
        char* url = nullptr;
        if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url) head.final_url = url;
        return head;
    }

    bool deliver_head() {
        head_done = true;
        if (!handlers.on_head) return true;
        auto outcome = handlers.on_head(current_head());
        if (!outcome) handler_failure = std::move(outcome.error());
        return outcome.has_value();
    }

    // Whether curl is about to follow this reply elsewhere instead of handing it over: it does
    // for every 3xx reply that names a Location.
    bool will_follow(long status) const { return status >= 300 && status < 400 && head_has_location; }

    // The wait for the reply to begin, then the body rule; false (with the reason kept) to stop.
    bool keeps_pace(PaceClock::time_point now) {
        if (!pace.begun()) {
            if (now - started < bounds.reply_start_timeout) return true;
            stall_failure = fmt::format(reply_not_begun_text, bounds.reply_start_timeout.count());
            return false;
        }
        if (pace.moving(now, body_received)) return true;
        stall_failure = fmt::format(too_slow_text, bounds.low_speed_bytes_per_second, bounds.low_speed_time.count());
        return false;
    }
};

// Keeps the text of what a callback threw; when even that cannot be held, memory ran out.
void keep_thrown(Transfer& transfer, std::string_view detail) noexcept {
    try {
        transfer.handler_failure = fmt::format(callback_failed_text, detail);
    } catch (...) {
        transfer.out_of_memory = true;
    }
}

// Runs a callback's work. libcurl is C: nothing thrown may unwind through it, so what the work
// throws is kept as the transfer's failure and the callback answers `refusal`, which ends the
// transfer.
template <typename Result, typename Work>
Result guarded(Transfer& transfer, Result refusal, Work&& work) noexcept {
    try {
        return work();
    } catch (const std::bad_alloc&) {
        transfer.out_of_memory = true;
    } catch (const std::exception& e) {
        keep_thrown(transfer, e.what());
    } catch (...) {
        keep_thrown(transfer, callback_failed_unknown_detail);
    }
    return refusal;
}

// Whether the header line begins with `lowercase_name` in any letter case. Header names are ASCII,
// and the C library's comparisons follow the locale, which the toolkit sets to the user's.
bool names_header(std::string_view line, std::string_view lowercase_name) {
    return line.size() >= lowercase_name.size() &&
           std::ranges::equal(line.substr(0, lowercase_name.size()), lowercase_name, [](char c, char lower) {
               return (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == lower;
           });
}

size_t on_header_line(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    return guarded(transfer, size_t{0}, [&]() -> size_t {
        if (transfer.head_done) return length;  // trailers of a chunked body
        const std::string_view line(data, length);
        if (line.starts_with("HTTP/")) {
            transfer.head_has_location = false;
            return length;
        }
        if (line.size() > 9 && names_header(line, "location:")) {
            transfer.head_has_location = true;
            return length;
        }
        if (line != "\r\n" && line != "\n") return length;
        // The end of one reply's head: an interim reply or a redirect is not the one we wait for.
        long status = 0;
        curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
        if (status < 200 || transfer.will_follow(status)) return length;
        return transfer.deliver_head() ? length : 0;
    });
}

size_t on_body_piece(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    return guarded(transfer, size_t{0}, [&]() -> size_t {
        if (!transfer.head_done && !transfer.deliver_head()) return 0;
        if (!transfer.pace.begun()) transfer.pace.begin(PaceClock::now(), transfer.body_received);
        transfer.body_received += length;
        if (!transfer.handlers.on_chunk) return length;
        auto outcome = transfer.handlers.on_chunk(std::span<const char>(data, length));
        if (!outcome) {
            transfer.handler_failure = std::move(outcome.error());
            return 0;
        }
        return length;
    });
}

// Called by libcurl at least once a second while the transfer runs, whether bytes move or not.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& transfer = *static_cast<Transfer*>(user);
    return guarded(transfer, 1, [&] { return transfer.keeps_pace(PaceClock::now()) ? 0 : 1; });
}

// ---- a small GET ------------------------------------------------------------------------------

inline constexpr long connect_timeout_seconds = 30;
inline constexpr long transfer_timeout_seconds = 120;
inline constexpr std::string_view url_scheme_refused_text = "URL scheme is not http or https";

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

GetFailure send_failure(const std::string& url, std::string_view detail) {
    return {GetFailure::Stage::not_sent, 0, fmt::format(request_not_sent_text, url, detail)};
}

// Reads the URL before anything is sent; only http and https are spoken.
std::expected<std::unique_ptr<CURLU, UrlDeleter>, GetFailure> parse_url(const std::string& url) {
    std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
    if (!parsed) return std::unexpected(send_failure(url, "out of memory"));
    if (CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0); rc != CURLUE_OK) {
        return std::unexpected(send_failure(url, fmt::format("invalid URL: {}", curl_url_strerror(rc))));
    }
    char* scheme = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) {
        return std::unexpected(send_failure(url, url_scheme_refused_text));
    }
    const std::string_view scheme_text(scheme);
    const bool supported = scheme_text == "http" || scheme_text == "https";
    curl_free(scheme);
    if (!supported) return std::unexpected(send_failure(url, url_scheme_refused_text));
    return parsed;
}

struct SmallBodyTransfer {
    CURL* easy;
    std::size_t max_body_bytes;
    std::string body;
    bool too_large = false;
    bool out_of_memory = false;
};

size_t collect_body(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<SmallBodyTransfer*>(user);
    long code = 0;
    curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &code);
    // The body of a refused status is not read.
    if (!is_success(code)) return 0;
    // Neither is one that is larger than the caller takes, whether it says so or not.
    curl_off_t declared = -1;
    curl_easy_getinfo(transfer->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
    if (declared > static_cast<curl_off_t>(transfer->max_body_bytes) ||
        size * count > transfer->max_body_bytes - transfer->body.size()) {
        transfer->too_large = true;
        return 0;
    }
    // Nothing thrown may unwind through libcurl; within the cap above, appending can fail only for
    // want of memory.
    try {
        transfer->body.append(data, size * count);
    } catch (...) {
        transfer->out_of_memory = true;
        return 0;
    }
    return size * count;
}

}  // namespace

LowSpeedRule::LowSpeedRule(long bytes_per_second, std::chrono::seconds span)
    : least_bytes_(bytes_per_second > 0 ? static_cast<std::uint64_t>(bytes_per_second) *
                                              static_cast<std::uint64_t>(span.count())
                                        : 0),
      span_(span),
      // A few samples a span keep the look back close to the span and the memory small.
      sample_step_(std::max<Clock::duration>(span_ / 16, std::chrono::milliseconds(1))) {}

void LowSpeedRule::begin(Clock::time_point now, std::uint64_t received) {
    samples_.clear();
    samples_.push_back({now, received});
}

bool LowSpeedRule::moving(Clock::time_point now, std::uint64_t received) {
    if (samples_.empty()) return true;
    if (now - samples_.back().at >= sample_step_) samples_.push_back({now, received});
    // The newest sample at or before the span's start is the one to measure from; older ones go.
    const Clock::time_point span_start = now - span_;
    std::size_t first = 0;
    while (first + 1 < samples_.size() && samples_[first + 1].at <= span_start) ++first;
    samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(first));
    if (samples_.front().at > span_start) return true;  // not a whole span since the body began
    return received - samples_.front().received >= least_bytes_;
}

std::string_view redirect_protocols_for(std::string_view start_url) {
    std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
    char* scheme = nullptr;
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, std::string(start_url).c_str(), 0) != CURLUE_OK ||
        curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK)
        return tls_only_protocols;
    const bool plain = std::string_view(scheme) == "http";
    curl_free(scheme);
    return plain ? std::string_view(web_protocols) : tls_only_protocols;
}

std::string files_endpoint_url(std::string_view api_base_url) {
    return std::string(api_base_url) + std::string(files_endpoint_path);
}

HeaderMap api_request_headers() { return {{"Platform", "win"}}; }

std::expected<void, StreamFailure> post_json_streamed(const std::string& url,
                                                      const std::string& json_body,
                                                      const HeaderMap& headers,
                                                      const StreamHandlers& handlers,
                                                      const StallBounds& bounds) {
    using Stage = StreamFailure::Stage;
    init_curl_once();
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle) return std::unexpected(StreamFailure{Stage::not_sent, "cannot create an HTTP client"});
    CURL* curl = handle.get();

    curl_slist* raw_list = nullptr;
    for (const auto& [name, value] : headers)
        raw_list = curl_slist_append(raw_list, fmt::format("{}: {}", name, value).c_str());
    raw_list = curl_slist_append(raw_list, "Content-Type: application/json");
    std::unique_ptr<curl_slist, HeaderListDeleter> header_list(raw_list);

    Transfer transfer{curl, handlers, bounds};
    char error_text[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, json_body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(json_body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list.get());
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, max_redirects);
    // Only web addresses, for the request and wherever a redirect points.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, web_protocols);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, std::string(redirect_protocols_for(url)).c_str());
    // Signals would reach other threads of the launcher; libcurl must not use them.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // A shard that stops sending must not hold the download for ever; a slow one may go on, and so
    // may one that takes its time before it begins. libcurl's own low-speed rule would count that
    // time too, so the wait and the body rule are kept by the progress callback.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(bounds.connect_timeout.count()));
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header_line);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body_piece);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);

    transfer.started = PaceClock::now();
    const CURLcode code = curl_easy_perform(curl);
    if (transfer.out_of_memory) return std::unexpected(StreamFailure{Stage::handler, std::string(out_of_memory_text)});
    if (transfer.handler_failure) return std::unexpected(StreamFailure{Stage::handler, *transfer.handler_failure});
    if (transfer.stall_failure)
        return std::unexpected(
            StreamFailure{transfer.head_done ? Stage::broken : Stage::not_sent, *transfer.stall_failure});
    if (code != CURLE_OK) {
        std::string text = error_text[0] ? std::string(error_text) : std::string(curl_easy_strerror(code));
        return std::unexpected(StreamFailure{transfer.head_done ? Stage::broken : Stage::not_sent, std::move(text)});
    }
    // A reply whose head never ended in a blank line (none known) still counts as received.
    if (!transfer.head_done && !transfer.deliver_head())
        return std::unexpected(StreamFailure{Stage::handler, *transfer.handler_failure});
    return {};
}

std::expected<std::string, GetFailure> get_small_body(const std::string& url, std::size_t max_body_bytes) {
    using Stage = GetFailure::Stage;
    init_curl_once();
    auto parsed_url = parse_url(url);
    if (!parsed_url) return std::unexpected(parsed_url.error());

    std::unique_ptr<CURL, CurlDeleter> easy(curl_easy_init());
    if (!easy) return std::unexpected(send_failure(url, "cannot create an HTTP client"));
    SmallBodyTransfer transfer{easy.get(), max_body_bytes, {}};
    char error_buffer[CURL_ERROR_SIZE] = {};

    CURL* h = easy.get();
    curl_easy_setopt(h, CURLOPT_CURLU, parsed_url->get());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, web_protocols);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, std::string(redirect_protocols_for(url)).c_str());
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, max_redirects);
    // A server that never answers must not hold the caller for ever.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, connect_timeout_seconds);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, transfer_timeout_seconds);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);

    const CURLcode rc = curl_easy_perform(h);
    long code = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    const std::string detail = error_buffer[0] ? std::string(error_buffer) : curl_easy_strerror(rc);

    const bool redirect_failed = rc == CURLE_TOO_MANY_REDIRECTS || rc == CURLE_UNSUPPORTED_PROTOCOL;
    // No final status came: nothing at all, or only an interim head ("100 Continue") before the end.
    const bool no_final_status = code < 200;
    if (rc != CURLE_OK && (no_final_status || redirect_failed)) {
        return std::unexpected(send_failure(url, detail));
    }
    if (!is_success(code)) return std::unexpected(GetFailure{Stage::status, code, {}});
    if (transfer.too_large) return std::unexpected(GetFailure{Stage::too_large, code, {}});
    if (transfer.out_of_memory) {
        return std::unexpected(GetFailure{Stage::body_broken, code, std::string(out_of_memory_text)});
    }
    if (rc != CURLE_OK) return std::unexpected(GetFailure{Stage::body_broken, code, detail});
    return std::move(transfer.body);
}

}  // namespace morvane
