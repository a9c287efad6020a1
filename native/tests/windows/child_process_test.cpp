// Children started through the Windows layer (CreateProcessW with the layer's command line), read
// from both pipes and waited for; the child is a small program that tells what it was given.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/process.hpp"
#include "process/client_check.hpp"
#include "windows_test_support.hpp"

namespace morvane::windows_testing {
namespace {

using namespace std::string_literals;

struct Finished {
    std::string out;
    std::string err;
    int id = 0;
};

// Ends the child when reading and waiting take longer than any of these children needs, so that a
// child left blocked on a full pipe fails the test instead of hanging it.
class Watchdog {
public:
    explicit Watchdog(int process_id) : thread_([this, process_id] {
        std::unique_lock lock(mutex_);
        if (done_changed_.wait_for(lock, std::chrono::seconds(30), [this] { return done_; })) return;
        fired_ = true;
        if (HANDLE child = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(process_id))) {
            TerminateProcess(child, 99);
            CloseHandle(child);
        }
    }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        done_changed_.notify_one();
        thread_.join();
        EXPECT_FALSE(fired_) << "the child was still running or its output still open after 30 s";
    }

private:
    std::mutex mutex_;
    std::condition_variable done_changed_;
    bool done_ = false;
    bool fired_ = false;
    std::thread thread_;
};

// Starts the request, reads both streams to their ends and waits for the child.
std::expected<Finished, std::string> run(const platform::SpawnRequest& request) {
    auto child = platform::spawn_process(request);
    if (!child) return std::unexpected(child.error());
    Finished finished;
    finished.id = child->id();
    {
        Watchdog watchdog(child->id());
        child->read_output([&](platform::OutputStream stream, std::string_view bytes) {
            (stream == platform::OutputStream::Stdout ? finished.out : finished.err).append(bytes);
        });
        if (auto waited = child->wait(); !waited) return std::unexpected(waited.error());
    }
    return finished;
}

std::string probe_path() { return path_text(program_folder() / L"child_probe.exe"); }

platform::SpawnRequest probe(std::string_view mode, std::vector<std::string> args) {
    platform::SpawnRequest request;
    request.program = probe_path();
    request.args = std::move(args);
    if (!mode.empty()) request.extra_environment.emplace_back("MORVANE_PROBE_MODE", mode);
    return request;
}

// The pieces of `text` that each end with `end`.
std::vector<std::string> pieces(const std::string& text, char end) {
    std::vector<std::string> found;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(end, start)) != std::string::npos; start = at + 1) {
        found.push_back(text.substr(start, at - start));
    }
    return found;
}

// The items that the child's CommandLineToArgvW gave, its own program name first.
std::vector<std::string> items_of(const std::string& nul_ended) { return pieces(nul_ended, '\0'); }

std::vector<std::string> lines_of(const std::string& text) { return pieces(text, '\n'); }

// The system's own description of an error code, as FormatMessageW gives it.
std::string system_description(DWORD error) {
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text(buffer, n);
    LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
    return utf8(text);
}

TEST(ChildArgumentsTest, TheChildGetsEveryItemBackExactly) {
    // The program lies where the client does: in folders with blanks and Polish letters, "/" in
    // its path text. Its name is not the client's, which the launch tests look for among the
    // running processes (Wine names each process after its program).
    WideTempDir dir;
    const std::string client_folder = dir.text() + "\\Ultima Online - Morvane/ClassicUO";
    fs::create_directories(wide(client_folder));
    const std::string program = client_folder + "\\child probe.exe";
    fs::copy_file(program_folder() / L"child_probe.exe", wide(program));

    const std::vector<std::vector<std::string>> cases{
        {},
        {"-uopath", client_folder + "\\..", "-ip", "127.0.0.1", "-port", "2593", "-language", "POL", "-secret",
         "MjAyNC0wNS0xNw==", "-plugins", client_folder + "\\Data\\Plugins\\RazorEnhanced\\RazorEnhanced.exe"},
        {"-ip", "", "-port", "", "-plugins"},
        {""},
        {"", "", "x", ""},
        {"a b", " ", "\t", "a\tb", " lead", "trail ", "two  blanks"},
        {"\"", "a\"b", "\"quoted\"", "say \"hi\" now", "\"\"", "end\""},
        {"\\", "trailing\\", "C:\\My Games\\", "C:\\My Games\\\\", "a\\\\b", "\\\\\"\\\\", "\\\"", "back\\ slash",
         "C:\\Games\\"},
        {"zażółć gęślą jaźń", "ŁÓDŹ", "€ 5", "🎮", "日本語 テキスト"},
    };
    for (const auto& args : cases) {
        platform::SpawnRequest request;
        request.program = program;
        request.args = args;
        auto finished = run(request);
        ASSERT_TRUE(finished) << finished.error();
        std::vector<std::string> expected{program};
        expected.insert(expected.end(), args.begin(), args.end());
        EXPECT_EQ(items_of(finished->out), expected);
        EXPECT_EQ(finished->err, "");
    }
}

TEST(ChildArgumentsTest, ABareNameIsFoundBesideTheProgramFirst) {
    platform::SpawnRequest request;
    request.program = "child_probe";
    request.search_path = true;
    request.args = {"x y"};
    auto finished = run(request);
    ASSERT_TRUE(finished) << finished.error();
    EXPECT_EQ(items_of(finished->out), (std::vector<std::string>{"child_probe", "x y"}));
}

TEST(ChildStartTest, WorkingFolderEnvironmentAndProcessIdAreTheGivenOnes) {
    WideTempDir dir;
    ASSERT_TRUE(platform::set_environment_variable("TESTOWA", "1"));
    ASSERT_TRUE(platform::set_environment_variable("MORVANE_PROBE_SHARED", "z launchera"));
    platform::SpawnRequest request = probe("report", {"cwd", "pid", "env=TESTOWA", "env=CUO_AUTH_TOKEN",
                                                     "env=MORVANE_PROBE_SHARED", "env=MORVANE_PROBE_OWN"});
    request.working_folder = dir.text();
    request.extra_environment.emplace_back("CUO_AUTH_TOKEN", "1715900000:0123abcd:ffee");
    // A name is the same variable whatever its letter case: the child's value replaces the
    // launcher's instead of standing beside it.
    request.extra_environment.emplace_back("morvane_probe_shared", "dla klienta");
    request.extra_environment.emplace_back("MORVANE_PROBE_OWN", "zażółć");
    auto finished = run(request);
    ASSERT_TRUE(finished) << finished.error();
    EXPECT_EQ(lines_of(finished->out),
              (std::vector<std::string>{"cwd=" + dir.text(), "pid=" + std::to_string(finished->id), "TESTOWA=1",
                                        "CUO_AUTH_TOKEN=1715900000:0123abcd:ffee",
                                        "MORVANE_PROBE_SHARED=dla klienta", "MORVANE_PROBE_OWN=zażółć"}));
    // The token was the child's alone.
    EXPECT_FALSE(platform::environment_variable("CUO_AUTH_TOKEN"));
    EXPECT_EQ(platform::environment_variable("MORVANE_PROBE_SHARED"), "z launchera");
}

TEST(ChildStartTest, OnlyTheListedHandlesPassToTheChild) {
    WideTempDir dir;
    // An inheritable handle of the launcher's own that the child must not receive.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE own = CreateFileW((dir.path() / L"launcher's own.txt").c_str(), GENERIC_WRITE, 0, &inheritable,
                                   CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(own, INVALID_HANDLE_VALUE);
    const std::string own_number = std::to_string(reinterpret_cast<std::uintptr_t>(own));

    const StandardInputFromPipe input("from the launcher");
    for (const auto& [child_input, expected_input] :
         {std::pair{platform::ChildInput::Inherit, "stdin=from the launcher"s},
          std::pair{platform::ChildInput::Closed, "stdin="s}}) {
        platform::SpawnRequest request = probe("report", {"handle=" + own_number, "stdin"});
        request.input = child_input;
        auto finished = run(request);
        ASSERT_TRUE(finished) << finished.error();
        EXPECT_EQ(lines_of(finished->out), (std::vector<std::string>{"handle=(none)", expected_input}));
    }
    CloseHandle(own);
}

TEST(ChildOutputTest, BothStreamsAreDrainedAtOnce) {
    // Far more than a pipe holds, on each stream in turn: read one after the other, the child
    // would block on the stream nobody reads.
    constexpr int lines = 40000;
    auto finished = run(probe("flood", {std::to_string(lines)}));
    ASSERT_TRUE(finished) << finished.error();
    std::string out, err;
    for (int i = 0; i < 2 * lines; ++i) {
        out += "stdout " + std::to_string(i) + '\n';
        err += "stderr " + std::to_string(i) + '\n';
    }
    EXPECT_EQ(finished->out.size(), out.size());
    EXPECT_TRUE(finished->out == out);
    EXPECT_EQ(finished->err.size(), err.size());
    EXPECT_TRUE(finished->err == err);
}

TEST(ChildOutputTest, TheWaitLastsUntilTheChildHasEnded) {
    WideTempDir dir;
    const fs::path marker = dir.path() / L"ended.txt";
    // The child writes nothing and leaves a mark only just before it ends.
    auto child = platform::spawn_process(probe("linger", {"700", path_text(marker)}));
    ASSERT_TRUE(child) << child.error();
    const Watchdog watchdog(child->id());
    ASSERT_TRUE(child->wait());
    EXPECT_EQ(read_file(marker), "ended");
}

TEST(ChildOutputTest, AReleasedChildIsWatchedInTheBackgroundUntilItEnds) {
    WideTempDir dir;
    const fs::path marker = dir.path() / L"ended.txt";
    auto child = platform::spawn_process(probe("linger", {"500", path_text(marker)}));
    ASSERT_TRUE(child) << child.error();
    // Shared with the watching thread, which may outlive a failed test.
    auto ended = std::make_shared<std::promise<std::string>>();
    child->release([ended, marker] { ended->set_value(read_file(marker)); });
    auto seen = ended->get_future();
    ASSERT_EQ(seen.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(seen.get(), "ended");
}

TEST(ProcessRunningTest, ARunningProcessCountsAndAnEndedOneNot) {
    EXPECT_TRUE(platform::process_is_running(GetCurrentProcessId()));
    EXPECT_FALSE(platform::process_is_running(0));
    WideTempDir dir;
    auto child = platform::spawn_process(probe("linger", {"300", path_text(dir.path() / L"ended.txt")}));
    ASSERT_TRUE(child) << child.error();
    const Watchdog watchdog(child->id());
    const auto id = static_cast<std::uint32_t>(child->id());
    EXPECT_TRUE(platform::process_is_running(id));
    ASSERT_TRUE(child->wait());
    // Still held open by the launcher's handle, the ended process is no running one.
    EXPECT_FALSE(platform::process_is_running(id));
}

TEST(ChildStartTest, AStartThatFailsGivesTheSystemsDescription) {
    WideTempDir dir;
    const std::string not_found = system_description(ERROR_FILE_NOT_FOUND) + " (os error 2)";
    const std::string nul = "nul byte found in provided data";
    struct Case {
        const char* what;
        platform::SpawnRequest request;
        std::string error;
    };
    const auto with = [](auto change) {
        platform::SpawnRequest request = probe("", {});
        change(request);
        return request;
    };
    const Case cases[] = {
        {"missing program", with([&](auto& r) { r.program = dir.text() + "\\ClassicUO.exe"; }), not_found},
        {"missing working folder", with([&](auto& r) { r.working_folder = dir.text() + "\\gone"; }),
         system_description(ERROR_DIRECTORY) + " (os error 267)"},
        {"nul in an argument", with([](auto& r) { r.args = {"a\0b"s}; }), nul},
        {"nul in the working folder", with([](auto& r) { r.working_folder = "C:\\a\0b"s; }), nul},
        {"nul in a variable", with([](auto& r) { r.extra_environment = {{"A", "b\0c"s}}; }), nul},
    };
    for (const auto& c : cases) {
        auto child = platform::spawn_process(c.request);
        ASSERT_FALSE(child) << c.what;
        EXPECT_EQ(child.error(), c.error) << c.what;
    }
    EXPECT_FALSE(system_description(ERROR_FILE_NOT_FOUND).empty());
}

TEST(ChildStartTest, AProcessListThatCannotStartGivesFailedToExecuteProcess) {
    auto result = check_client_process_with({"morvane-no-such-program", {"/FI", "x"}});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              "failed to execute process: " + system_description(ERROR_FILE_NOT_FOUND) + " (os error 2)");
}

}  // namespace
}  // namespace morvane::windows_testing
