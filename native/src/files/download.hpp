#pragma once
// Download of a file set from the shard API server as one ZIP archive, with progress events.
#include <chrono>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_handle.hpp"
#include "app/deployment.hpp"
#include "files/archive_bytes.hpp"
#include "http/client.hpp"

namespace morvane {

inline constexpr std::string_view downloaded_files_text = "Downloaded files";
inline constexpr std::string_view download_failed_text = "Error downloading files: {}";
inline constexpr std::string_view send_failed_text = "Failed to send request to url {}: error: {}";
inline constexpr std::string_view http_error_text = "HTTP error: status: {}, detail: {}";
inline constexpr std::string_view main_window_missing_text = "the launcher window \"main\" is not open";
inline constexpr std::string_view archive_declared_too_large_text =
    "the reply declares {} bytes, more than the largest archive taken ({} bytes)";
inline constexpr std::string_view archive_too_large_text =
    "the reply holds more than the largest archive taken ({} bytes)";
inline constexpr std::string_view archive_longer_than_declared_text = "the reply holds more than the {} bytes it declares";
inline constexpr std::string_view archive_out_of_memory_text =
    "not enough memory to hold the archive: {} bytes received";
inline constexpr std::string_view download_out_of_memory_text = "not enough memory to finish the download";

inline constexpr double bytes_per_mb = 1048576.0;

using DownloadClock = std::chrono::steady_clock;

// A download fails when the shard cannot be reached within 30 seconds, has not begun its reply
// within 10 minutes (it may assemble a large archive first), or once the archive flows sends fewer
// than 100 bytes a second for a minute; a slow line that still moves goes on.
inline constexpr StallBounds download_stall_bounds{.connect_timeout = std::chrono::seconds(30),
                                                   .reply_start_timeout = std::chrono::minutes(10),
                                                   .low_speed_bytes_per_second = 100,
                                                   .low_speed_time = std::chrono::seconds(60)};

// What a download waits for and takes at most. The command takes the compiled-in values.
struct DownloadLimits {
    StallBounds stall = download_stall_bounds;
    std::uint64_t max_archive_bytes = deployment::max_archive_bytes;
};

// The working figures of one download.
struct DownloadStats {
    std::uint64_t announced = 0;  // declared body length; 0 when none is declared
    // The most bytes taken: the declared length, or without one the largest archive.
    std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t received = 0;
    ArchiveBytes archive;
    DownloadClock::time_point start{};
    std::int32_t last_percent_sent = 0;
};

struct ProgressFigures {
    std::int32_t percent;
    double speed;         // MB per second, averaged over the whole transfer so far
    double seconds_left;
};

// The figures after `received` of `announced` bytes in `elapsed_seconds`. Without a declared
// length there is no share to tell: the percentage stays 0 (so nothing is sent) and no time is
// left to estimate. Bytes beyond the declared length count as the end: 100 and 0 seconds. A clock
// that has not moved yet counts as one microsecond, so the speed stays finite.
ProgressFigures progress_figures(std::uint64_t announced, std::uint64_t received, double elapsed_seconds);

std::string download_size_text(std::uint64_t announced);  // "1.50 MB"
std::string download_speed_text(double speed);            // "1.50 MB/s"
std::string time_left_text(double seconds_left);          // "12 sekund"

// The step for one received chunk: keeps it, and sends percentage, speed and time left when the
// whole percentage has risen. A chunk beyond the most bytes taken fails, unkept; so does one that
// there is no memory left to keep.
Outcome report_download_progress(DownloadStats& stats, std::span<const char> chunk, AppHandle& app,
                                 const Window& window, DownloadClock::time_point now);

// The archive as received, and the window its events went to.
struct ReceivedArchive {
    Window window;
    ArchiveBytes archive;
};

// Posts the paths to `url` and streams the reply's archive in, with the size and progress events.
std::expected<ReceivedArchive, std::string> receive_file_set(AppHandle& app, const std::string& url,
                                                             const std::vector<std::string>& files,
                                                             const DownloadLimits& limits = {});

// Posts the paths to the shard, streams the archive in with progress events and unpacks it into
// the game folder.
Outcome download_file_set(AppHandle& app, const std::vector<std::string>& files,
                          std::string_view api_base_url = deployment::api_base_url,
                          const DownloadLimits& limits = {});

// Body of the command download_files: prints its outcome and never fails towards the page, also
// when something on its road (the unpacking, say) runs out of memory or throws.
void download_files(const std::vector<std::string>& files, AppHandle& app);
// The same against another shard address.
void download_files_from(std::string_view api_base_url, const std::vector<std::string>& files, AppHandle& app);

}  // namespace morvane
