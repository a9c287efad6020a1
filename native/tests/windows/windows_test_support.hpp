#pragma once
// What the Windows tests share: texts across the UTF-16 boundary by the system's own conversion
// (not the layer's, see helper_io.hpp), the test program's folder, a fresh folder per test with a
// name outside ASCII.
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "helpers/helper_io.hpp"

namespace morvane::windows_testing {

namespace fs = std::filesystem;

using helpers::read_file;
using helpers::utf8;
using helpers::wide;
using helpers::write_file;

inline std::string path_text(const fs::path& path) { return utf8(path.native()); }

// The folder of the running test program, where its helper programs lie.
inline fs::path program_folder() {
    wchar_t path[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    return fs::path(std::wstring(path, n)).parent_path();
}

// Wine says so through an export of its own; a few of its emulations fall short of Windows.
inline bool running_under_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// A fresh folder below the system's temporary folder, its name holding Polish letters and blanks,
// removed with everything in it when the test ends.
class WideTempDir {
public:
    WideTempDir() {
        static std::atomic<int> count{0};
        path_ = fs::temp_directory_path() /
                (L"morvane Łódź żółć " + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++count));
        fs::create_directories(path_);
    }
    ~WideTempDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    WideTempDir(const WideTempDir&) = delete;
    WideTempDir& operator=(const WideTempDir&) = delete;

    const fs::path& path() const { return path_; }
    // The folder as the launcher's texts carry it: UTF-8.
    std::string text() const { return path_text(path_); }

private:
    fs::path path_;
};

// Puts a pipe holding `text` in place of the test program's own standard input for one test.
class StandardInputFromPipe {
public:
    explicit StandardInputFromPipe(std::string_view text) : saved_(GetStdHandle(STD_INPUT_HANDLE)) {
        HANDLE write_end = nullptr;
        if (!CreatePipe(&read_end_, &write_end, nullptr, 0)) return;
        DWORD written = 0;
        WriteFile(write_end, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        CloseHandle(write_end);
        SetStdHandle(STD_INPUT_HANDLE, read_end_);
    }
    ~StandardInputFromPipe() {
        SetStdHandle(STD_INPUT_HANDLE, saved_);
        if (read_end_) CloseHandle(read_end_);
    }
    StandardInputFromPipe(const StandardInputFromPipe&) = delete;
    StandardInputFromPipe& operator=(const StandardInputFromPipe&) = delete;

private:
    HANDLE saved_;
    HANDLE read_end_ = nullptr;
};

}  // namespace morvane::windows_testing
