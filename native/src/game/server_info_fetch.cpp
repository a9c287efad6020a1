#include "game/server_info_fetch.hpp"

#include <curl/curl.h>
#include <fmt/format.h>
#include <memory>
#include <mutex>

namespace morvane {

namespace {

// Stand-in until the shared table of reason phrases is in place.
std::string_view reason_phrase(long code) {
    switch (code) {
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        default: return "<unknown status code>";
    }
}

inline constexpr long connect_timeout_seconds = 30;
inline constexpr long transfer_timeout_seconds = 120;
inline constexpr long max_redirects = 10;
inline constexpr std::string_view url_scheme_refused_text = "URL scheme is not http or https";

void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::string send_failure(const std::string& url, std::string_view detail) {
    return fmt::format(fmt::runtime(send_failed_text),
                       fmt::format("error sending request for url ({}): {}", url, detail));
}

// Reads the URL before anything is sent; only http and https are spoken.
std::expected<std::unique_ptr<CURLU, UrlDeleter>, std::string> parse_url(const std::string& url) {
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

struct Transfer {
    CURL* easy;
    std::string body;
    bool refused_status = false;
};

bool is_success(long code) { return code >= 200 && code <= 299; }

size_t collect_body(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    long code = 0;
    curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &code);
    // The body of a refused status is not read.
    if (!is_success(code)) {
        transfer->refused_status = true;
        return 0;
    }
    transfer->body.append(data, size * count);
    return size * count;
}

}  // namespace

std::expected<ServerInfo, std::string> fetch_server_info(std::string_view api_base_url) {
    init_curl_once();
    const std::string url = fmt::format("{}{}", api_base_url, server_info_path);
    auto parsed_url = parse_url(url);
    if (!parsed_url) return std::unexpected(parsed_url.error());

    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) return std::unexpected(send_failure(url, "cannot create an HTTP client"));
    Transfer transfer{easy.get(), {}, false};
    char error_buffer[CURL_ERROR_SIZE] = {};

    CURL* h = easy.get();
    curl_easy_setopt(h, CURLOPT_CURLU, parsed_url->get());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, max_redirects);
    // A shard that never answers must not hold the launch for ever.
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
    if (rc != CURLE_OK && (code == 0 || redirect_failed)) {
        return std::unexpected(send_failure(url, detail));
    }
    if (!is_success(code)) {
        return std::unexpected(fmt::format(fmt::runtime(http_error_text),
                                           fmt::format("{} {}", code, reason_phrase(code))));
    }
    if (rc != CURLE_OK) return std::unexpected(fmt::format(fmt::runtime(body_read_failed_text), detail));

    auto info = parse_server_info(transfer.body);
    if (!info) return std::unexpected(fmt::format(fmt::runtime(server_info_refused_text), info.error()));
    return info;
}

}  // namespace morvane
