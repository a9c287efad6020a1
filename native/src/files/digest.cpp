#include "files/digest.hpp"

#include <array>
#include <memory>
#include <openssl/evp.h>

#include "files/game_folder.hpp"
#include "files/safe_name.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "text/hex.hpp"

namespace morvane {

namespace {

inline constexpr std::string_view digest_failed_text = "SHA-256 digest failed";

struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// Through EVP, so OpenSSL picks the processor's SHA extensions when it has them. Fetched once: the
// implicit fetch of EVP_sha256() searches the provider tables again on every digest.
const EVP_MD* sha256_method() {
    static const EVP_MD* const method = [] {
        const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        return fetched ? fetched : EVP_sha256();
    }();
    return method;
}

}  // namespace

std::expected<std::string, std::string> sha256_of_stream(const BlockReader& read) {
    std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), sha256_method(), nullptr) != 1) {
        return std::unexpected(std::string(digest_failed_text));
    }
    std::array<std::byte, digest_block_size> buffer;
    for (;;) {
        const auto count = read(buffer);
        if (!count) return std::unexpected(std::string(error_reading_file_text));
        if (*count == 0) break;
        if (EVP_DigestUpdate(context.get(), buffer.data(), *count) != 1) {
            return std::unexpected(std::string(digest_failed_text));
        }
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest;
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1) {
        return std::unexpected(std::string(digest_failed_text));
    }
    return lowercase_hex(std::span(digest.data(), length));
}

std::expected<std::string, std::string> sha256_of_file(const std::string& path) {
    auto file = platform::ReadOnlyFile::open(path);
    if (!file) return std::unexpected(std::string(could_not_open_file_text));
    // The file closes when `file` goes, on every road out.
    return sha256_of_stream([&](std::span<std::byte> buffer) { return file->read_some(buffer); });
}

std::expected<std::string, std::string> calculate_sha256(const std::string& file_path,
                                                         AppHandle& app) {
    auto folder = game_folder_path(app);
    if (!folder) return std::unexpected(folder.error());
    // The path comes from the shard's file map: a root, a drive or a climb out of the game folder
    // would hash a file elsewhere on the disk. An empty path names the folder itself.
    if (file_path.empty() || !is_safe_relative_name(file_path)) {
        return std::unexpected(std::string(could_not_open_file_text));
    }
    return sha256_of_file(platform::join_path(*folder, file_path));
}

}  // namespace morvane
