// Times the game-file digest body over one file: prints the digest and the shortest of several runs.
//   digest_bench FILE [RUNS]
#include <chrono>
#include <cstdlib>
#include <fmt/format.h>
#include <iostream>
#include <string>

#include "files/digest.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: digest_bench FILE [RUNS]\n";
        return 2;
    }
    const std::string path = argv[1];
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    double best = 0;
    std::string digest;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        auto result = morvane::sha256_of_file(path);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (!result) {
            std::cerr << "digest failed: " << result.error() << '\n';
            return 1;
        }
        digest = *result;
        if (run == 0 || took.count() < best) best = took.count();
    }
    std::cout << fmt::format("digest {}\nmin_seconds {:.6f}\n", digest, best);
    return 0;
}
