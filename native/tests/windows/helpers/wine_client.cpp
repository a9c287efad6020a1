// A Windows program that the whole-app tests run under Wine as a game client started by hand, under
// the name ClassicUO.exe. Under Wine its executable is Wine's loader; only the process's name is
// the client's. It runs until a file named "stop" appears beside it, and ten minutes at most, so
// that it never outlives a test that forgot it.
#include <windows.h>

#include <string>

namespace {

constexpr DWORD look_every_ms = 100;
constexpr DWORD longest_life_ms = 10 * 60 * 1000;

std::wstring stop_file_path() {
    wchar_t path[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    std::wstring folder(path, n);
    folder.erase(folder.find_last_of(L"\\/") + 1);
    return folder + L"stop";
}

}  // namespace

int main() {
    const std::wstring stop = stop_file_path();
    for (DWORD waited = 0; waited < longest_life_ms; waited += look_every_ms) {
        if (GetFileAttributesW(stop.c_str()) != INVALID_FILE_ATTRIBUTES) return 0;
        Sleep(look_every_ms);
    }
    return 0;
}
