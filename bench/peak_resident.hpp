#pragma once
// The peak resident size of this process, VmHWM of /proc/self/status, in KiB. Not getrusage's
// ru_maxrss: after exec that also keeps the peak of the program that started this one.
#include <fstream>
#include <string>

namespace morvane::bench {

inline long long peak_resident_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6));
    }
    return -1;
}

}  // namespace morvane::bench
