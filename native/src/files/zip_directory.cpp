/*
 * Reads the ZIP structure of an archive held in memory and prepares it for libzip.
 * find_directory_end picks one end record among every signature in the archive's tail, together
 * with its ZIP64 locator and record. read_central_directory walks the records that end names and
 * takes ZIP64 sizes and Unicode Path names from their extra fields. ContainerView shows the bytes
 * up to the chosen record, with zeros after it. The other functions judge or adjust entries from
 * those records, and unmark_false_utf8_names writes into the archive in place. Every field is
 * little-endian and is read through Fields from bounds-checked copies.
 */
#include "files/zip_directory.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "text/cp437.hpp"
#include "text/utf8.hpp"

namespace morvane {

namespace {

constexpr std::uint32_t eocd_signature = 0x06054b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
constexpr std::uint32_t zip64_eocd_signature = 0x06064b50;
constexpr std::uint32_t central_signature = 0x02014b50;
constexpr std::uint32_t local_signature = 0x04034b50;
// Fixed lengths of the end record, the ZIP64 locator and record, and a central record before its
// name, extra field and comment.
constexpr std::size_t eocd_size = 22;
constexpr std::size_t zip64_locator_size = 20;
constexpr std::size_t zip64_eocd_size = 56;
constexpr std::size_t central_fixed_size = 46;
constexpr std::size_t max_comment = 0xFFFF;
// How far before the last possible end record libzip looks for one: the longest comment and a
// ZIP64 locator.
constexpr std::size_t search_reach = max_comment + zip64_locator_size;
constexpr std::uint16_t zip64_extra_id = 0x0001;
constexpr std::uint16_t unicode_path_extra_id = 0x7075;

// Little-endian fields of a record read into memory.
class Fields {
public:
    explicit Fields(std::span<const std::byte> bytes) : bytes_(bytes) {}
    // Least significant byte first: bytes 0x34 0x12 give 0x1234. No bound is checked, so the
    // caller must keep at + width within the span.
    std::uint64_t get(std::size_t at, std::size_t width) const {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < width; ++i)
            value |= static_cast<std::uint64_t>(bytes_[at + i]) << (8 * i);
        return value;
    }
    std::uint16_t u16(std::size_t at) const { return static_cast<std::uint16_t>(get(at, 2)); }
    std::uint32_t u32(std::size_t at) const { return static_cast<std::uint32_t>(get(at, 4)); }
    std::uint64_t u64(std::size_t at) const { return get(at, 8); }

private:
    std::span<const std::byte> bytes_;
};

std::optional<std::vector<std::byte>> read(const ArchiveBytes& archive, std::uint64_t offset,
                                           std::size_t length) {
    std::vector<std::byte> bytes(length);
    if (!archive.read_at(offset, bytes)) return std::nullopt;
    return bytes;
}

// The Unicode Path field: version 1, then the CRC-32 of the header's raw name, then the name. It
// counts only when the CRC matches the raw name; a short field or another version is ignored.
std::optional<std::string> unicode_path_of(std::span<const std::byte> data, const std::string& raw_name) {
    if (data.size() < 5 || static_cast<std::uint8_t>(data[0]) != 1) return std::nullopt;
    const std::uint32_t stored_crc = Fields(data).u32(1);
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(raw_name.data()), static_cast<uInt>(raw_name.size())));
    if (crc != stored_crc) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(data.data()) + 5, data.size() - 5);
}

// Reads the extra fields of one central record for the ZIP64 sizes and offset and the Unicode
// Path. The 32-bit values are in the record already; those that are all ones stand in the ZIP64
// field, in the order uncompressed size, compressed size, local header offset.
void read_extra_fields(std::span<const std::byte> extra, CentralRecord& record) {
    std::size_t at = 0;
    // Each field is a two-byte id and a two-byte length. A field that claims more than is left
    // ends the walk, and what was read so far is kept.
    while (at + 4 <= extra.size()) {
        const Fields head(extra.subspan(at, 4));
        const std::uint16_t id = head.u16(0);
        const std::size_t length = head.u16(2);
        if (at + 4 + length > extra.size()) break;
        const auto data = extra.subspan(at + 4, length);
        if (id == zip64_extra_id) {
            // field advances only past values that stood at all ones: when only the compressed
            // size is all ones, it is the field's first 8 bytes.
            std::size_t field = 0;
            for (std::uint64_t* value :
                 {&record.uncompressed_size, &record.compressed_size, &record.local_header_offset}) {
                if (*value != 0xFFFFFFFF) continue;
                // A field too short for the next value leaves that value, and those after it, at
                // all ones.
                if (field + 8 > data.size()) break;
                *value = Fields(data).u64(field);
                field += 8;
            }
        } else if (id == unicode_path_extra_id) {
            record.unicode_path = unicode_path_of(data, record.raw_name);
        }
        at += 4 + length;
    }
}

// What the end record at `offset` says, with its ZIP64 companions; nothing when it does not fit
// in the archive or names a ZIP64 record that is not there.
std::optional<DirectoryEnd> end_record_at(const ArchiveBytes& archive, std::uint64_t offset) {
    // The end record holds the entry count at 10, the directory's size at 12, its offset at 16 and
    // the comment length at 20.
    auto eocd_bytes = read(archive, offset, eocd_size);
    if (!eocd_bytes) return std::nullopt;
    const Fields eocd(*eocd_bytes);
    DirectoryEnd end;
    end.record_offset = offset;
    end.comment_length = eocd.u16(20);
    end.entries = eocd.u16(10);
    end.directory_size = eocd.u32(12);
    end.directory_offset = eocd.u32(16);
    // A ZIP64 locator sits right before the end record. When one is there, its offset 8 points at
    // the ZIP64 record, whose 64-bit counts replace the 16- and 32-bit ones; a missing record
    // rejects the candidate.
    if (offset >= zip64_locator_size) {
        auto locator_bytes = read(archive, offset - zip64_locator_size, zip64_locator_size);
        if (locator_bytes && Fields(*locator_bytes).u32(0) == zip64_locator_signature) {
            const Fields locator(*locator_bytes);
            auto zip64_bytes = read(archive, locator.u64(8), zip64_eocd_size);
            if (!zip64_bytes || Fields(*zip64_bytes).u32(0) != zip64_eocd_signature) return std::nullopt;
            const Fields zip64(*zip64_bytes);
            end.zip64 = true;
            // The disk holding the ZIP64 record, the number of disks, this disk, the directory's disk.
            end.spans_disks = locator.u32(4) != 0 || locator.u32(16) > 1 || zip64.u32(16) != 0 || zip64.u32(20) != 0;
            end.entries = zip64.u64(32);
            end.directory_size = zip64.u64(40);
            end.directory_offset = zip64.u64(48);
        }
    }
    // The directory must end at or before the record, and the subtraction keeps the test from
    // overflowing. A record at 1000 with a 100-byte directory at 900 passes.
    const bool before_record = end.directory_offset <= offset && end.directory_size <= offset - end.directory_offset;
    std::array<std::byte, 4> signature{};
    // An empty directory needs no signature; otherwise its first four bytes must start a central
    // record.
    end.plausible = before_record && (end.entries == 0 || (archive.read_at(end.directory_offset, signature) &&
                                                           Fields(signature).u32(0) == central_signature));
    return end;
}

}  // namespace

std::optional<DirectoryEnd> find_directory_end(const ArchiveBytes& archive) {
    if (archive.size() < eocd_size) return std::nullopt;
    const std::uint64_t last = archive.size() - eocd_size;
    // The search window starts search_reach before the last possible record, or at 0: a 100-byte
    // archive gives last 78 and first 0.
    const std::uint64_t first = last > search_reach ? last - search_reach : 0;
    auto tail = read(archive, first, static_cast<std::size_t>(archive.size() - first));
    if (!tail) return std::nullopt;
    std::vector<DirectoryEnd> candidates;  // from the end backwards
    // Counts down from last to first inclusive, and the post-decrement test stops without wrapping
    // when first is 0. The candidates are thus ordered highest offset first.
    for (std::uint64_t offset = last + 1; offset-- > first;) {
        const Fields here(std::span<const std::byte>(*tail).subspan(static_cast<std::size_t>(offset - first)));
        if (here.u32(0) != eocd_signature) continue;
        auto end = end_record_at(archive, offset);
        // A signature whose record cannot be read still enters the list, with only its offset
        // filled in.
        candidates.push_back(end ? *end : DirectoryEnd{.record_offset = offset});
    }
    if (candidates.empty()) return std::nullopt;

    // The record whose comment ends with the archive, the first such; else the last record that
    // names a directory; else the last record at all, which libzip is left to judge.
    const auto is_plausible = [](const DirectoryEnd& end) { return end.plausible; };
    const auto reaches_end = [&](const DirectoryEnd& end) {
        return end.plausible && end.record_offset + eocd_size + end.comment_length == archive.size();
    };
    // Reverse iteration over the highest-first list finds the lowest record whose comment ends
    // with the archive.
    auto chosen = std::find_if(candidates.rbegin(), candidates.rend(), reaches_end);
    // Falls back to the highest record, and below to the highest plausible one if there is any.
    DirectoryEnd end = chosen != candidates.rend() ? *chosen : candidates.front();
    if (chosen == candidates.rend()) {
        if (auto last_plausible = std::find_if(candidates.begin(), candidates.end(), is_plausible);
            last_plausible != candidates.end())
            end = *last_plausible;
    }
    // What stands after the chosen record is hidden from libzip; before it, within libzip's reach,
    // another record naming a directory would be read whole as well.
    for (const DirectoryEnd& other : candidates)
        if (other.record_offset < end.record_offset && other.plausible && other.entries > 0)
            end.other_ends_before = true;
    return end;
}

std::optional<std::vector<CentralRecord>> read_central_directory(const ArchiveBytes& archive,
                                                                 const DirectoryEnd& end) {
    std::vector<CentralRecord> records;
    std::uint64_t at = end.directory_offset;
    // Any unreadable or unsigned record fails the whole directory, not just that entry.
    for (std::uint64_t i = 0; i < end.entries; ++i) {
        auto fixed = read(archive, at, central_fixed_size);
        if (!fixed) return std::nullopt;
        const Fields f(*fixed);
        if (f.u32(0) != central_signature) return std::nullopt;
        // Name, extra and comment lengths sit at 28, 30 and 32; the flags at 8, the sizes at 20
        // and 24, and the local header offset at 42.
        const std::size_t name_length = f.u16(28), extra_length = f.u16(30), comment_length = f.u16(32);
        auto variable = read(archive, at + central_fixed_size, name_length + extra_length + comment_length);
        if (!variable) return std::nullopt;
        CentralRecord record;
        record.offset = at;
        record.flags = f.u16(8);
        record.compressed_size = f.u32(20);
        record.uncompressed_size = f.u32(24);
        record.local_header_offset = f.u32(42);
        record.raw_name.assign(reinterpret_cast<const char*>(variable->data()), name_length);
        record.raw_comment.assign(reinterpret_cast<const char*>(variable->data()) + name_length + extra_length,
                                  comment_length);
        // This runs last: the ZIP64 values replace only fields already read as all ones, and the
        // Unicode Path check needs raw_name.
        read_extra_fields(std::span<const std::byte>(*variable).subspan(name_length, extra_length), record);
        records.push_back(std::move(record));
        at += central_fixed_size + name_length + extra_length + comment_length;
    }
    return records;
}

namespace {

// What follows a record found within the search's reach is never longer than the reach.
constexpr std::array<std::byte, search_reach> zeros{};

}  // namespace

// Keeps the bytes up to the end of the fixed end record and puts zeros for everything after it,
// comment included, so the length is unchanged. A 1000-byte archive with its record at 900 keeps
// 922 bytes and adds 78 zeros. The fragments point into the archive, which must outlive the view.
ContainerView::ContainerView(const ArchiveBytes& archive, const DirectoryEnd& end) {
    std::uint64_t kept = end.record_offset + eocd_size;
    for (auto part : archive.fragments()) {
        if (kept == 0) break;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kept, part.size()));
        fragments_.push_back(part.first(n));
        kept -= n;
    }
    // trailing is at most search_reach because the chosen record lies within the search window, so
    // zeros is always long enough.
    if (const std::uint64_t trailing = archive.size() - end.record_offset - eocd_size; trailing > 0)
        fragments_.emplace_back(zeros.data(), static_cast<std::size_t>(trailing));
}

bool entries_overlap(const ArchiveBytes& archive, const std::vector<CentralRecord>& records) {
    constexpr std::size_t local_fixed_size = 30;
    struct Span {
        std::uint64_t begin, end;
    };
    std::vector<Span> spans;
    spans.reserve(records.size());
    for (const CentralRecord& record : records) {
        // The local header's own name and extra lengths; the central name's where it is unreadable.
        std::uint64_t header = local_fixed_size + record.raw_name.size();
        std::array<std::byte, local_fixed_size> local{};
        if (archive.read_at(record.local_header_offset, local) && Fields(local).u32(0) == local_signature)
            header = local_fixed_size + Fields(local).u16(26) + Fields(local).u16(28);
        const std::uint64_t begin = record.local_header_offset;
        const std::uint64_t length = header + record.compressed_size;
        // An overflowing sum saturates, so such an entry reaches the end of the archive and
        // overlaps anything after it.
        const std::uint64_t end = length < record.compressed_size || begin + length < begin
                                      ? std::numeric_limits<std::uint64_t>::max()
                                      : begin + length;
        spans.push_back({begin, end});
    }
    // After sorting by start, checking neighbours is enough: if a span starts inside an earlier
    // one, the next in order does too. Spans that only touch do not count as overlapping.
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
    for (std::size_t i = 1; i < spans.size(); ++i)
        if (spans[i].begin < spans[i - 1].end) return true;
    return false;
}

// The UTF-8 flag wins, then a matching Unicode Path; otherwise the name is read as code page 437.
std::string decoded_entry_name(const CentralRecord& record) {
    if (record.flags & utf8_name_flag) return to_valid_utf8(record.raw_name);
    if (record.unicode_path) return to_valid_utf8(*record.unicode_path);
    return cp437_to_utf8(record.raw_name);
}

namespace {

// What libzip takes for UTF-8: well-formed, and no control characters but tab, line feed and
// carriage return.
bool libzip_takes_as_utf8(const std::string& text) {
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') return false;
    }
    return is_valid_utf8(text);
}

}  // namespace

// Clears the UTF-8 flag on each central record whose name or comment libzip would not take as
// UTF-8, and returns the indices of those records. Only the central record's little-endian flags
// at offset 8 change, and an index is listed only when the write succeeds. An unreadable directory
// changes nothing.
std::vector<std::size_t> unmark_false_utf8_names(ArchiveBytes& archive, const DirectoryEnd& end) {
    std::vector<std::size_t> changed;
    auto records = read_central_directory(archive, end);
    if (!records) return changed;
    for (std::size_t i = 0; i < records->size(); ++i) {
        const CentralRecord& record = (*records)[i];
        if (!(record.flags & utf8_name_flag)) continue;
        if (libzip_takes_as_utf8(record.raw_name) && libzip_takes_as_utf8(record.raw_comment)) continue;
        const auto flags = static_cast<std::uint16_t>(record.flags & ~utf8_name_flag);
        const std::array<std::byte, 2> bytes{std::byte(flags & 0xFF), std::byte(flags >> 8)};
        if (archive.write_at(record.offset + 8, bytes)) changed.push_back(i);
    }
    return changed;
}

bool has_local_header(const ArchiveBytes& archive, std::uint64_t offset) {
    std::array<std::byte, 4> signature{};
    return archive.read_at(offset, signature) && Fields(signature).u32(0) == local_signature;
}

}  // namespace morvane
