#pragma once
// What libzip keeps to itself about archive entries: the name bytes exactly as stored and the
// general-purpose flags, read from the central directory.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "files/archive.hpp"

namespace morvane {

struct CentralRecord {
    std::uint64_t offset = 0;  // where the record begins in the archive
    std::string raw_name;      // as stored: any bytes, NUL included
    std::string raw_comment;
    std::uint16_t flags = 0;
    std::uint64_t local_header_offset = 0;
    // The Info-ZIP Unicode Path field's name, when the field is present and its checksum matches
    // the stored name; stale fields (the name was changed by a tool that does not know them) are
    // ignored, as the application note says.
    std::optional<std::string> unicode_path;
};

inline constexpr std::uint16_t utf8_name_flag = 1u << 11;

// The central directory named by an end-of-central-directory record (ZIP64 understood). Records
// are tried from the end of the archive backwards; the first whose directory reads whole and that
// `accept` takes is the answer. Nothing when none does.
std::optional<std::vector<CentralRecord>> read_central_directory(
    const ArchiveBytes& archive, const std::function<bool(const std::vector<CentralRecord>&)>& accept);

// The entry's name as text: UTF-8 (ill-formed sequences replaced) when flag bit 11 is set or a
// valid Unicode Path field gives it, else code page 437.
std::string decoded_entry_name(const CentralRecord& record);

// libzip will not open an archive in which a name or comment marked as UTF-8 is ill-formed (or
// holds control characters). The mark only tells how to read the name, which is done here, so it
// is taken out of such records of the archive's bytes; gives the indexes of the records changed.
std::vector<std::size_t> unmark_false_utf8_names(ArchiveBytes& archive);

// Whether a local file header begins at the offset.
bool has_local_header(const ArchiveBytes& archive, std::uint64_t offset);

}  // namespace morvane
