#include "files/archive.hpp"

#include <zip.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <optional>

#include <fmt/format.h>

#include "app/events.hpp"
#include "files/safe_name.hpp"
#include "files/zip_directory.hpp"
#include "platform/files.hpp"
#include "platform/output_file.hpp"
#include "platform/paths.hpp"
#include "platform/system_error.hpp"

namespace morvane {

std::string create_dir_error_text(const std::error_code& error) {
    return fmt::format(create_dirs_failed_text, platform::system_error_description(error.value()));
}

namespace {

constexpr std::string_view directories_disagree_detail =
    "the central directory does not read the same way twice";
constexpr std::string_view zstd_truncated_detail = "Zstandard data ends inside a frame";
constexpr std::string_view several_ends_detail = "more than one end of central directory record";
constexpr std::string_view entries_overlap_detail = "entries overlap one another";
constexpr std::string_view entry_too_long_detail = "entry data is longer than its declared size";

std::string invalid(std::string_view detail) { return fmt::format(invalid_zip_text, detail); }
std::string unsupported(std::string_view detail) {
    return fmt::format(unsupported_zip_text, detail);
}

// Compression methods read: stored, Deflate and bzip2 through libzip; Zstandard (which Debian's
// libzip lacks) from the raw data through libzstd.
constexpr zip_uint16_t method_stored = 0, method_deflate = 8, method_bzip2 = 12, method_zstd = 93;

bool method_supported(zip_uint16_t method) {
    return method == method_stored || method == method_deflate || method == method_bzip2 ||
           method == method_zstd;
}

// libzip's failures while opening or reading, as the texts the page's log shows.
std::string reader_error_text(const zip_error_t* error) {
    switch (zip_error_code_zip(error)) {
        case ZIP_ER_NOZIP: return invalid(no_central_directory_end_detail);
        case ZIP_ER_MULTIDISK: return unsupported(multi_disk_detail);
        case ZIP_ER_COMPNOTSUPP: return unsupported(method_not_supported_detail);
        case ZIP_ER_ENCRNOTSUPP:
        case ZIP_ER_NOPASSWD:
        case ZIP_ER_WRONGPASSWD: return unsupported(password_required_detail);
        case ZIP_ER_CRC: return std::string(invalid_checksum_text);
        case ZIP_ER_INCONS:
        case ZIP_ER_EOF:
        case ZIP_ER_INVAL: return invalid(zip_error_strerror(const_cast<zip_error_t*>(error)));
        default: return zip_error_strerror(const_cast<zip_error_t*>(error));
    }
}

struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
struct ZstdCloser {
    void operator()(ZSTD_DStream* stream) const { ZSTD_freeDStream(stream); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipCloser>;
using EntryHandle = std::unique_ptr<zip_file_t, EntryCloser>;

struct OpenFailure {
    int code;
    std::string text;
};

OpenFailure open_failure(zip_error_t* error) {
    OpenFailure failure{zip_error_code_zip(error), reader_error_text(error)};
    zip_error_fini(error);
    return failure;
}

// The archive opened over the given fragments in place; libzip copies nothing.
std::expected<ZipHandle, OpenFailure> open_fragments(const std::vector<std::span<const std::byte>>& parts) {
    std::vector<zip_buffer_fragment_t> fragments;
    fragments.reserve(parts.size());
    for (auto part : parts)
        fragments.push_back({reinterpret_cast<zip_uint8_t*>(const_cast<std::byte*>(part.data())), part.size()});
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_fragment_create(fragments.data(), fragments.size(), 0, &error);
    if (!source) return std::unexpected(open_failure(&error));
    zip_t* opened = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!opened) {
        zip_source_free(source);
        return std::unexpected(open_failure(&error));
    }
    return ZipHandle(opened);
}

// The archive opened by the end record found once: libzip sees only that end record, so its own
// search (which reads the whole directory again for every end record it meets) takes one step.
// Without a plausible end record libzip gets the bytes as they are and tells what is wrong.
std::expected<ZipHandle, OpenFailure> open_archive(const ArchiveBytes& archive, const std::optional<DirectoryEnd>& end) {
    // libzip takes an empty source for an empty archive; an empty body is no archive at all.
    if (archive.size() == 0) return std::unexpected(OpenFailure{ZIP_ER_NOZIP, invalid(no_central_directory_end_detail)});
    if (!end || !end->plausible) return open_fragments(archive.fragments());
    return open_fragments(ContainerView(archive, *end).fragments());
}

// The central directory as read by libzip and by our own reader agree: same entries, same names
// (libzip shows a NUL in a name as a blank, and may take a Unicode Path field's name instead).
bool agrees_with(zip_t* archive, const std::vector<CentralRecord>& records) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0 || static_cast<std::uint64_t>(count) != records.size()) return false;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const char* name = zip_get_name(archive, i, ZIP_FL_ENC_RAW);
        if (!name) return false;
        std::string stored = records[i].raw_name;
        std::replace(stored.begin(), stored.end(), '\0', ' ');
        if (stored == name) continue;
        if (records[i].unicode_path && *records[i].unicode_path == name) continue;
        return false;
    }
    return true;
}

// Where a Unix system recorded the entry's mode; nothing for archives from other systems.
std::optional<std::uint32_t> recorded_unix_mode(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return std::nullopt;
    if (system != ZIP_OPSYS_UNIX && system != ZIP_OPSYS_OS_X) return std::nullopt;
    return attributes >> 16;
}

// libzip's text for data that does not match what the directory declares.
std::string inconsistent_text() {
    zip_error_t error;
    zip_error_init_with_code(&error, ZIP_ER_INCONS);
    std::string text = reader_error_text(&error);
    zip_error_fini(&error);
    return text;
}

// Copies one entry's data into its file, never more bytes than the entry declares.
struct Copier {
    platform::OutputFile& file;
    std::array<std::byte, unpack_buffer_size>& buffer;
    std::uint64_t declared_size;
    std::uint64_t written = 0;

    std::string read_failure(zip_file_t* entry) const { return reader_error_text(zip_file_get_error(entry)); }

    Outcome write(std::span<const std::byte> data) {
        if (data.size() > declared_size - written) return std::unexpected(invalid(entry_too_long_detail));
        written += data.size();
        return file.write_all(data);
    }

    // The data ended: it must have been as long as declared (checked after the checksum).
    Outcome check_complete() const {
        if (written != declared_size) return std::unexpected(inconsistent_text());
        return {};
    }

    // Decompressed by libzip, which checks the CRC-32 when the data ends.
    Outcome through_libzip(zip_file_t* entry) {
        for (;;) {
            const zip_int64_t n = zip_fread(entry, buffer.data(), buffer.size());
            if (n < 0) return std::unexpected(read_failure(entry));
            if (n == 0) return check_complete();
            if (auto written = write(std::span(buffer.data(), static_cast<std::size_t>(n))); !written)
                return written;
        }
    }

    // Zstandard: the raw data through libzstd, the CRC-32 checked here.
    Outcome through_zstd(zip_file_t* entry, std::uint32_t expected_crc) {
        std::unique_ptr<ZSTD_DStream, ZstdCloser> stream(ZSTD_createDStream());
        if (!stream) return std::unexpected(std::string("Zstandard: out of memory"));
        std::array<std::byte, unpack_buffer_size> input;
        uLong crc = crc32(0, nullptr, 0);
        std::size_t frame_state = 0;  // 0 between frames
        for (;;) {
            const zip_int64_t n = zip_fread(entry, input.data(), input.size());
            if (n < 0) return std::unexpected(read_failure(entry));
            if (n == 0) break;
            ZSTD_inBuffer in{input.data(), static_cast<std::size_t>(n), 0};
            while (in.pos < in.size) {
                ZSTD_outBuffer out{buffer.data(), buffer.size(), 0};
                frame_state = ZSTD_decompressStream(stream.get(), &out, &in);
                if (ZSTD_isError(frame_state))
                    return std::unexpected(fmt::format("Zstandard: {}", ZSTD_getErrorName(frame_state)));
                if (auto flushed = emit(out, crc); !flushed) return flushed;
            }
        }
        // Input is used up; the decoder may still hold output of the last frame.
        while (frame_state != 0) {
            ZSTD_inBuffer in{input.data(), 0, 0};
            ZSTD_outBuffer out{buffer.data(), buffer.size(), 0};
            frame_state = ZSTD_decompressStream(stream.get(), &out, &in);
            if (ZSTD_isError(frame_state))
                return std::unexpected(fmt::format("Zstandard: {}", ZSTD_getErrorName(frame_state)));
            if (out.pos == 0) return std::unexpected(std::string(zstd_truncated_detail));
            if (auto flushed = emit(out, crc); !flushed) return flushed;
        }
        if (static_cast<std::uint32_t>(crc) != expected_crc) return std::unexpected(std::string(invalid_checksum_text));
        return check_complete();
    }

    Outcome emit(const ZSTD_outBuffer& out, uLong& crc) {
        if (out.pos == 0) return {};
        crc = crc32(crc, reinterpret_cast<const Bytef*>(out.dst), static_cast<uInt>(out.pos));
        return write(std::span(static_cast<const std::byte*>(out.dst), out.pos));
    }
};

// The folder holding `path`, trailing separators ignored; empty when there is none.
std::string parent_folder(const std::string& path) {
    std::size_t end = path.size();
    while (end > 0 && platform::is_path_separator(path[end - 1])) --end;
    std::size_t separator = end;
    while (separator > 0 && !platform::is_path_separator(path[separator - 1])) --separator;
    if (separator == 0 || end == 0) return {};
    return path.substr(0, separator == 1 ? 1 : separator - 1);
}

Outcome ensure_parent(const std::string& output_path) {
    const std::string parent = parent_folder(output_path);
    if (parent.empty()) return {};
    auto made = platform::create_folders(parent);
    if (!made) return std::unexpected(create_dir_error_text(made.error()));
    return {};
}

Outcome send(AppHandle& app, const Window& window, std::string_view event_name, const Json& payload) {
    return app.emit_to(window, event_name, payload);
}

}  // namespace

Outcome extract_archive(AppHandle& app, const Window& window, const std::string& game_folder,
                        ArchiveBytes archive) {
    if (auto sent = update_launcher_state(app, window, LauncherState::CopyingFiles); !sent) return sent;
    if (auto sent = send(app, window, event::download_progress, Json(std::int32_t{0})); !sent) return sent;
    if (auto sent = send(app, window, event::download_speed, Json("")); !sent) return sent;
    // Part files that launchers left when they ended in the middle of an entry (killed, or the
    // power gone); another launcher's file in progress, and this one's, stays.
    platform::remove_left_part_files(game_folder);

    const std::optional<DirectoryEnd> end = find_directory_end(archive);
    if (end && end->plausible && end->spans_disks) return std::unexpected(unsupported(multi_disk_detail));
    if (end && end->plausible && end->other_ends_before) return std::unexpected(invalid(several_ends_detail));
    auto opened = open_archive(archive, end);
    // libzip refuses names marked as UTF-8 that are not; they are read here, with replacements.
    std::vector<std::size_t> unmarked;
    if (!opened && opened.error().code == ZIP_ER_INCONS && end) {
        unmarked = unmark_false_utf8_names(archive, *end);
        if (!unmarked.empty()) opened = open_archive(archive, end);
    }
    if (!opened) return std::unexpected(opened.error().text);
    zip_t* zip = opened->get();
    // The names' bytes and flags, which libzip does not show as stored.
    auto records = end ? read_central_directory(archive, *end) : std::nullopt;
    if (!records || !agrees_with(zip, *records)) return std::unexpected(invalid(directories_disagree_detail));
    for (std::size_t i : unmarked)
        if (i < records->size()) (*records)[i].flags |= utf8_name_flag;
    if (entries_overlap(archive, *records)) return std::unexpected(invalid(entries_overlap_detail));

    const std::uint64_t n = records->size();
    std::array<std::byte, unpack_buffer_size> buffer;
    for (std::uint64_t i = 0; i < n; ++i) {
        if (auto sent = send(app, window, event::download_progress, Json((i * 100 + 100) / n)); !sent)
            return sent;

        // Opening the entry: its local header, its encryption and its method.
        const CentralRecord& record = (*records)[i];
        if (!has_local_header(archive, record.local_header_offset))
            return std::unexpected(invalid(invalid_local_header_detail));
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(zip, i, 0, &stat) != 0) return std::unexpected(reader_error_text(zip_get_error(zip)));
        if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
            return std::unexpected(unsupported(password_required_detail));
        if (!method_supported(stat.comp_method)) return std::unexpected(unsupported(method_not_supported_detail));
        const bool raw = stat.comp_method == method_zstd;
        EntryHandle entry(zip_fopen_index(zip, i, raw ? ZIP_FL_COMPRESSED : 0));
        if (!entry) return std::unexpected(reader_error_text(zip_get_error(zip)));

        const std::string name = decoded_entry_name(record);
        if (!is_safe_relative_name(name)) continue;

        const std::string output_path = platform::entry_output_path(game_folder, name);
        if (auto made = ensure_parent(output_path); !made) return made;
        auto file = platform::OutputFile::create_for(output_path);
        if (!file) return std::unexpected(file.error());

        const std::uint64_t declared_size = (stat.valid & ZIP_STAT_SIZE) ? stat.size : record.uncompressed_size;
        Copier copier{*file, buffer, declared_size};
        Outcome copied = raw ? copier.through_zstd(entry.get(), static_cast<std::uint32_t>(stat.crc))
                             : copier.through_libzip(entry.get());
        if (!copied) return copied;  // the temporary file goes with `file`; the target stays as it was
        file->clear_read_only(recorded_unix_mode(zip, i));
        if (auto committed = file->commit(); !committed) return committed;
    }
    return {};
}

}  // namespace morvane
