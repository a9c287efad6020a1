#pragma once
// Files written from an archive, by this platform's rules.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace morvane::platform {

// The path of an archive entry's file below `folder`, character for character; "/" and "\" in
// the entry's name both separate folders, as on Windows, so an archive gives the same tree on
// every platform.
std::string entry_output_path(std::string_view folder, std::string_view entry_name);

// A file created for writing (emptied when it exists), closed when the object goes.
class OutputFile {
public:
    // Fails with the system's description of the error.
    static std::expected<OutputFile, std::string> create_truncated(const std::string& path);

    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    std::expected<void, std::string> write_all(std::span<const std::byte> data);

    // The file must not stay read-only: the owner may always read and write it again. On this
    // platform `unix_mode`, the mode an archive made on a Unix system records for the entry, also
    // gives the execute bits (so a served program runs), without set-user-ID, set-group-ID,
    // sticky or write rights for others. Failures are ignored: the file is written already.
    void clear_read_only(std::optional<std::uint32_t> unix_mode);

    void close();

private:
    explicit OutputFile(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_;
};

}  // namespace morvane::platform
