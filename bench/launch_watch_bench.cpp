// The processor time the launcher spends on a started client while it runs: launch_client against
// a stand-in client that lives for a given time, measured on the launching thread, beside a peer
// watch that checks the same client every millisecond. Prints the smallest figure of several runs.
//   launch_watch_bench STANDIN_CLIENT [SECONDS] [RUNS]
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <iostream>
#include <poll.h>
#include <thread>
#include <unistd.h>

#include "files/game_folder.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "process/client_check.hpp"
#include "process/launch.hpp"
#include "quiet_app.hpp"
#include "test_shard.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Processor time, user plus system, used by the calling thread alone rather than the whole
// process, so work on other threads is not counted; for example, 1 s and 250000 µs read as 1.25.
double thread_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// One measured run: cpu is the thread's processor seconds and wall is elapsed steady-clock
// seconds, and their ratio gives the percentages printed at the end.
struct Figure {
    double cpu = 0;
    double wall = 0;
};

// The same client watched by waking every millisecond: what a polling watch would cost.
Figure polling_peer(const std::string& program, const std::string& folder) {
    morvane::platform::SpawnRequest request;
    request.program = program;
    request.working_folder = folder;
    const double cpu_before = thread_cpu_seconds();
    const auto start = Clock::now();
    auto child = morvane::platform::spawn_process(request);
    if (!child) throw std::runtime_error(child.error());
    int status = 0;
    while (::waitpid(child->id(), &status, WNOHANG) == 0) ::poll(nullptr, 0, 1);
    // The child has already been reaped by waitpid at this point.
    child->release();
    return {thread_cpu_seconds() - cpu_before, std::chrono::duration<double>(Clock::now() - start).count()};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: launch_watch_bench STANDIN_CLIENT [SECONDS] [RUNS]\n";
        return 2;
    }
    const double seconds = argc > 2 ? std::max(1.0, std::atof(argv[2])) : 10.0;
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;

    // The bench stops before making any folder if the check fails or already sees a client
    // running.
    if (auto running = morvane::check_client_process(); !running || *running) {
        std::cerr << "a ClassicUO.exe runs already (or the process list failed): nothing to measure\n";
        return 1;
    }

    // A scratch tree named by pid: data/ is the app's data folder, the given program is copied
    // into the client folder under the game folder derived from it, and standin/ holds its config.
    const fs::path root = fs::temp_directory_path() / fmt::format("morvane-launch-bench-{}", ::getpid());
    fs::create_directories(root / "data");
    morvane::bench::QuietApp app;
    app.data_dir = (root / "data").string();
    const std::string client_folder = morvane::platform::join_path(*morvane::game_folder_path(app), "ClassicUO");
    fs::create_directories(client_folder);
    const std::string program = client_folder + "/ClassicUO.exe";
    fs::copy_file(argv[1], program, fs::copy_options::overwrite_existing);
    const fs::path standin_dir = root / "standin";
    fs::create_directories(standin_dir);
    // Tells the copied program when to exit, for example 10 s gives {"exit_after_ms": 10000}; the
    // doubled braces are fmt's escape for literal braces, and the environment variable below
    // points it at this folder.
    std::ofstream(standin_dir / "config.json") << fmt::format(R"({{"exit_after_ms": {}}})",
                                                              static_cast<long>(seconds * 1000));
    ::setenv("MORVANE_STANDIN_DIR", standin_dir.c_str(), 1);
    const fs::path saved_folder = fs::current_path();
    fs::current_path(root);  // the file log lands here, not in the caller's folder

    // A server in this process answers the server-info request with loopback addresses and ports,
    // and launch_client gets its base URL.
    morvane::testing::TestShard shard;
    shard.set_server_info_reply(morvane::testing::whole_reply(
        R"(["127.0.0.1","2593","127.0.0.1","2594"])", 200, "application/json"));

    // Best figures start at 1e9 cpu seconds so the first good run always replaces them; runs are
    // ranked by cpu, and wall travels with the chosen run.
    Figure launch_best{1e9, 0};
    Figure peer_best{1e9, 0};
    int status = 0;
    for (int run = 0; run < runs && status == 0; ++run) {
        const double cpu_before = thread_cpu_seconds();
        const auto start = Clock::now();
        auto result = morvane::launch_client(app, client_folder, false, false, shard.base_url());
        const Figure launch{thread_cpu_seconds() - cpu_before,
                            std::chrono::duration<double>(Clock::now() - start).count()};
        // A launch that returns before 90% of the client's lifetime did not wait on the client;
        // with 10 s, anything under 9 s fails, and the error text is printed only when the result
        // itself failed.
        if (!result || launch.wall < seconds * 0.9) {
            std::cerr << "the launch did not watch a client: " << (result ? "it ended early" : result.error()) << '\n';
            status = 1;
            break;
        }
        if (launch.cpu < launch_best.cpu) launch_best = launch;
        const Figure peer = polling_peer(program, client_folder);
        if (peer.cpu < peer_best.cpu) peer_best = peer;
    }

    // The working folder is restored before the tree is removed, and the error_code overload keeps
    // a failed removal from throwing.
    fs::current_path(saved_folder);
    std::error_code ignored;
    fs::remove_all(root, ignored);
    if (status != 0) return status;

    fmt::print("launch_client   cpu {:.4f} s over {:.2f} s wall ({:.3f} %)  (min of {} runs)\n",
               launch_best.cpu, launch_best.wall, 100 * launch_best.cpu / launch_best.wall, runs);
    fmt::print("1 ms poll peer  cpu {:.4f} s over {:.2f} s wall ({:.3f} %)\n", peer_best.cpu,
               peer_best.wall, 100 * peer_best.cpu / peer_best.wall);
    // A zero peer cpu prints a ratio of 0 instead of dividing by it.
    fmt::print("ratio launch/peer {:.3f}  (target: near 0, the watch blocks and never polls)\n",
               peer_best.cpu > 0 ? launch_best.cpu / peer_best.cpu : 0.0);
    return 0;
}
