// Times the unpacking of one archive held in memory: prints the shortest of several runs.
//   unpack_bench ARCHIVE OUT_DIR [RUNS]
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <iostream>
#include <vector>

#include "files/archive.hpp"
#include "quiet_app.hpp"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: unpack_bench ARCHIVE OUT_DIR [RUNS]\n";
        return 2;
    }
    const std::filesystem::path out_dir = argv[2];
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;

    // The archive arrives in blocks as a download would leave it.
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<char> piece(1 << 16);
    morvane::ArchiveBytes archive;
    while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0)
        archive.append(std::span<const char>(piece.data(), static_cast<std::size_t>(in.gcount())));

    morvane::bench::QuietApp app;
    double best = 0;
    for (int run = 0; run < runs; ++run) {
        std::filesystem::remove_all(out_dir);
        std::filesystem::create_directories(out_dir);
        // Each run unpacks its own copy, as extract_archive takes the bytes; the copy is not timed.
        morvane::ArchiveBytes copy;
        for (auto part : archive.fragments())
            copy.append(std::span<const char>(reinterpret_cast<const char*>(part.data()), part.size()));
        const auto start = std::chrono::steady_clock::now();
        auto outcome = morvane::extract_archive(app, morvane::Window{"main"}, out_dir.string() + "/", std::move(copy));
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (!outcome) {
            std::cerr << "unpacking failed: " << outcome.error() << '\n';
            return 1;
        }
        if (run == 0 || took.count() < best) best = took.count();
    }
    std::cout << fmt::format("min_seconds {:.6f}\n", best);
    return 0;
}
