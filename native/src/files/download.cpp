/*
 * Streams a file set from the shard into memory as one archive, reports its size, percentage,
 * speed and time left to the launcher window, then hands it to the unpacking. receive_file_set
 * posts the path list. Its head handler checks the status and declared length, finds the window
 * and sets the byte ceiling in a shared DownloadStats. Each chunk then goes through
 * report_download_progress, which keeps it and sends the events. The chunk handler dereferences
 * the window that the head handler sets, so the head must come first; download_files_from runs the
 * whole road and turns every failure or exception into printed text.
 */
#include "files/download.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <iostream>
#include <new>
#include <optional>

#include <fmt/format.h>

#include "app/events.hpp"
#include "files/archive.hpp"
#include "files/game_folder.hpp"
#include "http/client.hpp"

namespace morvane {

namespace {

constexpr double smallest_elapsed_seconds = 1e-6;

}  // namespace

ProgressFigures progress_figures(std::uint64_t announced, std::uint64_t received, double elapsed_seconds) {
    const double elapsed = std::max(elapsed_seconds, smallest_elapsed_seconds);
    // Averaged over the whole transfer: 5 MiB after 2 seconds gives 5242880 / 2 / 1048576 = 2.5
    // MB/s.
    const double speed = static_cast<double>(received) / elapsed / bytes_per_mb;
    // With no declared length the percentage stays 0, and report_download_progress never sends it,
    // since it sends only above the last percentage sent, which starts at 0.
    if (announced == 0) return {0, speed, 0.0};
    const std::uint64_t counted = std::min(received, announced);
    // Division first: 290 of 1000 bytes give 28, as 0.29 × 100 falls just below 29 in binary
    // floating point; the next chunk raises it.
    const double share = static_cast<double>(counted) / static_cast<double>(announced);
    // The cast truncates: 999 of 1000 bytes give 99, and only the full length gives 100.
    const auto percent = static_cast<std::int32_t>(share * 100.0);
    const double left = static_cast<double>(announced - counted);
    // Bytes left over bytes per second: 1 MiB left at 0.5 MB/s gives 2 seconds. The speed is 0
    // only while nothing has arrived.
    const double seconds_left = left == 0.0 || speed <= 0.0 ? 0.0 : left / (speed * bytes_per_mb);
    return {percent, speed, std::isfinite(seconds_left) ? seconds_left : 0.0};
}

std::string download_size_text(std::uint64_t announced) {
    return fmt::format("{:.2f} MB", static_cast<double>(announced) / bytes_per_mb);
}

std::string download_speed_text(double speed) { return fmt::format("{:.2f} MB/s", speed); }

std::string time_left_text(double seconds_left) { return fmt::format("{:.0f} sekund", seconds_left); }

Outcome report_download_progress(DownloadStats& stats, std::span<const char> chunk, AppHandle& app,
                                 const Window& window, DownloadClock::time_point now) {
    // Written as a subtraction so that no sum can overflow. received never passes most, because it
    // grows only by chunks that pass this test.
    if (chunk.size() > stats.most - stats.received) {
        if (stats.announced > 0)
            return std::unexpected(fmt::format(archive_longer_than_declared_text, stats.announced));
        return std::unexpected(fmt::format(archive_too_large_text, stats.most));
    }
    // received grows only after the chunk is kept, so the memory message reports the bytes held
    // before this chunk.
    try {
        stats.archive.append(chunk);
    } catch (const std::bad_alloc&) {
        return std::unexpected(fmt::format(archive_out_of_memory_text, stats.received));
    }
    stats.received += chunk.size();
    const std::chrono::duration<double> elapsed = now - stats.start;
    const ProgressFigures figures = progress_figures(stats.announced, stats.received, elapsed.count());
    // Percentages only rise between sends, so the page gets at most a hundred progress updates.
    if (figures.percent <= stats.last_percent_sent) return {};
    if (auto sent = app.emit_to(window, event::download_progress, Json(figures.percent)); !sent) return sent;
    if (auto sent = app.emit_to(window, event::download_speed, Json(download_speed_text(figures.speed))); !sent)
        return sent;
    stats.last_percent_sent = figures.percent;
    return app.emit_to(window, event::time_left, Json(time_left_text(figures.seconds_left)));
}

std::expected<ReceivedArchive, std::string> receive_file_set(AppHandle& app, const std::string& url,
                                                             const std::vector<std::string>& files,
                                                             const DownloadLimits& limits) {
    std::optional<Window> window;
    DownloadStats stats;
    StreamHandlers handlers;
    handlers.on_head = [&](const ReplyHead& head) -> Outcome {
        if (!is_success(head.status))
            return std::unexpected(fmt::format(http_error_text, http_status_text(head.status),
                                               head.final_url));
        // An archive larger than the largest taken is refused before any of it is held.
        if (head.content_length && *head.content_length > limits.max_archive_bytes)
            return std::unexpected(fmt::format(archive_declared_too_large_text, *head.content_length,
                                               limits.max_archive_bytes));
        // The window is looked up only once the reply is accepted. on_chunk dereferences it, so
        // the handlers rely on the head coming before any chunk.
        window = app.get_window(main_window_label);
        if (!window) return std::unexpected(std::string(main_window_missing_text));
        stats.announced = head.content_length.value_or(0);
        // Without a declared length the ceiling is the largest archive taken; with one, the body
        // may not run past it.
        stats.most = head.content_length.value_or(limits.max_archive_bytes);
        const std::string size = download_size_text(stats.announced);
        std::cout << size << std::endl;
        if (auto sent = app.emit_to(*window, event::download_size, Json(size)); !sent) return sent;
        // The clock starts at the head, so connecting and the shard's wait before replying do not
        // lower the speed.
        stats.start = DownloadClock::now();
        return {};
    };
    handlers.on_chunk = [&](std::span<const char> chunk) {
        return report_download_progress(stats, chunk, app, *window, DownloadClock::now());
    };

    // The replace handler puts the replacement character for invalid UTF-8 in a path instead of
    // throwing while the body is built.
    const std::string body = Json(files).dump(-1, ' ', false, Json::error_handler_t::replace);
    auto streamed = post_json_streamed(url, body, api_request_headers(), handlers, limits.stall);
    if (!streamed) {
        // Only a request that never went out gets the URL in its message; later failures carry
        // their own text.
        if (streamed.error().stage == StreamFailure::Stage::not_sent)
            return std::unexpected(fmt::format(send_failed_text, url, streamed.error().text));
        return std::unexpected(std::move(streamed.error().text));
    }
    if (!window) return std::unexpected(std::string(main_window_missing_text));
    return ReceivedArchive{std::move(*window), std::move(stats.archive)};
}

Outcome download_file_set(AppHandle& app, const std::vector<std::string>& files, std::string_view api_base_url,
                          const DownloadLimits& limits) {
    const std::string url = files_endpoint_url(api_base_url);
    std::cout << url << std::endl;
    auto game_folder = game_folder_path(app);
    // The folder is resolved before anything is fetched, so a missing data folder costs no
    // transfer.
    if (!game_folder) return std::unexpected(game_folder.error());
    auto received = receive_file_set(app, url, files, limits);
    if (!received) return std::unexpected(received.error());
    return extract_archive(app, received->window, *game_folder, std::move(received->archive));
}

void download_files_from(std::string_view api_base_url, const std::vector<std::string>& files, AppHandle& app) {
    Outcome outcome;
    // What is thrown is a failure of the download like any other; by now the archive it held is
    // gone, so there is room for the text.
    try {
        outcome = download_file_set(app, files, api_base_url, DownloadLimits{});
    } catch (const std::bad_alloc&) {
        outcome = std::unexpected(std::string(download_out_of_memory_text));
    } catch (const std::exception& e) {
        outcome = std::unexpected(std::string(e.what()));
    }
    if (outcome) {
        std::cout << downloaded_files_text << std::endl;
    } else {
        std::cerr << fmt::format(download_failed_text, outcome.error()) << std::endl;
    }
}

void download_files(const std::vector<std::string>& files, AppHandle& app) {
    download_files_from(deployment::api_base_url, files, app);
}

}  // namespace morvane
