#include "files/zip_directory.hpp"

#include <zlib.h>

#include <array>
#include <cstring>

#include "text/cp437.hpp"
#include "text/utf8.hpp"

namespace morvane {

namespace {

constexpr std::uint32_t eocd_signature = 0x06054b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
constexpr std::uint32_t zip64_eocd_signature = 0x06064b50;
constexpr std::uint32_t central_signature = 0x02014b50;
constexpr std::uint32_t local_signature = 0x04034b50;
constexpr std::size_t eocd_size = 22;
constexpr std::size_t zip64_locator_size = 20;
constexpr std::size_t zip64_eocd_size = 56;
constexpr std::size_t central_fixed_size = 46;
constexpr std::size_t max_comment = 0xFFFF;
constexpr std::uint16_t zip64_extra_id = 0x0001;
constexpr std::uint16_t unicode_path_extra_id = 0x7075;

// Little-endian fields of a record read into memory.
class Fields {
public:
    explicit Fields(std::span<const std::byte> bytes) : bytes_(bytes) {}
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

struct DirectoryPlace {
    std::uint64_t entries;
    std::uint64_t offset;
};

// Where the central directory lies, by the end record at `eocd_offset` and its ZIP64 companions.
std::optional<DirectoryPlace> directory_place(const ArchiveBytes& archive, std::uint64_t eocd_offset) {
    auto eocd_bytes = read(archive, eocd_offset, eocd_size);
    if (!eocd_bytes) return std::nullopt;
    const Fields eocd(*eocd_bytes);
    DirectoryPlace place{eocd.u16(10), eocd.u32(16)};
    if (eocd_offset < zip64_locator_size) return place;
    auto locator_bytes = read(archive, eocd_offset - zip64_locator_size, zip64_locator_size);
    if (!locator_bytes || Fields(*locator_bytes).u32(0) != zip64_locator_signature) return place;
    auto zip64_bytes = read(archive, Fields(*locator_bytes).u64(8), zip64_eocd_size);
    if (!zip64_bytes || Fields(*zip64_bytes).u32(0) != zip64_eocd_signature) return std::nullopt;
    const Fields zip64(*zip64_bytes);
    return DirectoryPlace{zip64.u64(32), zip64.u64(48)};
}

std::optional<std::string> unicode_path_of(std::span<const std::byte> data, const std::string& raw_name) {
    if (data.size() < 5 || static_cast<std::uint8_t>(data[0]) != 1) return std::nullopt;
    const std::uint32_t stored_crc = Fields(data).u32(1);
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(raw_name.data()), static_cast<uInt>(raw_name.size())));
    if (crc != stored_crc) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(data.data()) + 5, data.size() - 5);
}

// Reads the extra fields of one central record for the ZIP64 offset and the Unicode Path.
void read_extra_fields(std::span<const std::byte> extra, CentralRecord& record, bool sizes_in_zip64[2]) {
    std::size_t at = 0;
    while (at + 4 <= extra.size()) {
        const Fields head(extra.subspan(at, 4));
        const std::uint16_t id = head.u16(0);
        const std::size_t length = head.u16(2);
        if (at + 4 + length > extra.size()) break;
        const auto data = extra.subspan(at + 4, length);
        if (id == zip64_extra_id) {
            // Present only for the fields whose 32-bit value is all ones, in this order.
            std::size_t field = 0;
            for (int i = 0; i < 2; ++i)
                if (sizes_in_zip64[i]) field += 8;
            if (record.local_header_offset == 0xFFFFFFFF && field + 8 <= data.size())
                record.local_header_offset = Fields(data).u64(field);
        } else if (id == unicode_path_extra_id) {
            record.unicode_path = unicode_path_of(data, record.raw_name);
        }
        at += 4 + length;
    }
}

std::optional<std::vector<CentralRecord>> read_directory(const ArchiveBytes& archive, DirectoryPlace place) {
    std::vector<CentralRecord> records;
    std::uint64_t at = place.offset;
    for (std::uint64_t i = 0; i < place.entries; ++i) {
        auto fixed = read(archive, at, central_fixed_size);
        if (!fixed) return std::nullopt;
        const Fields f(*fixed);
        if (f.u32(0) != central_signature) return std::nullopt;
        const std::size_t name_length = f.u16(28), extra_length = f.u16(30), comment_length = f.u16(32);
        auto variable = read(archive, at + central_fixed_size, name_length + extra_length + comment_length);
        if (!variable) return std::nullopt;
        CentralRecord record;
        record.offset = at;
        record.flags = f.u16(8);
        record.local_header_offset = f.u32(42);
        record.raw_name.assign(reinterpret_cast<const char*>(variable->data()), name_length);
        bool sizes_in_zip64[2] = {f.u32(24) == 0xFFFFFFFF, f.u32(20) == 0xFFFFFFFF};
        record.raw_comment.assign(reinterpret_cast<const char*>(variable->data()) + name_length + extra_length,
                                  comment_length);
        read_extra_fields(std::span<const std::byte>(*variable).subspan(name_length, extra_length), record,
                          sizes_in_zip64);
        records.push_back(std::move(record));
        at += central_fixed_size + name_length + extra_length + comment_length;
    }
    return records;
}

}  // namespace

std::optional<std::vector<CentralRecord>> read_central_directory(
    const ArchiveBytes& archive, const std::function<bool(const std::vector<CentralRecord>&)>& accept) {
    if (archive.size() < eocd_size) return std::nullopt;
    const std::uint64_t last = archive.size() - eocd_size;
    const std::uint64_t first = last > max_comment ? last - max_comment : 0;
    auto tail = read(archive, first, static_cast<std::size_t>(archive.size() - first));
    if (!tail) return std::nullopt;
    for (std::uint64_t offset = last + 1; offset-- > first;) {
        const Fields here(std::span<const std::byte>(*tail).subspan(static_cast<std::size_t>(offset - first)));
        if (here.u32(0) != eocd_signature) continue;
        auto place = directory_place(archive, offset);
        if (!place) continue;
        auto records = read_directory(archive, *place);
        if (records && accept(*records)) return records;
    }
    return std::nullopt;
}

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
    return to_valid_utf8(text) == text;
}

}  // namespace

std::vector<std::size_t> unmark_false_utf8_names(ArchiveBytes& archive) {
    std::vector<std::size_t> changed;
    auto records = read_central_directory(archive, [](const std::vector<CentralRecord>&) { return true; });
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
