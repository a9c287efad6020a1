// A child for the process tests: tells its parent what it was given, or behaves as a test needs.
// MORVANE_PROBE_MODE picks what it does, so that its arguments stay exactly the tested ones:
//   (unset)  writes back its arguments as CommandLineToArgvW gives them, each ended by a NUL
//   report   one line per argument: "cwd", "pid", "stdin", "env=NAME" or "handle=VALUE" (decimal)
//   flood    LINES lines to standard error, as many to standard output, twice over
//   linger   sleeps MILLISECONDS, then writes the file PATH and exits with 3
#include <string>

#include "helper_io.hpp"

using namespace morvane::helpers;

namespace {

std::string report(const std::wstring& item) {
    if (item == L"cwd") {
        wchar_t folder[MAX_PATH * 4];
        const DWORD n = GetCurrentDirectoryW(MAX_PATH * 4, folder);
        return "cwd=" + utf8({folder, n});
    }
    if (item == L"pid") return "pid=" + std::to_string(GetCurrentProcessId());
    if (item == L"stdin") return "stdin=" + read_all(GetStdHandle(STD_INPUT_HANDLE));
    if (item.starts_with(L"env=")) {
        const std::wstring name = item.substr(4);
        const bool set = GetEnvironmentVariableW(name.c_str(), nullptr, 0) != 0;
        return utf8(name) + "=" + (set ? utf8(environment_value(name.c_str())) : "(unset)");
    }
    if (item.starts_with(L"handle=")) {
        // Which file the handle of that number names here, if the number is a handle at all.
        const auto handle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::stoull(item.substr(7))));
        wchar_t path[MAX_PATH * 4];
        const DWORD n = GetFinalPathNameByHandleW(handle, path, MAX_PATH * 4, 0);
        return "handle=" + (n > 0 && n < MAX_PATH * 4 ? utf8({path, n}) : std::string("(none)"));
    }
    return "unknown=" + utf8(item);
}

void flood(int lines) {
    for (int round = 0; round < 2; ++round) {
        for (DWORD stream : {STD_ERROR_HANDLE, STD_OUTPUT_HANDLE}) {
            std::string block;
            for (int i = 0; i < lines; ++i) {
                block += (stream == STD_ERROR_HANDLE ? "stderr " : "stdout ") + std::to_string(round * lines + i) + '\n';
            }
            write_to(stream, block);
        }
    }
}

}  // namespace

int main() {
    const std::vector<std::wstring> args = arguments();
    const std::wstring mode = environment_value(L"MORVANE_PROBE_MODE");
    if (mode.empty()) {
        write_to(STD_OUTPUT_HANDLE, nul_ended(args));
    } else if (mode == L"report") {
        for (std::size_t i = 1; i < args.size(); ++i) write_to(STD_OUTPUT_HANDLE, report(args[i]) + '\n');
    } else if (mode == L"flood" && args.size() == 2) {
        flood(std::stoi(args[1]));
    } else if (mode == L"linger" && args.size() == 3) {
        Sleep(static_cast<DWORD>(std::stoul(args[1])));
        write_file(args[2], "ended");
        return 3;
    } else {
        write_to(STD_ERROR_HANDLE, "unknown mode\n");
        return 2;
    }
    return 0;
}
