#pragma once
// One open file of the system (a file, pipe or socket; on Windows also a process), owned: closed
// when the object goes, handed on by moving. The value is the system's own, a descriptor or a
// Windows handle; -1 is none on both (it is INVALID_HANDLE_VALUE too).
#include <cstdint>
#include <utility>

namespace morvane::platform {

class FileHandle {
public:
    static constexpr std::intptr_t none = -1;

    FileHandle() = default;
    explicit FileHandle(std::intptr_t value) : value_(value) {}
    FileHandle(FileHandle&& other) noexcept : value_(other.release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept {
        if (this != &other) {
            close();
            value_ = other.release();
        }
        return *this;
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { close(); }

    std::intptr_t get() const { return value_; }
    explicit operator bool() const { return value_ != none; }
    // The value, no longer owned by this object.
    std::intptr_t release() { return std::exchange(value_, none); }

    // Closes the handle now; false when the system reports a failure, which for a file written to
    // may be a write it could only refuse at the close. Closing none succeeds.
    bool close();

private:
    std::intptr_t value_ = none;
};

}  // namespace morvane::platform
