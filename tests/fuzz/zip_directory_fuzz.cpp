// The archive's own reader, on any bytes: the end record, the central directory, the names and the
// overlap of entries, and the view the container library gets.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "files/zip_directory.hpp"
#include "text/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace morvane;
    ArchiveBytes archive = ArchiveBytes::of(std::string_view(reinterpret_cast<const char*>(data), size));
    const auto end = find_directory_end(archive);
    if (!end) return 0;
    if (end->plausible) {
        // The view keeps every offset: as long as the archive, the bytes up to the record the same.
        const ContainerView view(archive, *end);
        std::uint64_t length = 0;
        for (auto part : view.fragments()) length += part.size();
        if (length != archive.size()) __builtin_trap();
    }
    auto records = read_central_directory(archive, *end);
    if (!records) return 0;
    for (const CentralRecord& record : *records) {
        const std::string name = decoded_entry_name(record);
        if (to_valid_utf8(name) != name) __builtin_trap();
        (void)has_local_header(archive, record.local_header_offset);
    }
    (void)entries_overlap(archive, *records);
    (void)unmark_false_utf8_names(archive, *end);
    return 0;
}
