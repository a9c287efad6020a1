#pragma once
// Unpacking of a downloaded ZIP archive, held in memory, into the game folder.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app_handle.hpp"

namespace morvane {

// An archive as it arrived: its bytes in arrival order, in blocks that are filled one after the
// other and never moved, so holding it costs about its own size and no copy as it grows.
class ArchiveBytes {
public:
    static constexpr std::size_t block_size = std::size_t{1} << 20;

    ArchiveBytes() = default;
    ArchiveBytes(ArchiveBytes&&) noexcept = default;
    ArchiveBytes& operator=(ArchiveBytes&&) noexcept = default;

    static ArchiveBytes of(std::string_view bytes);

    void append(std::span<const char> bytes);
    std::uint64_t size() const { return size_; }

    // The filled part of every block, in order.
    std::vector<std::span<const std::byte>> fragments() const;

    // Copies `out.size()` bytes from `offset`; false when they are not all there.
    bool read_at(std::uint64_t offset, std::span<std::byte> out) const;
    // Overwrites bytes in place; false (and nothing changed) when they are not all there.
    bool write_at(std::uint64_t offset, std::span<const std::byte> bytes);

private:
    struct Block {
        std::unique_ptr<std::byte[]> data;
        std::size_t used = 0;
    };
    std::vector<Block> blocks_;
    std::uint64_t size_ = 0;
};

inline constexpr std::string_view invalid_zip_text = "invalid Zip archive: {}";
inline constexpr std::string_view unsupported_zip_text = "unsupported Zip archive: {}";
inline constexpr std::string_view no_central_directory_end_detail = "Could not find central directory end";
inline constexpr std::string_view multi_disk_detail = "Support for multi-disk files is not implemented";
inline constexpr std::string_view password_required_detail = "Password required to decrypt file";
inline constexpr std::string_view method_not_supported_detail = "Compression method not supported";
inline constexpr std::string_view invalid_local_header_detail = "Invalid local file header";
inline constexpr std::string_view invalid_checksum_text = "Invalid checksum";
inline constexpr std::string_view create_dirs_failed_text = "Failed to create directories: {}";

// Entry data goes from the archive to the file through a buffer of this size.
inline constexpr std::size_t unpack_buffer_size = 8192;

// The error's number is the system's own, as platform::create_folders gives it.
std::string create_dir_error_text(const std::error_code& error);

// Tells the page that copying begins, removes the part files that launchers no longer running left
// in the game folder, then writes every entry of the archive below `game_folder` in
// central-directory order, with a percentage before each entry. Entries whose names would leave
// the folder are skipped without a word. The first failure ends the unpacking; the files written
// before stay, and the failing entry leaves its target as it was. An archive whose entries share
// their bytes is refused before anything is written, and no entry gets more bytes than it declares.
Outcome extract_archive(AppHandle& app, const Window& window, const std::string& game_folder,
                        ArchiveBytes archive);

}  // namespace morvane
