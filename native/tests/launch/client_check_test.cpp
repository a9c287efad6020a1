#include "process/client_check.hpp"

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
    auto none = is_client_running();
    ASSERT_TRUE(none) << none.error();
    EXPECT_FALSE(*none);

    auto lower = start_outside("classicuo.exe");
    auto other_case = check_client_process();
    ASSERT_TRUE(other_case);
    EXPECT_FALSE(*other_case);  // letter case counts

    auto client = start_outside("ClassicUO.exe");
    auto running = is_client_running();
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

}  // namespace
}  // namespace morvane::testing
