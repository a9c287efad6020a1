#pragma once
// A launch's surroundings for tests: a game folder holding the stand-in client as
// ClassicUO/ClassicUO.exe, a shard answering "server/info", a fake application handle, and a
// temporary working folder (where "application.log" lands).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <future>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "fake_app_handle.hpp"
#include "files/game_folder.hpp"
#include "test_shard.hpp"
#include "platform/paths.hpp"
#include "process/client_check.hpp"
#include "process/launch.hpp"
#include "temp_dir.hpp"

namespace morvane::testing {

namespace fs = std::filesystem;
using LaunchResult = std::expected<void, std::string>;
using namespace std::chrono_literals;

inline constexpr auto patience = 20s;

// Checks `done` until it holds or the patience runs out.
inline bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = patience) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

inline std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class LaunchFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The process list is the whole machine's: a client left by another suite would change
        // every answer here, so wait for it to go.
        ASSERT_TRUE(wait_until([] { return check_client_process() == false; }, 60s))
            << "a ClassicUO.exe that this test did not start keeps running";
        serve_server_info(R"({"server_ip":"127.0.0.1","server_port":"2593","test_server_ip":"127.0.0.2","test_server_port":"2594"})");
        app.data_dir = (root.path() / "roaming" / "MorvaneLauncher").string();
        app.local_data_dir = root.make_folder("local/MorvaneLauncher").string();
        client_folder = platform::join_path(*game_folder_path(app), "ClassicUO");
        fs::create_directories(client_folder);
        install_client(client_folder);
        standin_dir = root.make_folder("standin");
        ::setenv("MORVANE_STANDIN_DIR", standin_dir.c_str(), 1);
        saved_working_folder = fs::current_path();
        fs::current_path(root.path());
    }

    void TearDown() override {
        // Every stand-in still running ends, so every launch still pending comes to its end.
        std::ofstream(standin_dir / "exit").close();
        for (auto& pending : launches) {
            if (pending.valid()) pending.wait();
        }
        fs::current_path(saved_working_folder);
        ::unsetenv("MORVANE_STANDIN_DIR");
    }

    void serve_server_info(std::string body, int status = 200) {
        shard.set_server_info_reply(whole_reply(std::move(body), status, "application/json"));
    }

    static void install_client(const fs::path& folder, const std::string& name = "ClassicUO.exe") {
        fs::copy_file(MORVANE_STANDIN_CLIENT, folder / name, fs::copy_options::overwrite_existing);
        fs::permissions(folder / name, fs::perms::owner_all, fs::perm_options::add);
    }

    void configure(const nlohmann::json& config) const {
        std::ofstream(standin_dir / "config.json") << config.dump();
    }

    // Starts launch_client on its own thread, as the bridge's task would.
    std::future<LaunchResult>& launch(bool test_server, bool razor = false) {
        launches.push_back(std::async(std::launch::async, [this, test_server, razor] {
            return launch_client(app, client_folder, test_server, razor, shard.base_url());
        }));
        return launches.back();
    }

    // The records of the stand-ins started so far, once there are `count` of them.
    std::vector<nlohmann::json> wait_for_clients(std::size_t count) const {
        std::vector<nlohmann::json> records;
        wait_until([&] {
            records.clear();
            for (const auto& entry : fs::directory_iterator(standin_dir)) {
                const std::string name = entry.path().filename().string();
                if (name.starts_with("run-") && name.ends_with(".json")) {
                    records.push_back(nlohmann::json::parse(read_file(entry.path())));
                }
            }
            return records.size() >= count;
        });
        return records;
    }

    // True once the stand-in has got every configured write through.
    bool wrote_everything(long pid, std::chrono::milliseconds limit = patience) const {
        return wait_until([&] { return fs::exists(standin_dir / ("written-" + std::to_string(pid))); },
                          limit);
    }

    void tell_to_exit(long pid) const {
        std::ofstream(standin_dir / ("exit-" + std::to_string(pid))).close();
    }

    static bool finished(std::future<LaunchResult>& launch, std::chrono::milliseconds limit = patience) {
        return launch.wait_for(limit) == std::future_status::ready;
    }

    std::string log_text() const { return read_file(root.path() / "application.log"); }
    fs::path pid_file() const { return fs::path(*app.local_data_dir) / ".pid"; }

    std::vector<RecordedEvent> states(std::initializer_list<std::string> names) const {
        std::vector<RecordedEvent> events;
        for (const auto& name : names) events.push_back({"main", "updateLauncherState", Json(name)});
        return events;
    }

    TempDir root;
    FakeAppHandle app;
    TestShard shard;
    std::string client_folder;
    fs::path standin_dir;
    fs::path saved_working_folder;
    // A list: the references that launch() hands out stay valid as more launches are added.
    std::list<std::future<LaunchResult>> launches;
};

}  // namespace morvane::testing
