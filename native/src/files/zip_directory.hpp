#pragma once
// What libzip keeps to itself about archive entries: the end record that names the central
// directory, the name bytes exactly as stored, the general-purpose flags and where each entry's
// bytes lie, read from the central directory.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "files/archive_bytes.hpp"

namespace morvane {

struct CentralRecord {
    std::uint64_t offset = 0;  // where the record begins in the archive
    std::string raw_name;      // as stored: any bytes, NUL included
    std::string raw_comment;
    std::uint16_t flags = 0;
    std::uint64_t local_header_offset = 0;
    std::uint64_t compressed_size = 0;    // ZIP64 understood
    std::uint64_t uncompressed_size = 0;  // ZIP64 understood
    // The Info-ZIP Unicode Path field's name, when the field is present and its checksum matches
    // the stored name; stale fields (the name was changed by a tool that does not know them) are
    // ignored, as the application note says.
    std::optional<std::string> unicode_path;
};

inline constexpr std::uint16_t utf8_name_flag = 1u << 11;

// The end-of-central-directory record that names the archive's central directory.
struct DirectoryEnd {
    std::uint64_t record_offset = 0;  // of the end-of-central-directory record itself
    std::uint64_t comment_length = 0;
    std::uint64_t entries = 0;  // ZIP64 understood
    std::uint64_t directory_offset = 0;
    std::uint64_t directory_size = 0;
    bool zip64 = false;        // a ZIP64 locator stands right before the record
    bool spans_disks = false;  // a ZIP64 record says the archive is split over several disks
    // Whether the directory it names lies before it and begins with a central record; an end
    // record that fails this names no directory anyone can read.
    bool plausible = false;
    // Whether another end record that names a directory with entries stands before this one,
    // within the reach of libzip's own search.
    bool other_ends_before = false;
};

// Finds the end record once, among those within a comment's reach of the archive's end: the first
// that names a directory and whose comment ends with the archive, else the last that names a
// directory, else the last at all. Each candidate costs a few fixed reads, so the search takes time
// linear in the archive's tail, whatever the comment holds. Nothing when no end record signature
// stands there.
std::optional<DirectoryEnd> find_directory_end(const ArchiveBytes& archive);

// The central directory that `end` names, read once; nothing when it does not read whole.
std::optional<std::vector<CentralRecord>> read_central_directory(const ArchiveBytes& archive,
                                                                 const DirectoryEnd& end);

// The archive as the container library is to see it: the bytes up to the end of the chosen end
// record as they are, then zeros for whatever followed it (its comment, anything after). Offsets
// and the archive's length stay as they were; the end records a comment may hold are gone, so the
// library's own search for the end record (which reads the whole directory again for every record
// it meets) meets only this one.
class ContainerView {
public:
    ContainerView(const ArchiveBytes& archive, const DirectoryEnd& end);

    // In order; they refer to the archive's own blocks, which must outlive them.
    const std::vector<std::span<const std::byte>>& fragments() const { return fragments_; }

private:
    std::vector<std::span<const std::byte>> fragments_;
};

// Whether the bytes of two entries (local header, name, extra field and compressed data) overlap
// in the archive: an archive that shares its bytes between entries is built to unpack more than
// it holds.
bool entries_overlap(const ArchiveBytes& archive, const std::vector<CentralRecord>& records);

// The entry's name as text: UTF-8 (ill-formed sequences replaced) when flag bit 11 is set or a
// valid Unicode Path field gives it, else code page 437.
std::string decoded_entry_name(const CentralRecord& record);

// libzip will not open an archive in which a name or comment marked as UTF-8 is ill-formed (or
// holds control characters). The mark only tells how to read the name, which is done here, so it
// is taken out of such records of the archive's bytes; gives the indexes of the records changed.
std::vector<std::size_t> unmark_false_utf8_names(ArchiveBytes& archive, const DirectoryEnd& end);

// Whether a local file header begins at the offset.
bool has_local_header(const ArchiveBytes& archive, std::uint64_t offset);

}  // namespace morvane
