/*
 * Holds an archive's bytes in a chain of fixed-size blocks filled in order, so growing never moves
 * bytes already stored. fragments returns the filled part of each block for reading in place.
 * read_at and write_at copy to or from any range inside the current size, crossing block
 * boundaries.
 */
#include "files/archive_bytes.hpp"

#include <algorithm>
#include <cstring>

namespace morvane {

ArchiveBytes ArchiveBytes::of(std::string_view bytes) {
    ArchiveBytes archive;
    archive.append(std::span<const char>(bytes.data(), bytes.size()));
    return archive;
}

void ArchiveBytes::append(std::span<const char> bytes) {
    while (!bytes.empty()) {
        // A new block is added only when the last one is full, so every block but the last is
        // full; read_at and write_at depend on this. The new block's bytes are left uninitialized,
        // and used counts the valid ones.
        if (blocks_.empty() || blocks_.back().used == block_size)
            blocks_.push_back({std::make_unique_for_overwrite<std::byte[]>(block_size), 0});
        Block& block = blocks_.back();
        const std::size_t n = std::min(bytes.size(), block_size - block.used);
        std::memcpy(block.data.get() + block.used, bytes.data(), n);
        block.used += n;
        size_ += n;
        bytes = bytes.subspan(n);
    }
}

std::vector<std::span<const std::byte>> ArchiveBytes::fragments() const {
    std::vector<std::span<const std::byte>> parts;
    parts.reserve(blocks_.size());
    for (const Block& block : blocks_) parts.emplace_back(block.data.get(), block.used);
    return parts;
}

bool ArchiveBytes::read_at(std::uint64_t offset, std::span<std::byte> out) const {
    // The check is written so that offset plus size cannot overflow. A range ending exactly at
    // size_ passes, and an empty out at offset size_ succeeds without touching any block.
    if (offset > size_ || out.size() > size_ - offset) return false;
    // Every block but the last is full, so the block of an offset follows from its size.
    std::size_t block = static_cast<std::size_t>(offset / block_size);
    std::size_t at = static_cast<std::size_t>(offset % block_size);
    while (!out.empty()) {
        // Only the first step starts inside a block; every later step begins at the start of the
        // next block, which is full unless it is the last.
        const std::size_t n = std::min(out.size(), blocks_[block].used - at);
        std::memcpy(out.data(), blocks_[block].data.get() + at, n);
        out = out.subspan(n);
        ++block;
        at = 0;
    }
    return true;
}

bool ArchiveBytes::write_at(std::uint64_t offset, std::span<const std::byte> bytes) {
    // write_at only overwrites bytes already stored; it never extends the archive.
    if (offset > size_ || bytes.size() > size_ - offset) return false;
    std::size_t block = static_cast<std::size_t>(offset / block_size);
    std::size_t at = static_cast<std::size_t>(offset % block_size);
    while (!bytes.empty()) {
        const std::size_t n = std::min(bytes.size(), blocks_[block].used - at);
        std::memcpy(blocks_[block].data.get() + at, bytes.data(), n);
        bytes = bytes.subspan(n);
        ++block;
        at = 0;
    }
    return true;
}

}  // namespace morvane
