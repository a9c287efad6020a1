// The file check's native work without the page and the shell, layer by layer, so that a slow check
// through the page can be pinned on a layer:
//   bodies  the listing and one digest per file, called directly, one after another;
//   bridge  the same calls through dispatch_command with JSON arguments and replies, each awaited
//           before the next, as the page makes them (a task start per call included);
//   calls   N get_files_in_game_folder calls on an empty game folder through dispatch_command: the
//           bridge's own cost per call, without the shell's page interface.
//
//   check_layers_bench DATA_DIR RUNS         (DATA_DIR holds "Ultima Online - Morvane/")
//   check_layers_bench --calls N DATA_DIR RUNS
// Prints "bodies_seconds S", "bridge_seconds S", "files N" (or "call_median_seconds S"): the
// shortest of RUNS runs.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fmt/format.h>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridge/commands.hpp"
#include "files/digest.hpp"
#include "files/game_folder.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// What the bodies of the check need of the application: its data folder. No window, no events.
class BenchAppHandle : public morvane::AppHandle {
public:
    explicit BenchAppHandle(std::string data_dir) : data_dir_(std::move(data_dir)) {}
    std::optional<morvane::Window> get_window(std::string_view) override { return std::nullopt; }
    morvane::Outcome emit_to(const morvane::Window&, std::string_view, const morvane::Json&) override {
        return {};
    }
    morvane::Outcome emit_all(std::string_view, const morvane::Json&) override { return {}; }
    morvane::Outcome hide(const morvane::Window&) override { return {}; }
    morvane::Outcome show(const morvane::Window&) override { return {}; }
    morvane::Outcome close(const morvane::Window&) override { return {}; }
    std::optional<std::string> app_data_dir() override { return data_dir_; }
    std::optional<std::string> app_local_data_dir() override { return data_dir_; }
    const morvane::AppConfig& config() const override { return morvane::app_config; }

private:
    std::string data_dir_;
};

struct Reply {
    bool resolved = false;
    morvane::Json value;
};

// One command through the bridge, awaited as the page awaits its promise.
Reply call(std::shared_ptr<morvane::AppHandle> app, std::string name, morvane::Json args) {
    std::mutex mutex;
    std::condition_variable settled;
    std::optional<Reply> reply;
    morvane::dispatch_command(morvane::Invocation{
        std::move(name), std::move(args), std::move(app),
        morvane::ReplyChannel([&](bool resolved, morvane::Json value) {
            std::lock_guard lock(mutex);
            reply = Reply{resolved, std::move(value)};
            settled.notify_one();
        })});
    std::unique_lock lock(mutex);
    settled.wait(lock, [&] { return reply.has_value(); });
    return *reply;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

[[noreturn]] void fail(const std::string& text) {
    std::cerr << "check_layers_bench: " << text << '\n';
    std::exit(1);
}

double check_through_bodies(BenchAppHandle& app, std::size_t& files) {
    const auto start = Clock::now();
    auto listing = morvane::list_game_folder_files(app);
    if (!listing) fail("listing: " + listing.error());
    for (const std::string& path : *listing) {
        auto digest = morvane::calculate_sha256(path, app);
        if (!digest) fail(path + ": " + digest.error());
    }
    files = listing->size();
    return seconds_since(start);
}

double check_through_bridge(const std::shared_ptr<morvane::AppHandle>& app) {
    const auto start = Clock::now();
    const Reply listing = call(app, "get_files_in_game_folder", morvane::Json::object());
    if (!listing.resolved || !listing.value.is_array()) fail("listing: " + listing.value.dump());
    for (const morvane::Json& path : listing.value) {
        const Reply digest = call(app, "calculate_sha256", {{"filePath", path}});
        if (!digest.resolved) fail(path.get<std::string>() + ": " + digest.value.dump());
    }
    return seconds_since(start);
}

double median_call(const std::shared_ptr<morvane::AppHandle>& app, int calls) {
    std::vector<double> took;
    took.reserve(static_cast<std::size_t>(calls));
    for (int i = 0; i < calls; ++i) {
        const auto start = Clock::now();
        const Reply listing = call(app, "get_files_in_game_folder", morvane::Json::object());
        took.push_back(seconds_since(start));
        if (!listing.resolved) fail("listing: " + listing.value.dump());
    }
    std::nth_element(took.begin(), took.begin() + calls / 2, took.end());
    return took[static_cast<std::size_t>(calls / 2)];
}

}  // namespace

int main(int argc, char** argv) {
    int calls = 0;
    int first = 1;
    if (argc > 2 && std::string(argv[1]) == "--calls") {
        calls = std::atoi(argv[2]);
        first = 3;
    }
    if (argc - first != 2 || (first == 3 && calls <= 0)) {
        std::cerr << "usage: check_layers_bench [--calls N] DATA_DIR RUNS\n";
        return 2;
    }
    const std::string data_dir = argv[first];
    const int runs = std::max(1, std::atoi(argv[first + 1]));
    auto app = std::make_shared<BenchAppHandle>(data_dir);

    if (calls > 0) {
        double best = 0;
        for (int run = 0; run < runs; ++run) {
            const double median = median_call(app, calls);
            if (run == 0 || median < best) best = median;
        }
        std::cout << fmt::format("call_median_seconds {:.9f}\n", best);
        return 0;
    }

    double bodies = 0, bridge = 0;
    std::size_t files = 0;
    // Interleaved, so that both meet the machine in the same moods.
    for (int run = 0; run < runs; ++run) {
        const double b = check_through_bodies(*app, files);
        const double d = check_through_bridge(app);
        if (run == 0 || b < bodies) bodies = b;
        if (run == 0 || d < bridge) bridge = d;
    }
    std::cout << fmt::format("files {}\nbodies_seconds {:.6f}\nbridge_seconds {:.6f}\n", files,
                             bodies, bridge);
    return 0;
}
