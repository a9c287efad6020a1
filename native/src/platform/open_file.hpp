#pragma once
// A file kept open for writing while other processes may read, write or delete it.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace morvane::platform {

// The handle is the system's own (a descriptor, or a Windows handle).
class OpenFile {
public:
    explicit OpenFile(std::intptr_t handle) : handle_(handle) {}
    OpenFile(OpenFile&& other) noexcept;
    OpenFile& operator=(OpenFile&& other) noexcept;
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile();

    // Writes every byte or fails with the system's description.
    std::expected<void, std::string> write_all(std::string_view bytes);
    void close();

private:
    std::intptr_t handle_;
};

// Creates the file, or opens and empties it when it exists.
std::expected<OpenFile, std::string> create_or_truncate(const std::string& path);

}  // namespace morvane::platform
