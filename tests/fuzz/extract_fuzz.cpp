// The unpacking of an archive held in memory, on any bytes, into a game folder that lies alone in
// a folder of its own. Whatever the archive holds, nothing may appear beside the game folder, no
// link inside it and no temporary file left behind. Where the system allows, the folder is a
// small tmpfs of this process's own, so that an archive that declares huge entries fills it and
// fails instead of filling the disk.
#include <sched.h>
#include <sys/mount.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "fake_app_handle.hpp"
#include "files/archive.hpp"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path game = root().path / "game";
    fs::create_directory(game);
    morvane::testing::FakeAppHandle app;
    (void)morvane::extract_archive(app, morvane::Window{"main"}, game.string() + "/",
                                   morvane::ArchiveBytes::of(std::string_view(reinterpret_cast<const char*>(data), size)));
    for (const auto& entry : fs::directory_iterator(root().path))
        if (entry.path().filename() != "game") __builtin_trap();  // written outside the game folder
    for (const auto& entry : fs::recursive_directory_iterator(game)) {
        if (entry.is_symlink()) __builtin_trap();
        if (entry.path().filename().string().starts_with(".morvane-")) __builtin_trap();  // a temporary file left
    }
    fs::remove_all(game);
    return 0;
}
