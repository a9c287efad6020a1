// Times the unpacking of one archive held in memory: prints the shortest of several runs.
//   unpack_bench ARCHIVE OUT_DIR [RUNS]
// With --end-records, times instead two archives made here of the same size and entries: one whose
// comment is full of end records that name the whole directory again, and an ordinary one.
//   unpack_bench --end-records OUT_DIR [RUNS]
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <iostream>
#include <optional>
#include <string_view>
#include <vector>

#include "files/archive.hpp"
#include "quiet_app.hpp"
#include "zip_builder.hpp"

namespace {

// The shortest of `runs` unpackings of the archive into a fresh `out_dir`; nothing on failure.
std::optional<double> shortest_unpack(const morvane::ArchiveBytes& archive, const std::filesystem::path& out_dir,
                                      int runs) {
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
            return std::nullopt;
        }
        if (run == 0 || took.count() < best) best = took.count();
    }
    return best;
}

constexpr int end_record_entries = 20000;
constexpr int false_end_records = 2970;
constexpr std::size_t comment_bytes = 65340;

int time_end_records(const std::filesystem::path& out_dir, int runs) {
    const std::string slow =
        morvane::testing::archive_with_end_records_in_comment(end_record_entries, false_end_records, comment_bytes);
    const std::string ordinary = morvane::testing::archive_with_end_records_in_comment(end_record_entries, 0, comment_bytes);
    const auto slow_time = shortest_unpack(morvane::ArchiveBytes::of(slow), out_dir, runs);
    const auto ordinary_time = shortest_unpack(morvane::ArchiveBytes::of(ordinary), out_dir, runs);
    std::filesystem::remove_all(out_dir);
    if (!slow_time || !ordinary_time) return 1;
    std::cout << fmt::format("archive_bytes {} {}\nslow_seconds {:.6f}\nordinary_seconds {:.6f}\n", slow.size(),
                             ordinary.size(), *slow_time, *ordinary_time);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: unpack_bench ARCHIVE OUT_DIR [RUNS] | unpack_bench --end-records OUT_DIR [RUNS]\n";
        return 2;
    }
    const std::filesystem::path out_dir = argv[2];
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    if (std::string_view(argv[1]) == "--end-records") return time_end_records(out_dir, runs);

    // The archive arrives in blocks as a download would leave it.
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<char> piece(1 << 16);
    morvane::ArchiveBytes archive;
    while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0)
        archive.append(std::span<const char>(piece.data(), static_cast<std::size_t>(in.gcount())));

    const auto best = shortest_unpack(archive, out_dir, runs);
    if (!best) return 1;
    std::cout << fmt::format("min_seconds {:.6f}\n", *best);
    return 0;
}
