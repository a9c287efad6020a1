#pragma once
// A file kept open for writing while other processes may read, write or delete it.
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "platform/file_handle.hpp"

namespace morvane::platform {

class OpenFile {
public:
    explicit OpenFile(FileHandle handle) : handle_(std::move(handle)) {}

    // Writes every byte or fails with the system's description.
    std::expected<void, std::string> write_all(std::string_view bytes);
    void close() { handle_.close(); }

private:
    FileHandle handle_;
};

// Creates the file, or opens and empties it when it exists.
std::expected<OpenFile, std::string> create_or_truncate(const std::string& path);

}  // namespace morvane::platform
