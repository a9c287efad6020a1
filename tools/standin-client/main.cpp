// A stand-in for the ClassicUO game client, for the launcher's tests.
//
// With MORVANE_STANDIN_DIR naming a folder, it
//   1. records its arguments, working folder and environment in <dir>/run-<pid>.json,
//   2. performs the writes listed in <dir>/config.json (if present), in order,
//   3. marks that with an empty <dir>/written-<pid>,
//   4. waits until <dir>/exit or <dir>/exit-<pid> appears, <dir> goes, or exit_after_ms has passed,
//   5. exits with exit_code.
// Without the variable it is the demo's game (`make run`): a window showing its command line,
// working folder and environment (the token by its length only), until the window is closed; with
// no display it waits until it is signalled, like a game that keeps running.
// See README.md for the configuration.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "demo_window.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// A stray stand-in left by a failing test must not run for ever.
constexpr long default_life_limit_ms = 120000;

void write_atomically(const fs::path& file, const std::string& content) {
    const fs::path temporary = file.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary);
        out << content;
    }
    fs::rename(temporary, file);
}

Json describe_self(int argc, char** argv) {
    Json record;
    record["pid"] = static_cast<long>(::getpid());
    record["argv"] = Json::array();
    for (int i = 0; i < argc; ++i) record["argv"].push_back(argv[i]);
    std::error_code error;
    record["cwd"] = fs::current_path(error).string();
    record["env"] = Json::object();
    for (char** entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        const auto equals = text.find('=');
        if (equals == std::string::npos) continue;
        record["env"][text.substr(0, equals)] = text.substr(equals + 1);
    }
    return record;
}

bool write_fully(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool wait_for(const fs::path& dir, const std::function<bool()>& done, long limit_ms);

// "writes": [{"stream": "stdout"|"stderr", "text": "...", "repeat": N, "after_file": NAME}, ...]
void perform_writes(const fs::path& dir, const Json& config, long limit_ms) {
    if (!config.contains("writes")) return;
    for (const Json& write : config["writes"]) {
        if (write.contains("after_file")) {
            const fs::path file = dir / write["after_file"].get<std::string>();
            std::error_code error;
            if (!wait_for(dir, [&] { return fs::exists(file, error); }, limit_ms)) return;
        }
        const int fd = write.value("stream", "stdout") == "stderr" ? STDERR_FILENO : STDOUT_FILENO;
        const std::string text = write.value("text", "");
        const long repeat = write.value("repeat", 1L);
        for (long i = 0; i < repeat; ++i) {
            if (!write_fully(fd, text)) return;
        }
    }
    if (config.value("close_stdout", false)) ::close(STDOUT_FILENO);
    if (config.value("close_stderr", false)) ::close(STDERR_FILENO);
}

// Told by an exit file, or by the folder's removal (the test that made it is over).
bool told_to_exit(const fs::path& dir) {
    std::error_code error;
    return !fs::exists(dir, error) || fs::exists(dir / "exit", error) ||
           fs::exists(dir / ("exit-" + std::to_string(::getpid())), error);
}

// Blocks on the folder's changes (no busy loop) until `done` holds (true) or the time is up.
bool wait_for(const fs::path& dir, const std::function<bool()>& done, long limit_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    const int watch = ::inotify_init1(IN_CLOEXEC);
    if (watch >= 0) ::inotify_add_watch(watch, dir.c_str(), IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF);
    bool held = false;
    while (!(held = done())) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        if (watch < 0) {
            ::usleep(10000);
            continue;
        }
        pollfd fd{watch, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(std::min<long>(left.count(), 60000))) > 0) {
            char events[4096];
            (void)::read(watch, events, sizeof events);
        }
    }
    if (watch >= 0) ::close(watch);
    return held;
}

}  // namespace

int main(int argc, char** argv) {
    const char* dir_text = std::getenv("MORVANE_STANDIN_DIR");
    if (!dir_text || !*dir_text) {
        // The demo: show what the launcher gave us until the player closes the window; with no
        // display, keep running until signalled, like a game.
        if (!show_demo_window(argc, argv)) ::pause();
        return 0;
    }
    const fs::path dir(dir_text);
    const std::string pid = std::to_string(::getpid());

    Json config = Json::object();
    if (std::ifstream in(dir / "config.json"); in) {
        try {
            config = Json::parse(in);
        } catch (const std::exception& e) {
            std::cerr << "standin-client: bad config.json: " << e.what() << '\n';
            return 3;
        }
    }

    try {
        write_atomically(dir / ("run-" + pid + ".json"), describe_self(argc, argv).dump(2));
        perform_writes(dir, config, config.value("exit_after_ms", default_life_limit_ms));
        write_atomically(dir / ("written-" + pid), "");
    } catch (const std::exception& e) {
        std::cerr << "standin-client: " << e.what() << '\n';
        return 3;
    }

    wait_for(dir, [&] { return told_to_exit(dir); }, config.value("exit_after_ms", default_life_limit_ms));
    return config.value("exit_code", 0);
}
