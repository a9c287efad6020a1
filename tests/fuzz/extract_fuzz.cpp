// The unpacking of an archive held in memory, on any bytes, into a game folder that lies alone in
// a folder of its own. Whatever the archive holds, nothing may appear beside the game folder, no
// link inside it and no part file of the unpacking's own left behind (the archive's own entries
// may have any name, a part file's among them). Where the system allows, the folder is a
// small tmpfs of this process's own, so that an archive that declares huge entries fills it and
// fails instead of filling the disk.
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "fake_app_handle.hpp"
#include "files/archive.hpp"
#include "files/zip_directory.hpp"
#include "platform/part_file_name.hpp"

namespace {

namespace fs = std::filesystem;

fs::path make_root() {
    std::string pattern = (fs::temp_directory_path() / "morvane-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    if (::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0)
        (void)::mount("tmpfs", pattern.c_str(), "tmpfs", 0, "size=64m");
    return pattern;
}

struct Root {
    fs::path path = make_root();
    ~Root() {
        ::umount2(path.c_str(), MNT_DETACH);
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

const Root& root() {
    static const Root made;
    return made;
}

// Where the archive's entries would go, relative to the game folder, as the unpacking joins them.
std::set<fs::path> entry_paths(const morvane::ArchiveBytes& archive) {
    std::set<fs::path> paths;
    const auto end = morvane::find_directory_end(archive);
    if (!end) return paths;
    const auto records = morvane::read_central_directory(archive, *end);
    if (!records) return paths;
    for (const auto& record : *records) {
        std::string name = morvane::decoded_entry_name(record);
        for (char& c : name)
            if (c == '\\') c = '/';
        paths.insert(fs::path(name).lexically_normal());
    }
    return paths;
}

// A part file that this process's unpacking made and left, not an entry that happens to be
// named like one.
bool left_part_file(const fs::path& game, const fs::directory_entry& entry, const std::set<fs::path>& entries) {
    const auto writer = morvane::platform::part_file_process(entry.path().filename().string());
    if (!writer || *writer != static_cast<std::uint32_t>(::getpid()) || !entry.is_regular_file()) return false;
    return !entries.contains(entry.path().lexically_relative(game).lexically_normal());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path game = root().path / "game";
    fs::create_directory(game);
    morvane::testing::FakeAppHandle app;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::set<fs::path> entries = entry_paths(morvane::ArchiveBytes::of(bytes));
    (void)morvane::extract_archive(app, morvane::Window{"main"}, game.string() + "/", morvane::ArchiveBytes::of(bytes));
    for (const auto& entry : fs::directory_iterator(root().path))
        if (entry.path().filename() != "game") __builtin_trap();  // written outside the game folder
    for (const auto& entry : fs::recursive_directory_iterator(game)) {
        if (entry.is_symlink()) __builtin_trap();
        if (left_part_file(game, entry, entries)) __builtin_trap();
    }
    fs::remove_all(game);
    return 0;
}
