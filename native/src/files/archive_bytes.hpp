#pragma once
// A downloaded archive held in memory, as the download fills it and the unpacking reads it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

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

}  // namespace morvane
