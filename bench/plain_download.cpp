// The same download done plainly with libcurl: every chunk appended to one growing buffer. The
// peer that download_bench is measured against.
//   plain_download BASE_URL
#include <curl/curl.h>

#include <chrono>
#include <fmt/format.h>
#include <iostream>
#include <string>
#include <vector>

#include "peak_resident.hpp"

namespace {

// libcurl write callback: each delivery of size times count bytes is appended to the vector given
// as WRITEDATA, and returning the full count tells libcurl every byte was taken, since any other
// value aborts the transfer.
size_t append(char* data, size_t size, size_t count, void* user) {
    auto& buffer = *static_cast<std::vector<char>*>(user);
    buffer.insert(buffer.end(), data, data + size * count);
    return size * count;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: plain_download BASE_URL\n";
        return 2;
    }
    const std::string url = std::string(argv[1]) + "uo_files/get_files/";
    const std::string body = R"(["all"])";
    std::vector<char> buffer;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // Timing starts after global init, so handle setup, the POST and the body transfer are what is
    // measured.
    const auto start = std::chrono::steady_clock::now();
    CURL* curl = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "Platform: win");
    headers = curl_slist_append(headers, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // POSTFIELDS makes this a POST and libcurl does not copy the body, so body must live until
    // curl_easy_perform returns.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &buffer);
    const CURLcode code = curl_easy_perform(curl);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (code != CURLE_OK) {
        std::cerr << "download failed: " << curl_easy_strerror(code) << '\n';
        return 1;
    }
    std::cout << fmt::format("seconds {:.6f}\nbytes {}\nvm_hwm_kib {}\n", took.count(),
                             buffer.size(), morvane::bench::peak_resident_kib());
    return 0;
}
