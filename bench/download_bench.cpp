// One download of the file set as the launcher receives it (chunks kept in blocks, progress
// figures and events), without the unpacking: prints its time, size and the peak resident memory.
//   download_bench BASE_URL
#include <sys/resource.h>

#include <chrono>
#include <fmt/format.h>
#include <iostream>

#include "files/download.hpp"
#include "http_client.hpp"
#include "quiet_app.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: download_bench BASE_URL\n";
        return 2;
    }
    morvane::bench::QuietApp app;
    const auto start = std::chrono::steady_clock::now();
    auto received = morvane::receive_file_set(app, morvane::files_endpoint_url(argv[1]), {"all"});
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!received) {
        std::cerr << "download failed: " << received.error() << '\n';
        return 1;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::cout << fmt::format("seconds {:.6f}\nbytes {}\nmax_rss_kib {}\n", took.count(), received->archive.size(),
                             usage.ru_maxrss);
    return 0;
}
