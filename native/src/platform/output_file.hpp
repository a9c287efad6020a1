#pragma once
// Files written from an archive, by this platform's rules.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/file_handle.hpp"

namespace morvane::platform {

// The path of an archive entry's file below `folder`, character for character; "/" and "\" in
// the entry's name both separate folders, as on Windows, so an archive gives the same tree on
// every platform.
std::string entry_output_path(std::string_view folder, std::string_view entry_name);

// What creating or committing an output file answers once writing has ended.
inline constexpr std::string_view writing_ended_text = "the launcher is closing: no more files are written";

// The file of one archive entry, written under a temporary name in its target's folder (a part
// file, named by platform/part_file_name.hpp) and put in the target's place only by `commit`,
// once it is complete: a file that is never committed is removed, so a failed entry leaves the
// target as it was (an old file whole, a missing one missing) and no temporary file behind.
class OutputFile {
public:
    // Fails with the system's description of the error, or `writing_ended_text` once writing has
    // ended. A target that names a folder (its name ends with a separator) is refused with the
    // system's own answer to creating it.
    static std::expected<OutputFile, std::string> create_for(const std::string& target);

    OutputFile(OutputFile&& other) noexcept
        : handle_(std::move(other.handle_)), temporary_(std::exchange(other.temporary_, {})),
          target_(std::move(other.target_)) {}
    OutputFile& operator=(OutputFile&& other) noexcept {
        if (this != &other) {
            discard();
            handle_ = std::move(other.handle_);
            temporary_ = std::exchange(other.temporary_, {});
            target_ = std::move(other.target_);
        }
        return *this;
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() { discard(); }

    std::expected<void, std::string> write_all(std::span<const std::byte> data);

    // The file must not stay read-only: the owner may always read and write it again. On this
    // platform `unix_mode`, the mode an archive made on a Unix system records for the entry, also
    // gives the execute bits (so a served program runs), without set-user-ID, set-group-ID,
    // sticky or write rights for others; without it, a replaced file's bits carry over. Failures
    // are ignored: the file is written already.
    void clear_read_only(std::optional<std::uint32_t> unix_mode);

    // Flushes the file's data to the disk, closes the file and moves it over the target. Fails
    // with the system's description, or `writing_ended_text` when writing ended first; the
    // temporary file is removed then too.
    std::expected<void, std::string> commit();

private:
    OutputFile(FileHandle handle, std::string temporary, std::string target)
        : handle_(std::move(handle)), temporary_(std::move(temporary)), target_(std::move(target)) {}
    void discard();

    FileHandle handle_;
    std::string temporary_;  // empty once committed or removed
    std::string target_;
};

// Ends the writing of output files for the rest of the process, at once and from any thread (the
// end of the run calls it while a worker may be in the middle of an entry): every part file still
// being written is removed, its writer is not waited for and its later writes and commit come to
// nothing, and no output file is created after this.
void end_output_files();

}  // namespace morvane::platform
