/*
 * Runs launch_client and run_game_at against the fixture's shard, a fake application handle and
 * the client copied into the game folder, and checks what each start leaves behind: the launcher
 * state events and window operations on the handle, the .pid file, the client_running flag, the
 * stderr lines in the log and the client's own record of its command line, folder and environment.
 * Most tests start a launch on its own thread with launch(), read the client's pid from
 * wait_for_clients, end the client with tell_to_exit and then check the future. Tests that call
 * launch_client on the test's thread either expect it to return early or configure the client to
 * exit at once.
 */
#include <csignal>
#include <fcntl.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

#include "launch_fixture.hpp"
#include "platform/process.hpp"
#include "process/file_log.hpp"

namespace morvane::testing {
namespace {

using nlohmann::json;

// Signal 0 only asks whether the pid exists; a zombie still answers, so the reaping checks below
// turn false only once the process has been waited for.
bool process_alive(long pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0; }

class LaunchTest : public LaunchFixture {};

TEST_F(LaunchTest, NormalRunHidesWhileTheClientRunsAndComesBackAfterIt) {
    // An error line ending in CR LF, an output line, an empty error line and an error line with no
    // line feed cover every line ending the log must handle.
    configure({{"writes", json::array({{{"stream", "stderr"}, {"text", "first error\r\n"}},
                                       {{"stream", "stdout"}, {"text", "an output line\n"}},
                                       {{"stream", "stderr"}, {"text", "\n"}},
                                       {{"stream", "stderr"}, {"text", "last without line feed"}}})}});
    // Test server off, razor on; the returned future lives in the fixture's list, so TearDown
    // waits for it even if an assertion ends the test early.
    auto& running = launch(false, true);
    const auto clients = wait_for_clients(1);
    ASSERT_EQ(clients.size(), 1u);
    const long pid = clients[0]["pid"];
    // Waiting for every write first means the output exists before the exit is asked for.
    ASSERT_TRUE(wrote_everything(pid));
    // The hide happens on the launch's thread after the start, so it is waited for rather than
    // checked at once.
    ASSERT_TRUE(wait_until([&] { return !app.window_visible(); }));

    // While the client runs: ClientRunning sent, window hidden, no answer yet.
    EXPECT_EQ(app.events(), states({"ClientRunning"}));
    EXPECT_EQ(app.window_ops(), std::vector<std::string>{"hide main"});
    // The future stays pending while the client runs; 100ms only samples that it has not returned
    // early.
    EXPECT_EQ(running.wait_for(100ms), std::future_status::timeout);
    EXPECT_TRUE(client_running.load());
    // Compared with to_string exactly, so .pid holds the decimal pid with no line feed.
    EXPECT_EQ(read_file(pid_file()), std::to_string(pid));

    tell_to_exit(pid);
    ASSERT_TRUE(finished(running));
    auto result = running.get();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(app.events(), states({"ClientRunning", "Idle"}));
    EXPECT_EQ(app.window_ops(), (std::vector<std::string>{"hide main", "show main"}));
    EXPECT_TRUE(app.window_visible());
    EXPECT_FALSE(client_running.load());
    EXPECT_EQ(read_file(pid_file()), std::to_string(pid));  // kept after the exit

    // Only the error lines reach the log, behind the time stamp, without CR or LF.
    const std::string log = log_text();
    // Every log line is a bracketed date and time, a space and a message; the trailing star also
    // lets an empty log match.
    const std::regex line_form(R"((\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] [^\n]*\n)*)");
    EXPECT_TRUE(std::regex_match(log, line_form)) << log;
    // The CR LF is cut from the first line, and the empty error line keeps its prefix and trailing
    // space.
    EXPECT_NE(log.find("] stderr: first error\n"), std::string::npos) << log;
    EXPECT_NE(log.find("] stderr: \n"), std::string::npos) << log;
    EXPECT_NE(log.find("] stderr: last without line feed\n"), std::string::npos) << log;
    // Standard output is read but never logged.
    EXPECT_EQ(log.find("an output line"), std::string::npos) << log;
    EXPECT_EQ(log.find('\r'), std::string::npos);
}

TEST_F(LaunchTest, ClientGetsItsCommandLineFolderAndEnvironment) {
    // Test server on and razor on: the command line carries the test server's pair and the plugin
    // path.
    auto& running = launch(true, true);
    const auto clients = wait_for_clients(1);
    ASSERT_EQ(clients.size(), 1u);
    const json& client = clients[0];
    tell_to_exit(client["pid"]);
    ASSERT_TRUE(finished(running));
    ASSERT_TRUE(running.get());

    const auto argv = client["argv"].get<std::vector<std::string>>();
    // Items alternate flag and value; the flags at 5, 7 and 9 are left unpinned, and the value at
    // 10 only by its length of 16.
    ASSERT_EQ(argv.size(), 13u);  // the program, then 12 items
    EXPECT_EQ(argv[0], client_folder + "/ClassicUO.exe");
    EXPECT_EQ(argv[1], "-uopath");
    // The game path is the client folder's parent, passed with a literal ".." rather than
    // resolved.
    EXPECT_EQ(argv[2], client_folder + "/..");
    EXPECT_EQ(argv[3], "-ip");
    EXPECT_EQ(argv[4], "127.0.0.2");  // the test server's pair
    EXPECT_EQ(argv[6], "2594");
    EXPECT_EQ(argv[8], "POL");
    EXPECT_EQ(argv[10].size(), 16u);
    EXPECT_EQ(argv[11], "-plugins");
    EXPECT_EQ(argv[12], client_folder + "/Data/Plugins/RazorEnhanced/RazorEnhanced.exe");
    // Both sides go through canonical, since the recorded working folder may be resolved while
    // client_folder is as built.
    EXPECT_EQ(fs::canonical(client["cwd"].get<std::string>()), fs::canonical(client_folder));

    const json& env = client["env"];
    ASSERT_TRUE(env.contains("CUO_AUTH_TOKEN"));
    // Three colon-separated parts: a decimal number without a leading zero, 32 lowercase hex
    // digits with a 4 in the thirteenth place and one of 8, 9, a or b in the seventeenth, and 64
    // hex digits.
    EXPECT_TRUE(std::regex_match(env["CUO_AUTH_TOKEN"].get<std::string>(),
                                 std::regex("[1-9][0-9]*:[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}:[0-9a-f]{64}")));
    // The client inherits the launcher's environment as well as the token.
    EXPECT_EQ(env["MORVANE_STANDIN_DIR"], standin_dir.string());  // the launcher's own environment
    // The token goes only into the child's environment, never into the launcher's own.
    EXPECT_EQ(std::getenv("CUO_AUTH_TOKEN"), nullptr);
}

TEST_F(LaunchTest, RunGameSetsTestowaForEveryLaterClient) {
    ::unsetenv("TESTOWA");
    ::testing::internal::CaptureStdout();
    // Pushed into the fixture's list by hand, so TearDown still waits for it if the test ends
    // early.
    launches.push_back(std::async(std::launch::async, [this] { return run_game_at(app, false, false, shard.base_url()); }));
    const auto clients = wait_for_clients(1);
    ASSERT_EQ(clients.size(), 1u);
    tell_to_exit(clients[0]["pid"]);
    ASSERT_TRUE(finished(launches.back()));
    // Capture ends before the result is asserted, so a failing assertion cannot leave standard
    // output captured.
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(launches.back().get());

    // The line is printed before anything else, and TESTOWA set to 1 in the launcher's own
    // environment reaches the client through inheritance.
    EXPECT_TRUE(out.starts_with("ustawiłem TESTOWA\n")) << out;
    EXPECT_EQ(clients[0]["env"]["TESTOWA"], "1");
    EXPECT_TRUE(clients[0]["env"].contains("CUO_AUTH_TOKEN"));
    ASSERT_NE(std::getenv("TESTOWA"), nullptr);
    EXPECT_STREQ(std::getenv("TESTOWA"), "1");
    // The token still stays out of the launcher's environment.
    EXPECT_EQ(std::getenv("CUO_AUTH_TOKEN"), nullptr);
}

TEST_F(LaunchTest, RunGameWithoutAGameFolderStillSetsTestowa) {
    ::unsetenv("TESTOWA");
    // Without a data folder the game folder cannot be found.
    app.data_dir.reset();
    ::testing::internal::CaptureStdout();
    auto result = run_game_at(app, false, false, shard.base_url());
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "no resource dir");
    // TESTOWA is set before the game folder is looked up, and the shard is never asked for
    // addresses.
    EXPECT_EQ(out, "ustawiłem TESTOWA\n");
    EXPECT_STREQ(std::getenv("TESTOWA"), "1");
    EXPECT_TRUE(shard.requests().empty());
}

// A client that fills one pipe while the other stays open keeps running: both are read at once.
TEST_F(LaunchTest, MegabytesOnOneStreamDoNotStallTheClient) {
    // 1023 letters and a line feed make one kilobyte; 8192 repeats make eight megabytes, far more
    // than a pipe holds, so a launch that read one stream at a time would leave the client blocked
    // on the other.
    const std::string kilobyte_line = std::string(1023, 'o') + "\n";
    struct Case {
        std::string flooded;
        std::string other;
    };
    for (const Case& c : {Case{"stdout", "stderr"}, Case{"stderr", "stdout"}}) {
        SCOPED_TRACE(c.flooded);
        // Each case starts from an empty log and an empty records folder, so the second case
        // cannot see the first case's run record or written marker.
        fs::remove(root.path() / "application.log");
        for (const auto& entry : fs::directory_iterator(standin_dir)) fs::remove(entry.path());
        // The closing error line comes after the flood, so finding it in the log proves the flood
        // was read past.
        configure({{"writes", json::array({{{"stream", c.flooded}, {"text", kilobyte_line}, {"repeat", 8192}},
                                           {{"stream", "stderr"}, {"text", "after the flood\n"}}})}});
        auto& running = launch(false);
        const auto clients = wait_for_clients(1);
        ASSERT_EQ(clients.size(), 1u);
        const long pid = clients[0]["pid"];
        ASSERT_TRUE(wrote_everything(pid)) << "the client stalled on a full pipe";
        tell_to_exit(pid);
        ASSERT_TRUE(finished(running));
        ASSERT_TRUE(running.get());
        const std::string log = log_text();
        EXPECT_NE(log.find("] stderr: after the flood\n"), std::string::npos);
        const bool flood_logged = log.find("] stderr: " + std::string(1023, 'o') + "\n") != std::string::npos;
        // A flood on stderr is logged line by line; a flood on stdout leaves no trace.
        EXPECT_EQ(flood_logged, c.flooded == "stderr");
        // Drops the used future before the next case adds its own.
        launches.clear();
    }
}

TEST_F(LaunchTest, MissingClientIsAStartFailurePrintedAndLogged) {
    // With the program gone the spawn itself fails, before any event, window change or .pid.
    fs::remove(fs::path(client_folder) / "ClassicUO.exe");
    ::testing::internal::CaptureStdout();
    auto result = launch_client(app, client_folder, false, false, shard.base_url());
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(result);
    // The system's description followed by its errno; 2 is ENOENT.
    const std::string text = "Failed to start client: No such file or directory (os error 2)";
    EXPECT_EQ(result.error(), text);
    // The same text is printed with a line feed and appended to the log behind a time stamp.
    EXPECT_EQ(out, text + "\n");
    EXPECT_TRUE(log_text().ends_with("] " + text + "\n")) << log_text();
    EXPECT_TRUE(app.events().empty());
    EXPECT_TRUE(app.window_ops().empty());
    EXPECT_FALSE(fs::exists(pid_file()));
    // No client came of it: the log is quiet again.
    EXPECT_FALSE(client_running.load());
}

TEST_F(LaunchTest, AClientThatCannotBeExecutedIsAStartFailure) {
    const fs::path program = fs::path(client_folder) / "ClassicUO.exe";
    // Removing every execute bit makes the spawn fail with EACCES, 13.
    fs::permissions(program, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::remove);
    ::testing::internal::CaptureStdout();
    auto result = launch_client(app, client_folder, false, false, shard.base_url());
    ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(result);
    // Without any execute bit not even root may run it.
    EXPECT_EQ(result.error(), "Failed to start client: Permission denied (os error 13)");
    EXPECT_TRUE(app.events().empty());
}

TEST_F(LaunchTest, AnAddressHoldingNulCannotStartTheClient) {
    // A four-string array whose first address holds a NUL, which a NUL-terminated command-line
    // argument cannot carry, so the spawn refuses it.
    serve_server_info(R"(["a\u0000b","2593","c","2594"])");
    ::testing::internal::CaptureStdout();
    auto result = launch_client(app, client_folder, false, false, shard.base_url());
    ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Failed to start client: nul byte found in provided data");
    EXPECT_TRUE(app.events().empty());
}

TEST_F(LaunchTest, ARunningClientWithoutTestServerIsOnlyReported) {
    // A client started outside the launcher.
    const fs::path elsewhere = root.make_folder("elsewhere");
    install_client(elsewhere);
    platform::SpawnRequest request;
    request.program = (elsewhere / "ClassicUO.exe").string();
    auto outside = platform::spawn_process(request);
    ASSERT_TRUE(outside) << outside.error();
    // Waiting for its record ensures it runs before the launch looks at the process list.
    ASSERT_EQ(wait_for_clients(1).size(), 1u);

    // Test server off with a client already running: the launch only reports ClientRunning and
    // returns, with no window change, no .pid and no new client.
    auto result = launch_client(app, client_folder, false, true, shard.base_url());
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(app.events(), states({"ClientRunning"}));
    EXPECT_TRUE(app.window_ops().empty());
    EXPECT_FALSE(fs::exists(pid_file()));
    EXPECT_EQ(shard.requests().size(), 1u);  // the addresses were still asked for first
    EXPECT_EQ(wait_for_clients(1).size(), 1u);  // nothing else started

    // The request fails: the launch fails, nothing is sent.
    serve_server_info("", 500);
    // The address request fails first, so no second ClientRunning joins the one from before.
    auto refused = launch_client(app, client_folder, false, true, shard.base_url());
    ASSERT_FALSE(refused);
    // The status appears as its code and standard phrase.
    EXPECT_EQ(refused.error(), "HTTP error: 500 Internal Server Error");
    EXPECT_EQ(app.events().size(), 1u);

    tell_to_exit(outside->id());
    ASSERT_TRUE(outside->wait());
}

TEST_F(LaunchTest, TwoTestServerLaunchesEachEndWithTheirOwnClient) {
    auto& first = launch(true);
    const auto one = wait_for_clients(1);
    ASSERT_EQ(one.size(), 1u);
    const long first_pid = one[0]["pid"];
    // Waiting for the first report makes the second launch start after the first has written .pid.
    ASSERT_TRUE(wait_until([&] { return app.events().size() == 1; }));

    // With the test server on, a second client starts even while one runs.
    auto& second = launch(true);
    const auto both = wait_for_clients(2);
    ASSERT_EQ(both.size(), 2u);
    // Records come in folder order, so the later pid is whichever one is not the first.
    const long second_pid = both[0]["pid"] == first_pid ? both[1]["pid"] : both[0]["pid"];
    ASSERT_TRUE(wait_until([&] { return app.events().size() == 2; }));
    EXPECT_EQ(read_file(pid_file()), std::to_string(second_pid));  // names the later start

    tell_to_exit(second_pid);
    ASSERT_TRUE(finished(second));
    ASSERT_TRUE(second.get());
    // The first launch stays pending: each launch waits only for its own client.
    EXPECT_EQ(first.wait_for(200ms), std::future_status::timeout);
    EXPECT_TRUE(process_alive(first_pid));

    tell_to_exit(first_pid);
    ASSERT_TRUE(finished(first));
    ASSERT_TRUE(first.get());
    // Both launches report in turn: two ClientRunning, then Idle for the second end and for the
    // first.
    EXPECT_EQ(app.events(), states({"ClientRunning", "ClientRunning", "Idle", "Idle"}));
    // Neither exit rewrites .pid.
    EXPECT_EQ(read_file(pid_file()), std::to_string(second_pid));
}

TEST_F(LaunchTest, AMissingLocalDataFolderLeavesTheStartedClientRunning) {
    // A local data folder that does not exist makes writing .pid fail after the spawn.
    app.local_data_dir = (root.path() / "no-such-folder").string();
    auto result = launch_client(app, client_folder, false, false, shard.base_url());
    ASSERT_FALSE(result);
    // The bare system description, without the prefix a failed spawn gets.
    EXPECT_EQ(result.error(), "No such file or directory (os error 2)");
    const auto clients = wait_for_clients(1);
    ASSERT_EQ(clients.size(), 1u);
    const long pid = clients[0]["pid"];
    // The client keeps running with nothing sent and the window untouched.
    EXPECT_TRUE(process_alive(pid));
    EXPECT_TRUE(app.events().empty());
    EXPECT_TRUE(app.window_visible());
    EXPECT_TRUE(app.window_ops().empty());

    // Unwatched, its exit still clears the flag.
    tell_to_exit(pid);
    EXPECT_TRUE(wait_until([] { return !client_running.load(); }));
    EXPECT_TRUE(wait_until([&] { return !process_alive(pid); }));  // reaped, no zombie left
}

// Whatever happened to ".pid", the client's output is still read: a closed pipe would end the
// client with SIGPIPE at its next line.
TEST_F(LaunchTest, AfterAFailedPidFileTheClientsLaterLinesStillReachTheLog) {
    fs::create_directory(pid_file());  // ".pid" cannot be created as a file
    // The stdout line waits for the file "go", so it is written only after launch_client has
    // returned its failure.
    configure({{"writes", json::array({{{"stream", "stdout"}, {"text", "late output\n"}, {"after_file", "go"}},
                                       {{"stream", "stderr"}, {"text", "late error\n"}}})}});
    auto result = launch_client(app, client_folder, false, false, shard.base_url());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Is a directory (os error 21)");
    const auto clients = wait_for_clients(1);
    ASSERT_EQ(clients.size(), 1u);
    const long pid = clients[0]["pid"];

    // Releasing the writes now exercises the pipes the failed launch left behind.
    std::ofstream(standin_dir / "go").close();
    ASSERT_TRUE(wrote_everything(pid)) << "the client did not survive its output after the failure";
    EXPECT_TRUE(process_alive(pid));
    EXPECT_TRUE(wait_until([&] { return log_text().find("] stderr: late error\n") != std::string::npos; }))
        << log_text();
    EXPECT_TRUE(app.events().empty());
    EXPECT_TRUE(app.window_ops().empty());

    tell_to_exit(pid);
    EXPECT_TRUE(wait_until([] { return !client_running.load(); }));
    EXPECT_TRUE(wait_until([&] { return !process_alive(pid); }));  // reaped, no zombie left
}

// A line without a line feed is not held whole: it reaches the log in pieces, all of it.
TEST_F(LaunchTest, AnEndlessErrorLineReachesTheLogInBoundedPieces) {
    const std::string kilobyte(1024, 'x');
    // The client ends without being told to, so launch_client returns on this thread; it writes a
    // mebibyte of x with no line feed, then a line feed and "after".
    configure({{"exit_after_ms", 0},
               {"writes", json::array({{{"stream", "stderr"}, {"text", kilobyte}, {"repeat", 1024}},
                                       {{"stream", "stderr"}, {"text", "\nafter\n"}}})}});
    ASSERT_TRUE(launch_client(app, client_folder, false, false, shard.base_url()));
    std::istringstream log(log_text());
    std::size_t pieces = 0;
    std::size_t bytes = 0;
    std::vector<std::string> others;
    for (std::string line; std::getline(log, line);) {
        // Every log line must be a stderr line; 10 is the length of "] stderr: ".
        const std::size_t start = line.find("] stderr: ");
        ASSERT_NE(start, std::string::npos) << line.substr(0, 80);
        const std::string message = line.substr(start + 10);
        // Pieces are lines of x alone; the empty check keeps a blank line out of them.
        if (message.find_first_not_of('x') == std::string::npos && !message.empty()) {
            ++pieces;
            bytes += message.size();
            // Each piece holds at most 64 KiB, so the mebibyte needs at least 16 pieces.
            EXPECT_LE(message.size(), 64u * 1024);
        } else {
            others.push_back(message);
        }
    }
    // Summed, the pieces give back all 1024 times 1024 bytes.
    EXPECT_EQ(bytes, 1024u * 1024);  // nothing dropped
    EXPECT_GE(pieces, 16u);
    // The line feed ends the last piece of x, and "after" is its own line.
    EXPECT_EQ(others, std::vector<std::string>{"after"});
}

TEST_F(LaunchTest, NoLocalDataFolderAtAllIsNoResourceDir) {
    // With no local data folder at all the answer is "no resource dir", given only after the
    // client has started.
    app.local_data_dir.reset();
    auto result = launch_client(app, client_folder, false, false, shard.base_url());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "no resource dir");
    const auto clients = wait_for_clients(1);
    ASSERT_EQ(clients.size(), 1u);
    EXPECT_TRUE(process_alive(clients[0]["pid"]));
    EXPECT_TRUE(app.events().empty());
}

TEST_F(LaunchTest, AClientThatEndsAtOnceOrFailingStillEndsTheLaunchWell) {
    // Exit code 7 at once: a failing client still ends the launch in success with both events.
    configure({{"exit_after_ms", 0}, {"exit_code", 7}});
    auto result = launch_client(app, client_folder, false, false, shard.base_url());
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(app.events(), states({"ClientRunning", "Idle"}));
    EXPECT_EQ(app.window_ops(), (std::vector<std::string>{"hide main", "show main"}));
}

TEST_F(LaunchTest, OutputOnlyOnStandardOutputLeavesTheLogAlone) {
    configure({{"exit_after_ms", 0}, {"writes", json::array({{{"stream", "stdout"}, {"text", "hello\nworld\n"}}})}});
    ASSERT_TRUE(launch_client(app, client_folder, false, false, shard.base_url()));
    // Only stderr output creates the log file.
    EXPECT_FALSE(fs::exists(root.path() / "application.log"));
}

TEST_F(LaunchTest, FailuresBeforeTheStartStartNothing) {
    {
        // An address that cannot be requested fails at the request.
        auto result = launch_client(app, client_folder, false, false, "not a url/");
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().starts_with("Failed to send request: ")) << result.error();
    }
    {
        // Without a main window the launch fails before the spawn.
        app.has_main_window = false;
        auto result = launch_client(app, client_folder, false, false, shard.base_url());
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "window main not found");
        app.has_main_window = true;
    }
    EXPECT_TRUE(app.events().empty());
    EXPECT_TRUE(app.window_ops().empty());
    EXPECT_FALSE(fs::exists(pid_file()));
    EXPECT_FALSE(client_running.load());
    // The sleep gives any wrongly started client time to write its record; with a count of 0
    // wait_for_clients returns at once with whatever records exist.
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(wait_for_clients(0).empty());
}

TEST_F(LaunchTest, RefusedEmissionsAfterTheStartDoNotKeepTheWindowAway) {
    // Every emission through the handle fails with this text.
    app.refuse_emit = "window is gone";
    configure({{"exit_after_ms", 0}});
    ::testing::internal::CaptureStderr();
    auto result = launch_client(app, client_folder, false, false, shard.base_url());
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(result) << result.error();
    // The window is still hidden and shown again, each refused update is only printed to stderr,
    // and the launch succeeds.
    EXPECT_EQ(app.window_ops(), (std::vector<std::string>{"hide main", "show main"}));
    EXPECT_NE(err.find("Failed to update launcher state: window is gone"), std::string::npos) << err;
    EXPECT_FALSE(client_running.load());
}

TEST_F(LaunchTest, ARefusedEmissionForARunningClientIsTheLaunchsFailure) {
    const fs::path elsewhere = root.make_folder("elsewhere");
    install_client(elsewhere);
    platform::SpawnRequest request;
    request.program = (elsewhere / "ClassicUO.exe").string();
    auto outside = platform::spawn_process(request);
    ASSERT_TRUE(outside);
    ASSERT_EQ(wait_for_clients(1).size(), 1u);
    // Here the ClientRunning report is all the launch does, so its refusal becomes the launch's
    // answer.
    app.refuse_emit = "window is gone";
    auto result = launch_client(app, client_folder, false, false, shard.base_url());
    ASSERT_FALSE(result);
    // The emission's text comes back as it is, with no prefix.
    EXPECT_EQ(result.error(), "window is gone");
    tell_to_exit(outside->id());
    ASSERT_TRUE(outside->wait());
}

// Whatever stands at ".pid", the launch never writes through a link and never waits on a pipe: it
// puts a regular file of its own in its place, whole, and leaves no temporary file beside it. A
// folder cannot be replaced: that is a failed ".pid", the launch's answer is the system's
// description, and the client runs on unwatched by the page but still read and reaped.
struct PidFileObstacle {
    // Names the case in PrintTo and in the instantiation's generated test names.
    std::string name;
    // Makes the obstacle at `pid_file`; `elsewhere` is a folder outside the local data folder.
    std::function<void(const fs::path& pid_file, const fs::path& elsewhere)> make;
    // None: the launch runs as usual.
    std::optional<std::string> failure;
};

// Lets gtest print a case by its name rather than its bytes.
void PrintTo(const PidFileObstacle& obstacle, std::ostream* out) { *out << obstacle.name; }

class PidFileObstacleTest : public LaunchFixture, public ::testing::WithParamInterface<PidFileObstacle> {};

TEST_P(PidFileObstacleTest, IsReplacedByARegularFileOrFailsWithoutHanging) {
    const PidFileObstacle& obstacle = GetParam();
    const fs::path elsewhere = root.make_folder("elsewhere");
    // The obstacle stands at .pid in the fixture's local data folder before the launch starts.
    obstacle.make(pid_file(), elsewhere);

    auto& running = launch(false);
    const auto clients = wait_for_clients(1);
    ASSERT_EQ(clients.size(), 1u);
    const long pid = clients[0]["pid"];
    // A ready future or any event shows the launch got past .pid; neither within the patience
    // means it waits there.
    const bool answered_or_watching =
        wait_until([&] { return running.wait_for(0s) == std::future_status::ready || !app.events().empty(); });
    if (!answered_or_watching) {
        // Opened for reading, a pipe lets a writer that waits in its open go on; it stays open so
        // that the write does not fail.
        const int reader = ::open(pid_file().c_str(), O_RDONLY | O_NONBLOCK);
        // Asking the client to exit lets the stuck launch finish so the test can end.
        tell_to_exit(pid);
        EXPECT_TRUE(finished(running));
        if (reader >= 0) ::close(reader);
        FAIL() << "the launch waited at .pid";
    }

    if (obstacle.failure) {
        ASSERT_TRUE(finished(running));
        auto result = running.get();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), *obstacle.failure);
        EXPECT_TRUE(app.events().empty());
        EXPECT_TRUE(app.window_ops().empty());
        EXPECT_TRUE(process_alive(pid));
        // symlink_status looks at .pid itself rather than what a link leads to: the folder is
        // still there.
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(pid_file())));
    } else {
        ASSERT_TRUE(wait_until([&] { return !app.window_visible(); }));
        EXPECT_EQ(app.events(), states({"ClientRunning"}));
        // A regular file, not a link or pipe, now stands at .pid.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(pid_file())));
        EXPECT_EQ(read_file(pid_file()), std::to_string(pid));
    }

    // The client is reaped once it ends, whatever became of ".pid".
    tell_to_exit(pid);
    // The flag clears and the pid disappears even when the launch returned early.
    EXPECT_TRUE(wait_until([] { return !client_running.load(); }));
    EXPECT_TRUE(wait_until([&] { return !process_alive(pid); }));
    if (!obstacle.failure) {
        ASSERT_TRUE(finished(running));
        auto result = running.get();
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(app.events(), states({"ClientRunning", "Idle"}));
        EXPECT_EQ(read_file(pid_file()), std::to_string(pid));  // kept after the exit
    }

    // Nothing written outside, nothing left beside.
    std::vector<std::string> beside;
    for (const auto& entry : fs::directory_iterator(*app.local_data_dir)) beside.push_back(entry.path().filename().string());
    // Only .pid remains: any temporary file used to replace it is gone.
    EXPECT_EQ(beside, std::vector<std::string>{".pid"});
    // Only LinkToAFile makes "precious"; its unchanged text shows nothing was written through the
    // link.
    if (fs::exists(elsewhere / "precious")) {
        EXPECT_EQ(read_file(elsewhere / "precious"), "kept as it was");
    }
    // LinkToNothing's target must still not exist, as writing through the link would create it.
    EXPECT_FALSE(fs::exists(fs::symlink_status(elsewhere / "missing")));
}

// Each case's failure is the launch's expected answer, or nullopt for a run that goes on as usual.
const PidFileObstacle pid_file_obstacles[] = {
    {"NamedPipe", [](const fs::path& pid_file, const fs::path&) { ASSERT_EQ(::mkfifo(pid_file.c_str(), 0644), 0); },
     std::nullopt},
    {"LinkToAFile",
     [](const fs::path& pid_file, const fs::path& elsewhere) {
         std::ofstream(elsewhere / "precious") << "kept as it was";
         fs::create_symlink(elsewhere / "precious", pid_file);
     },
     std::nullopt},
    {"LinkToNothing",
     [](const fs::path& pid_file, const fs::path& elsewhere) { fs::create_symlink(elsewhere / "missing", pid_file); },
     std::nullopt},
    {"Folder",
     [](const fs::path& pid_file, const fs::path&) {
         fs::create_directory(pid_file);
         // A file inside keeps the folder from being empty.
         std::ofstream(pid_file / "inside") << "inside";
     },
     "Is a directory (os error 21)"},
};

// Cases take their name field, so a failure reads as
// AtThePidFile/PidFileObstacleTest.IsReplacedByARegularFileOrFailsWithoutHanging/Folder.
INSTANTIATE_TEST_SUITE_P(AtThePidFile, PidFileObstacleTest, ::testing::ValuesIn(pid_file_obstacles),
                         [](const ::testing::TestParamInfo<PidFileObstacle>& info) { return info.param.name; });

}  // namespace
}  // namespace morvane::testing
