#pragma once
// Plain file access by this platform's rules: a file read from start to end, a line appended, a
// file replaced whole, the folders a file goes in.
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/file_handle.hpp"

namespace morvane::platform {

// A regular file opened for reading only, shared with every other reader, writer and deleter.
// Closed when the object goes.
class ReadOnlyFile {
public:
    // Nothing when the path cannot be opened or names anything but a regular file (a folder, a
    // device, a pipe): reading those would fail, or block, instead of giving a file's content.
    static std::optional<ReadOnlyFile> open(const std::string& path);

    // One read of up to buffer.size() bytes: the number read, 0 at the end, nothing on failure.
    std::optional<std::size_t> read_some(std::span<std::byte> buffer);

private:
    explicit ReadOnlyFile(FileHandle handle) : handle_(std::move(handle)) {}

    FileHandle handle_;
};

struct AppendFailure {
    enum class Stage { open, write } stage;
    std::string reason;  // the system's description of the error
};

// Opens the file for appending only (created when missing, never truncated), writes all of `data`
// at its end and closes it.
std::expected<void, AppendFailure> append_to_file(const std::string& path, std::string_view data);

// Why a whole file could not be read or written: the system's description of its error (a folder
// gives the system's own answer to reading or writing one), or that the path names something that
// is no regular file (a pipe, a device, a socket).
struct WholeFileFailure {
    enum class Kind { system, not_regular_file } kind;
    std::string reason;  // the system's description of the error, for Kind::system
};

// Reads a regular file from start to end. The open itself never waits: a pipe without a writer, or
// a device, must not hold the caller.
std::expected<std::string, WholeFileFailure> read_whole_file(const std::string& path);

// Creates the file, or empties the one there, and writes all of `content` into it; the folder it
// goes in must exist. Refuses what reading refuses, before anything is emptied, and never waits on
// the open either (a pipe without a reader).
std::expected<void, WholeFileFailure> write_whole_file(const std::string& path, std::string_view content);

// Puts a new regular file holding `content` at the path, in place of whatever stands there (a
// file, a link, a pipe): it is written under a temporary name beside the path, closed, and then
// renamed over the path, so nothing is written through a link, nothing that stands there is
// opened (a pipe cannot hold the caller), and others see the file only whole. Fails with the
// system's description and its number ("(os error N)"), leaving no temporary file behind; what a
// rename cannot replace (a folder) stays as it was.
std::expected<void, std::string> replace_file(const std::string& path, std::string_view content);

// Creates the folder and every folder above it that is missing. Whatever the path names already,
// a folder or not, is left as it is: a file in the way is met by whoever writes below it. Fails
// with the system's own error number (platform/system_error.hpp describes it).
std::expected<void, std::error_code> create_folders(const std::string& path);

// Creates one folder, in a folder that exists. Fails with the system's description, also when
// anything stands at the path already.
std::expected<void, std::string> create_single_folder(const std::string& path);

// How many folders deep `remove_files_below` looks: each level holds one open folder meanwhile.
inline constexpr int removal_depth = 64;

// Removes the regular files in the folder and in the folders below it (to `removal_depth`) whose
// names `chosen` picks, of those that are this user's own (on Windows, whatever the user may
// delete there). Never a folder, and nothing through a link: a link to a folder is not entered,
// and a link (or junction) is never removed, whatever its name. What cannot be read or removed
// stays as it is, without a word.
void remove_files_below(const std::string& folder, const std::function<bool(std::string_view name)>& chosen);

// Removes the part files (platform/part_file_name.hpp) that writers which have ended left in the
// folder and below it, as `remove_files_below` removes files, and nothing else. A part file whose
// writer is at work stays. On POSIX systems the writer holds a lock on it from its creation until
// it has taken its target's place, which tells even where the process id in its name has been
// given out again or repeats (every launcher in a PID namespace may have the same one); on
// Windows, and where a file system keeps no locks, the process of that id must have ended.
void remove_left_part_files(const std::string& folder);

}  // namespace morvane::platform
