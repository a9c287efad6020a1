// One download of the file set as the launcher receives it (chunks kept in blocks, progress
// figures and events), without the unpacking: prints its time, size and the peak resident size of
// this process. Given a data folder, it does the command's whole body instead, the download and
// the unpacking into the game folder inside that data folder.
//   download_bench BASE_URL [DATA_DIR]
#include <chrono>
#include <fmt/format.h>
#include <iostream>

#include "files/download.hpp"
#include "http/client.hpp"
#include "peak_resident.hpp"
#include "quiet_app.hpp"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::cerr << "usage: download_bench BASE_URL [DATA_DIR]\n";
        return 2;
    }
    morvane::bench::QuietApp app;
    std::string received_text;
    const auto start = std::chrono::steady_clock::now();
    if (argc == 3) {
        // download_files is this and one printed line of its outcome.
        app.data_dir = argv[2];
        if (auto done = morvane::download_file_set(app, {"all"}, argv[1]); !done) {
            std::cerr << "download failed: " << done.error() << '\n';
            return 1;
        }
    } else {
        const std::string url = morvane::files_endpoint_url(argv[1]);
        auto received = morvane::receive_file_set(app, url, {"all"});
        if (!received) {
            std::cerr << "download failed: " << received.error() << '\n';
            return 1;
        }
        received_text = fmt::format("bytes {}\n", received->archive.size());
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::cout << fmt::format("seconds {:.6f}\n{}vm_hwm_kib {}\n", took.count(), received_text,
                             morvane::bench::peak_resident_kib());
    return 0;
}
