// Each part file's data reaches the disk before the file takes its target's place, so that a power
// cut after the rename cannot leave an empty or torn target; and its writer still holds it then, so
// that another launcher's sweep cannot take it for a leftover. The calls are watched from inside
// this program: its own fdatasync, fsync and rename stand before the C library's (the core is
// linked in statically, so its calls come here), note which file each is given, and hand on.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "fake_app_handle.hpp"
#include "files/archive.hpp"
#include "temp_dir.hpp"
#include "zip_builder.hpp"

namespace {

struct FileId {
    dev_t device;
    ino_t node;
    auto operator<=>(const FileId&) const = default;
};

struct Watched {
    std::mutex mutex;
    std::set<FileId> flushed;
    struct Rename {
        std::string to;
        bool empty;
        bool flushed;
        bool held;  // locked by its writer, as a sweep would find it
    };
    std::vector<Rename> renames;
};

Watched& watched() {
    static auto* calls = new Watched;
    return *calls;
}

template <typename Function>
Function real(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

void note_flush(int fd) {
    struct stat status{};
    if (::fstat(fd, &status) != 0) return;
    const std::lock_guard lock(watched().mutex);
    watched().flushed.insert({status.st_dev, status.st_ino});
}

// Whether another open of the file finds it locked, as a sweep of part files tries it.
bool held_by_another(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

}  // namespace

extern "C" int fdatasync(int fd) {
    note_flush(fd);
    static const auto next = real<int (*)(int)>("fdatasync");
    return next(fd);
}

extern "C" int fsync(int fd) {
    note_flush(fd);
    static const auto next = real<int (*)(int)>("fsync");
    return next(fd);
}

extern "C" int rename(const char* from, const char* to) noexcept {
    struct stat status{};
    if (::lstat(from, &status) == 0) {
        const bool held = held_by_another(from);
        const std::lock_guard lock(watched().mutex);
        watched().renames.push_back(
            {to, status.st_size == 0, watched().flushed.contains({status.st_dev, status.st_ino}), held});
    }
    static const auto next = real<int (*)(const char*, const char*)>("rename");
    return next(from, to);
}

namespace morvane {
namespace {

namespace fs = std::filesystem;
using testing::deflated_entry;
using testing::raw_zip;
using testing::stored_entry;
using testing::zstd_entry;

// Unpacks an empty entry, a new one and one that replaces a file, with the calls of this unpacking
// alone noted.
void unpack_three_entries() {
    {
        const std::lock_guard lock(watched().mutex);
        watched().renames.clear();
    }
    const testing::TempDir temp;
    const fs::path game = temp.make_folder("game");
    temp.write("game/replaced.mul", "the old file");
    testing::FakeAppHandle app;
    const std::string content(300000, 'm');
    ASSERT_TRUE(extract_archive(app, Window{"main"}, game.string() + "/",
                                ArchiveBytes::of(raw_zip({stored_entry("empty.txt", ""),
                                                          deflated_entry("ClassicUO/Data/art.mul", content),
                                                          zstd_entry("replaced.mul", content)}))));
}

TEST(FlushBeforeRename, EveryEntrysDataIsOnTheDiskBeforeItTakesItsTargetsPlace) {
    unpack_three_entries();
    const std::lock_guard lock(watched().mutex);
    ASSERT_EQ(watched().renames.size(), 3u) << "one rename an entry";
    // An empty file has no data a power cut could lose.
    for (const auto& rename : watched().renames) EXPECT_TRUE(rename.flushed || rename.empty) << rename.to;
}

TEST(FlushBeforeRename, EveryPartFileIsHeldByItsWriterUntilItHasTakenItsTargetsPlace) {
    unpack_three_entries();
    const std::lock_guard lock(watched().mutex);
    ASSERT_EQ(watched().renames.size(), 3u) << "one rename an entry";
    for (const auto& rename : watched().renames) EXPECT_TRUE(rename.held) << rename.to;
}

}  // namespace
}  // namespace morvane
