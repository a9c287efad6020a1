#include "process/client_check.hpp"

#include <csignal>
#include <sys/stat.h>

#include "launch_fixture.hpp"
#include "platform/process.hpp"

namespace morvane::testing {
namespace {

class ProcessListCheckTest : public LaunchFixture {
protected:
    // Starts the stand-in under the given file name, outside the launcher, and waits until it runs.
    platform::ChildProcess start_outside(const std::string& name) {
        const fs::path folder = root.make_folder("outside-" + name);
        install_client(folder, name);
        platform::SpawnRequest request;
        request.program = (folder / name).string();
        auto child = platform::spawn_process(request);
        EXPECT_TRUE(child) << child.error();
        ++started_;
        EXPECT_EQ(wait_for_clients(started_).size(), started_);
        return std::move(*child);
    }
    std::size_t started_ = 0;
};

TEST_F(ProcessListCheckTest, AnswersFromTheProcessList) {
    auto none = check_client_process();
    ASSERT_TRUE(none) << none.error();
    EXPECT_FALSE(*none);

    auto lower = start_outside("classicuo.exe");
    auto other_case = check_client_process();
    ASSERT_TRUE(other_case);
    EXPECT_FALSE(*other_case);  // letter case counts

    auto client = start_outside("ClassicUO.exe");
    auto running = check_client_process();
    ASSERT_TRUE(running);
    EXPECT_TRUE(*running);

    tell_to_exit(client.id());
    ASSERT_TRUE(client.wait());
    auto after = check_client_process();
    ASSERT_TRUE(after);
    EXPECT_FALSE(*after);  // asked anew, nothing cached
    tell_to_exit(lower.id());
    ASSERT_TRUE(lower.wait());
}

// Only the whole name counts, and only a process that has not exited: names that hold the
// client's, and one cut where the kernel cuts names, are other programs; a zombie has ended.
TEST_F(ProcessListCheckTest, OnlyALiveProcessOfTheWholeNameCounts) {
    std::vector<platform::ChildProcess> others;
    for (const std::string name : {"XClassicUO.exe", "ClassicUO.exe.old", "ClassicUO.exe-and-a-longer-name"}) {
        others.push_back(start_outside(name));
    }
    auto similar = check_client_process();
    ASSERT_TRUE(similar) << similar.error();
    EXPECT_FALSE(*similar);

    // Ended, but not waited for yet: a zombie.
    auto ended = start_outside("ClassicUO.exe");
    tell_to_exit(ended.id());
    const fs::path stat = "/proc/" + std::to_string(ended.id()) + "/stat";
    ASSERT_TRUE(wait_until([&] {
        const std::string text = read_file(stat);
        const std::size_t close = text.rfind(')');
        return close != std::string::npos && text.substr(close + 2, 1) == "Z";
    })) << read_file(stat);
    auto zombie = check_client_process();
    ASSERT_TRUE(zombie);
    EXPECT_FALSE(*zombie);
    ASSERT_TRUE(ended.wait());

    for (auto& other : others) {
        tell_to_exit(other.id());
        ASSERT_TRUE(other.wait());
    }
}

// A client that is a script runs with its interpreter as the executable; the kernel names the
// process after the script. It counts as long as it runs, and no longer.
TEST_F(ProcessListCheckTest, AClientThatIsAScriptCounts) {
    const fs::path folder = root.make_folder("Gra Łódź/ClassicUO");
    const fs::path script = folder / "ClassicUO.exe";
    std::ofstream(script) << "#!/bin/sh\nread line < \"$1\"\n";
    fs::permissions(script, fs::perms::owner_all);
    // The script waits in the open of this pipe, with no child of its own.
    const fs::path held = folder / "held";
    ASSERT_EQ(::mkfifo(held.c_str(), 0600), 0);
    platform::SpawnRequest request;
    request.program = script.string();
    request.args = {held.string()};
    auto client = platform::spawn_process(request);
    ASSERT_TRUE(client) << client.error();

    EXPECT_TRUE(wait_until([] { return check_client_process() == true; }))
        << "a script named ClassicUO.exe is not seen running";
    ::kill(client->id(), SIGKILL);
    ASSERT_TRUE(client->wait());
    auto after = check_client_process();
    ASSERT_TRUE(after) << after.error();
    EXPECT_FALSE(*after);
}

}  // namespace
}  // namespace morvane::testing
