#pragma once
// Archives built byte by byte for tests, so that every field can be what a test needs: names with
// any bytes, flags, methods, wrong checksums, ZIP64 records, split-archive markers.
#include <bzlib.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::testing {

inline constexpr std::uint16_t made_on_unix = (3 << 8) | 30;
inline constexpr std::uint16_t made_on_fat = (0 << 8) | 20;

struct RawEntry {
    std::string name;         // stored as given
    std::string data;         // the stored bytes: compressed already unless the method is 0
    std::uint32_t crc = 0;
    std::uint64_t size = 0;   // uncompressed
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    std::uint16_t made_by = made_on_unix;
    std::uint32_t external = 0100644u << 16;
    std::string central_extra;  // extra fields of the central record
    std::string comment{};      // of the central record
    bool zip64 = false;       // sizes and offset in a ZIP64 extra field
    // Where the central record says the local header lies, when not where it was written.
    std::optional<std::uint64_t> central_local_offset{};
};

struct RawArchiveOptions {
    std::uint16_t disk = 0;         // the end record's disk numbers: not 0 marks a split archive
    bool zip64_end = false;         // ZIP64 end record and locator before the end record
    std::uint32_t zip64_disk = 0;         // the disk numbers of the ZIP64 end record and locator
    std::uint32_t zip64_total_disks = 1;  // the locator's number of disks
    bool break_local_signature = false;
    std::string comment{};          // the archive's comment, after the end record
};

inline std::uint32_t crc_of(std::string_view content) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
}

inline RawEntry stored_entry(std::string name, std::string content) {
    RawEntry entry;
    entry.name = std::move(name);
    entry.crc = crc_of(content);
    entry.size = content.size();
    entry.data = std::move(content);
    return entry;
}

inline RawEntry deflated_entry(std::string name, const std::string& content) {
    RawEntry entry = stored_entry(std::move(name), content);
    z_stream stream{};
    deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, content.size()) + 16, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    stream.avail_in = static_cast<uInt>(content.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(stream.total_out);
    deflateEnd(&stream);
    entry.data = std::move(out);
    entry.method = 8;
    return entry;
}

inline RawEntry zstd_entry(std::string name, const std::string& content) {
    RawEntry entry = stored_entry(std::move(name), content);
    std::string out(ZSTD_compressBound(content.size()), '\0');
    const std::size_t n = ZSTD_compress(out.data(), out.size(), content.data(), content.size(), 3);
    if (ZSTD_isError(n)) throw std::runtime_error("zstd");
    out.resize(n);
    entry.data = std::move(out);
    entry.method = 93;
    return entry;
}

inline RawEntry bzip2_entry(std::string name, const std::string& content) {
    RawEntry entry = stored_entry(std::move(name), content);
    std::string out(content.size() + content.size() / 100 + 600, '\0');
    unsigned int length = static_cast<unsigned int>(out.size());
    if (BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(content.data()),
                                 static_cast<unsigned int>(content.size()), 9, 0, 0) != BZ_OK)
        throw std::runtime_error("bzip2");
    out.resize(length);
    entry.data = std::move(out);
    entry.method = 12;
    return entry;
}

// The Info-ZIP Unicode Path extra field: version 1, the CRC-32 of the stored name, the UTF-8 name.
inline std::string unicode_path_field(std::string_view stored_name, std::string_view utf8_name) {
    std::string field;
    const auto put = [&field](std::uint64_t value, int width) {
        for (int i = 0; i < width; ++i) field += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    put(0x7075, 2);
    put(5 + utf8_name.size(), 2);
    put(1, 1);
    put(crc_of(stored_name), 4);
    field += utf8_name;
    return field;
}

inline std::string raw_zip(const std::vector<RawEntry>& entries, RawArchiveOptions options = {}) {
    std::string out;
    const auto put = [](std::string& to, std::uint64_t value, int width) {
        for (int i = 0; i < width; ++i) to += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    std::string central;
    for (const RawEntry& e : entries) {
        const std::uint64_t offset = out.size();
        std::string zip64_extra;
        if (e.zip64) {
            put(zip64_extra, 0x0001, 2);
            put(zip64_extra, 24, 2);
            put(zip64_extra, e.size, 8);
            put(zip64_extra, e.data.size(), 8);
            put(zip64_extra, offset, 8);
        }
        const std::uint32_t small_size = e.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(e.size);
        const std::uint32_t small_csize = e.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(e.data.size());
        // Local header; its ZIP64 field holds the two sizes only.
        put(out, options.break_local_signature ? 0x04034b51 : 0x04034b50, 4);
        put(out, e.zip64 ? 45 : 20, 2);
        put(out, e.flags, 2);
        put(out, e.method, 2);
        put(out, 0, 4);  // time, date
        put(out, e.crc, 4);
        put(out, small_csize, 4);
        put(out, small_size, 4);
        put(out, e.name.size(), 2);
        put(out, e.zip64 ? 20 : 0, 2);
        out += e.name;
        if (e.zip64) {
            put(out, 0x0001, 2);
            put(out, 16, 2);
            put(out, e.size, 8);
            put(out, e.data.size(), 8);
        }
        out += e.data;

        put(central, 0x02014b50, 4);
        put(central, e.made_by, 2);
        put(central, e.zip64 ? 45 : 20, 2);
        put(central, e.flags, 2);
        put(central, e.method, 2);
        put(central, 0, 4);
        put(central, e.crc, 4);
        put(central, small_csize, 4);
        put(central, small_size, 4);
        put(central, e.name.size(), 2);
        put(central, zip64_extra.size() + e.central_extra.size(), 2);
        put(central, e.comment.size(), 2);
        put(central, 0, 2);  // disk
        put(central, 0, 2);  // internal attributes
        put(central, e.external, 4);
        put(central, e.zip64 ? 0xFFFFFFFF : e.central_local_offset.value_or(offset), 4);
        central += e.name;
        central += zip64_extra;
        central += e.central_extra;
        central += e.comment;
    }
    const std::uint64_t central_offset = out.size();
    out += central;
    if (options.zip64_end) {
        const std::uint64_t end64_offset = out.size();
        put(out, 0x06064b50, 4);
        put(out, 44, 8);
        put(out, 45, 2);
        put(out, 45, 2);
        put(out, options.zip64_disk, 4);
        put(out, options.zip64_disk, 4);
        put(out, entries.size(), 8);
        put(out, entries.size(), 8);
        put(out, central.size(), 8);
        put(out, central_offset, 8);
        put(out, 0x07064b50, 4);
        put(out, options.zip64_disk, 4);
        put(out, end64_offset, 8);
        put(out, options.zip64_total_disks, 4);
    }
    put(out, 0x06054b50, 4);
    put(out, options.disk, 2);
    put(out, options.disk, 2);
    put(out, options.zip64_end ? 0xFFFF : entries.size(), 2);
    put(out, options.zip64_end ? 0xFFFF : entries.size(), 2);
    put(out, options.zip64_end ? 0xFFFFFFFF : central.size(), 4);
    put(out, options.zip64_end ? 0xFFFFFFFF : central_offset, 4);
    put(out, options.comment.size(), 2);
    out += options.comment;
    return out;
}

// An end-of-central-directory record naming a directory of `entries` records, `size` bytes at
// `offset`, with no comment of its own.
inline std::string end_record(std::uint64_t entries, std::uint64_t size, std::uint64_t offset) {
    std::string out;
    const auto put = [&out](std::uint64_t value, int width) {
        for (int i = 0; i < width; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    put(0x06054b50, 4);
    put(0, 2);
    put(0, 2);
    put(entries, 2);
    put(entries, 2);
    put(size, 4);
    put(offset, 4);
    put(0, 2);
    return out;
}

// `count` empty stored entries "e00000", "e00001", ... and an archive comment of `comment` bytes:
// `false_end_records` end records that each name the whole central directory again (libzip
// 1.7.3 reads the directory anew for each one it meets: minutes for 20 000 entries and 2 970
// records), the rest blanks. Without such records it is an ordinary archive of the same size.
inline std::string archive_with_end_records_in_comment(int count, int false_end_records, std::size_t comment) {
    std::vector<RawEntry> entries;
    for (int i = 0; i < count; ++i) {
        std::string name = std::to_string(i);
        entries.push_back(stored_entry("e" + std::string(5 - std::min<std::size_t>(5, name.size()), '0') + name, ""));
    }
    const std::string plain = raw_zip(entries);
    const auto field = [&plain](std::size_t from_end, int width) {
        std::uint64_t value = 0;
        for (int i = 0; i < width; ++i)
            value |= static_cast<std::uint64_t>(static_cast<unsigned char>(plain[plain.size() - from_end + i])) << (8 * i);
        return value;
    };
    const std::string record = end_record(static_cast<std::uint64_t>(count), field(10, 4), field(6, 4));
    std::string text;
    for (int i = 0; i < false_end_records; ++i) text += record;
    if (text.size() < comment) text.append(comment - text.size(), ' ');
    return raw_zip(entries, {.comment = text});
}

}  // namespace morvane::testing
