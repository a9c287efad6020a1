/*
 * Tests the command bridge: ReplyChannel, which lets a call settle once, and dispatch_command,
 * which matches a command name, takes its arguments from JSON under strict types and runs the
 * matching body from a CommandBodies set. CallWatch stands in for the caller: it collects each
 * settlement and notices when the last copy of a channel is destroyed, so a test can wait until a
 * call can no longer be answered. RecordingBodies supplies bodies that log their calls and return
 * fixed results, so the table-driven test can check both the reply and whether a body ran. The
 * last tests use blocking bodies to show that calls are answered independently and run
 * concurrently.
 */
#include "bridge/commands.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fmt/format.h>
#include <mutex>
#include <thread>

#include "fake_app_handle.hpp"
#include "temp_dir.hpp"

namespace morvane {
namespace {

using namespace std::chrono_literals;

// Holds a settlement as the channel callback saw it: resolved is the ok flag, and value is the
// value passed. The defaulted == lets EXPECT_EQ compare whole vectors of replies.
struct Reply {
    bool resolved;
    Json value;
    bool operator==(const Reply&) const = default;
};

// Gives gtest readable failure text, such as resolved 1 or rejected "late".
std::ostream& operator<<(std::ostream& out, const Reply& reply) {
    return out << (reply.resolved ? "resolved " : "rejected ") << reply.value.dump();
}

Reply resolved(Json value) { return {true, std::move(value)}; }
Reply rejected(std::string text) { return {false, Json(std::move(text))}; }

// Watches one call: every settlement the channel lets through, and the moment the last copy of the
// channel is gone (the task is over and nothing can settle the call any more).
class CallWatch {
public:
    ReplyChannel channel() {
        // A shared_ptr that owns no object still runs its deleter when its last owner goes.
        // Because the callback below captures it, the deleter fires exactly when every copy of the
        // returned channel has been destroyed.
        auto released = std::shared_ptr<void>(nullptr, [state = state_](void*) {
            std::lock_guard lock(state->mutex);
            state->released = true;
            state->changed.notify_all();
        });
        // The callback records every call it receives. That only one call arrives per settlement
        // is a property of ReplyChannel, which the tests check through this log.
        return ReplyChannel([state = state_, released](bool ok, Json value) {
            std::lock_guard lock(state->mutex);
            state->replies.push_back({ok, std::move(value)});
            state->changed.notify_all();
        });
    }

    std::optional<Reply> first_reply(std::chrono::milliseconds timeout = 10s) {
        std::unique_lock lock(state_->mutex);
        // Returns the first settlement without waiting for release, for calls whose channel may
        // still be held, and returns nullopt after the timeout.
        if (!state_->changed.wait_for(lock, timeout, [&] { return !state_->replies.empty(); })) {
            return std::nullopt;
        }
        return state_->replies.front();
    }

    // All settlements once the channel is released.
    std::vector<Reply> all_replies(std::chrono::milliseconds timeout = 10s) {
        std::unique_lock lock(state_->mutex);
        // The wait ends on release, not on the first reply, so a second settlement made before
        // release is still caught. On timeout the failure is recorded and the replies gathered so
        // far are returned.
        state_->changed.wait_for(lock, timeout, [&] { return state_->released; });
        EXPECT_TRUE(state_->released) << "the call's channel is still held";
        return state_->replies;
    }

    bool answered() {
        std::lock_guard lock(state_->mutex);
        return !state_->replies.empty();
    }

private:
    // The watch shares this with every callback and deleter it hands out, so the state stays alive
    // while any channel copy does, even after the CallWatch itself is gone.
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<Reply> replies;
        bool released = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// ---- the reply channel -------------------------------------------------------------------------

TEST(ReplyChannelTest, SettlesOnceWhateverComesAfter) {
    CallWatch watch;
    {
        // reply and copy share one settlement. After resolve(1), the later reject on the copy and
        // the second resolve are dropped, and settled() reads true through either copy.
        ReplyChannel reply = watch.channel();
        const ReplyChannel copy = reply;
        EXPECT_FALSE(reply.settled());
        reply.resolve(Json(1));
        copy.reject(Json("late"));
        reply.resolve(Json(2));
        EXPECT_TRUE(copy.settled());
    }
    // all_replies waits until both copies have left the scope, so any late settlement would also
    // show up here.
    EXPECT_EQ(watch.all_replies(), std::vector{resolved(1)});
}

TEST(ReplyChannelTest, AChannelDroppedUnsettledRejectsTheCall) {
    CallWatch watch;
    { ReplyChannel reply = watch.channel(); }
    // Destroying the only copy while unsettled makes the channel reject by itself with this text.
    EXPECT_EQ(watch.all_replies(), std::vector{rejected("command ended without a reply")});
}

TEST(ReplyChannelTest, RacingSettlementsLetExactlyOneThrough) {
    CallWatch watch;
    {
        ReplyChannel reply = watch.channel();
        // The threads are declared after reply, so leaving the scope joins them before reply is
        // destroyed. Each thread holds its own copy, and four threads resolve while four reject,
        // yet only one settlement may pass.
        std::vector<std::jthread> threads;
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back([reply, i] { i % 2 ? reply.resolve(Json(i)) : reply.reject(Json(i)); });
        }
    }
    EXPECT_EQ(watch.all_replies().size(), 1u);
}

// ---- dispatch and argument taking --------------------------------------------------------------

// Bodies that record how they were called and answer with fixed results.
struct RecordingBodies {
    // Guards calls, because bodies may run on threads other than the test's.
    std::mutex mutex;
    std::vector<std::string> calls;

    void record(std::string call) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
    }

    // The lambdas capture this, so the RecordingBodies must outlive every dispatch that uses them.
    // call() waits for the channel's release, which keeps that order.
    CommandBodies bodies() {
        return {
            .get_files_in_game_folder =
                [this](AppHandle&) -> std::expected<std::vector<std::string>, std::string> {
                record("get_files_in_game_folder");
                return std::vector<std::string>{"a.txt", "b/c.txt"};
            },
            .calculate_sha256 = [this](const std::string& path,
                                       AppHandle&) -> std::expected<std::string, std::string> {
                record("calculate_sha256 " + Json(path).dump());
                return std::string(64, 'a');
            },
            .download_files =
                [this](const std::vector<std::string>& files, AppHandle&) {
                    record("download_files " + Json(files).dump());
                },
            .run_game = [this](AppHandle&, bool test_server, bool razor) -> std::expected<void, std::string> {
                record(fmt::format("run_game {} {}", test_server, razor));
                return {};
            },
            .is_client_running = [this]() -> std::expected<bool, std::string> {
                record("is_client_running");
                return false;
            },
        };
    }
};

// Dispatches with a fresh FakeAppHandle and waits for the channel's release, so the body has
// finished before the result is read. A missing reply becomes rejected "<no reply>" instead of
// reading from an empty vector.
Reply call(const std::string& name, Json args, const CommandBodies& bodies) {
    CallWatch watch;
    dispatch_command({name, std::move(args), std::make_shared<testing::FakeAppHandle>(), watch.channel()}, bodies);
    const auto replies = watch.all_replies();
    EXPECT_EQ(replies.size(), 1u) << name << " settled " << replies.size() << " times";
    return replies.empty() ? rejected("<no reply>") : replies.front();
}

struct BridgeCase {
    std::string name;
    Json args;
    Reply reply;
    std::string body_call;  // empty: the body must not run
};

// Rebuilds the expected rejection text. For example, missing("razor", "run_game") gives: invalid
// args `razor` for command `run_game`: command run_game missing required key razor.
std::string invalid(std::string_view key, std::string_view command, std::string_view detail) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, detail);
}
std::string missing(std::string_view key, std::string_view command) {
    return invalid(key, command, fmt::format("command {} missing required key {}", command, key));
}
std::string wrong(std::string_view key, std::string_view command, std::string_view found, std::string_view expected) {
    return invalid(key, command, fmt::format("invalid type: {}, expected {}", found, expected));
}

TEST(DispatchCommandTest, NamesMatchExactlyAndArgumentsAreTakenUnderStrictTypes) {
    const Json object = Json::object();
    const std::string sha = "calculate_sha256";
    const std::string run = "run_game";
    const std::string download = "download_files";
    // Names must match byte for byte: case, a trailing space and an embedded NUL all fail. The NUL
    // case uses explicit lengths so the character survives: 9 name bytes plus 8 for "command " and
    // 10 for " not found" make 27. Arguments are read in order (testServer before razor, so only
    // the first fault is reported) and extra keys are ignored. A value that is not an object is
    // reported as its first required key missing.
    const std::vector<BridgeCase> cases = {
        // names
        {"Run_game", object, rejected("command Run_game not found"), ""},
        {"run_game ", object, rejected("command run_game  not found"), ""},
        {"get_files", object, rejected("command get_files not found"), ""},
        {"IS_CLIENT_RUNNING", object, rejected("command IS_CLIENT_RUNNING not found"), ""},
        {"", object, rejected("command  not found"), ""},
        {std::string("run_game\0", 9), object, rejected(std::string("command run_game\0 not found", 27)), ""},
        // run_game: testServer, then razor
        {run, {{"testServer", true}, {"razor", false}}, resolved(nullptr), "run_game true false"},
        {run, {{"testServer", false}, {"razor", true}, {"extra", "x"}}, resolved(nullptr), "run_game false true"},
        {run, {{"testServer", "true"}, {"razor", true}}, rejected(wrong("testServer", run, "string \"true\"", "a boolean")), ""},
        {run, {{"testServer", 1}, {"razor", "no"}}, rejected(wrong("testServer", run, "integer `1`", "a boolean")), ""},
        {run, {{"testServer", nullptr}, {"razor", true}}, rejected(wrong("testServer", run, "null", "a boolean")), ""},
        {run, {{"testServer", 0.5}, {"razor", true}}, rejected(wrong("testServer", run, "floating point `0.5`", "a boolean")), ""},
        {run, {{"testServer", Json::array()}, {"razor", true}}, rejected(wrong("testServer", run, "sequence", "a boolean")), ""},
        {run, {{"testServer", object}, {"razor", true}}, rejected(wrong("testServer", run, "map", "a boolean")), ""},
        {run, {{"testServer", true}}, rejected(missing("razor", run)), ""},
        {run, {{"testServer", true}, {"razor", "false"}}, rejected(wrong("razor", run, "string \"false\"", "a boolean")), ""},
        {run, {{"TestServer", true}, {"razor", true}}, rejected(missing("testServer", run)), ""},
        {run, object, rejected(missing("testServer", run)), ""},
        {run, Json::array({true, true}), rejected(missing("testServer", run)), ""},
        {run, nullptr, rejected(missing("testServer", run)), ""},
        {run, "testServer", rejected(missing("testServer", run)), ""},
        // calculate_sha256: filePath
        {sha, {{"filePath", "ClassicUO/ClassicUO.exe"}}, resolved(std::string(64, 'a')), "calculate_sha256 \"ClassicUO/ClassicUO.exe\""},
        {sha, {{"filePath", ""}, {"other", 1}}, resolved(std::string(64, 'a')), "calculate_sha256 \"\""},
        {sha, object, rejected(missing("filePath", sha)), ""},
        {sha, {{"filepath", "a"}}, rejected(missing("filePath", sha)), ""},
        {sha, {{"filePath", 5}}, rejected(wrong("filePath", sha, "integer `5`", "a string")), ""},
        {sha, {{"filePath", -3}}, rejected(wrong("filePath", sha, "integer `-3`", "a string")), ""},
        {sha, {{"filePath", true}}, rejected(wrong("filePath", sha, "boolean `true`", "a string")), ""},
        {sha, {{"filePath", nullptr}}, rejected(wrong("filePath", sha, "null", "a string")), ""},
        {sha, {{"filePath", Json::array({"a"})}}, rejected(wrong("filePath", sha, "sequence", "a string")), ""},
        {sha, {{"filePath", "say \"hi\""}, {"filePath2", 1}}, resolved(std::string(64, 'a')), "calculate_sha256 \"say \\\"hi\\\"\""},
        // download_files: files
        {download, {{"files", Json::array()}}, resolved(nullptr), "download_files []"},
        {download, {{"files", {"a", "", "a"}}}, resolved(nullptr), "download_files [\"a\",\"\",\"a\"]"},
        {download, {{"files", "a.txt"}}, rejected(wrong("files", download, "string \"a.txt\"", "a sequence")), ""},
        {download, {{"files", {"a", 3, "b"}}}, rejected(wrong("files", download, "integer `3`", "a string")), ""},
        {download, {{"files", {"a", nullptr}}}, rejected(wrong("files", download, "null", "a string")), ""},
        {download, {{"files", {Json::array({"a"})}}}, rejected(wrong("files", download, "sequence", "a string")), ""},
        {download, {{"files", object}}, rejected(wrong("files", download, "map", "a sequence")), ""},
        {download, {{"files", false}}, rejected(wrong("files", download, "boolean `false`", "a sequence")), ""},
        {download, object, rejected(missing("files", download)), ""},
        {download, Json::array({Json::array({"a"})}), rejected(missing("files", download)), ""},
        // the two commands without arguments read nothing of what they are given
        {"get_files_in_game_folder", object, resolved({"a.txt", "b/c.txt"}), "get_files_in_game_folder"},
        {"get_files_in_game_folder", Json::array({1, 2}), resolved({"a.txt", "b/c.txt"}), "get_files_in_game_folder"},
        {"get_files_in_game_folder", nullptr, resolved({"a.txt", "b/c.txt"}), "get_files_in_game_folder"},
        {"is_client_running", {{"filePath", 5}}, resolved(false), "is_client_running"},
        {"is_client_running", 7, resolved(false), "is_client_running"},
    };
    // Each case gets fresh RecordingBodies, so one case's calls cannot appear in the next. An
    // empty body_call requires an empty call list, which shows the rejection happened before any
    // body ran.
    for (const auto& c : cases) {
        RecordingBodies bodies;
        const Reply reply = call(c.name, c.args, bodies.bodies());
        EXPECT_EQ(reply, c.reply) << c.name << ' ' << c.args.dump();
        const std::vector<std::string> expected_calls =
            c.body_call.empty() ? std::vector<std::string>{} : std::vector{c.body_call};
        EXPECT_EQ(bodies.calls, expected_calls) << c.name << ' ' << c.args.dump();
    }
}

TEST(DispatchCommandTest, AnUnknownNameIsRejectedBeforeDispatchReturns) {
    CallWatch watch;
    // Uses the overload without explicit bodies. answered() checks without waiting, so the
    // rejection must already be settled when dispatch_command returns.
    dispatch_command({"get_files", Json::object(), std::make_shared<testing::FakeAppHandle>(), watch.channel()});
    EXPECT_TRUE(watch.answered());
}

TEST(DispatchCommandTest, BodyOutcomesBecomeReplies) {
    RecordingBodies recording;
    CommandBodies bodies = recording.bodies();
    // Body errors pass through verbatim as the rejection text. A void success resolves to null,
    // and an empty file list resolves to an empty JSON array.
    bodies.run_game = [](AppHandle&, bool, bool) -> std::expected<void, std::string> {
        return std::unexpected(std::string("Failed to start client: gone"));
    };
    bodies.is_client_running = []() -> std::expected<bool, std::string> { return true; };
    bodies.calculate_sha256 = [](const std::string&, AppHandle&) -> std::expected<std::string, std::string> {
        return std::unexpected(std::string("Error reading file"));
    };
    bodies.get_files_in_game_folder = [](AppHandle&) -> std::expected<std::vector<std::string>, std::string> {
        return std::vector<std::string>{};
    };
    EXPECT_EQ(call("run_game", {{"testServer", true}, {"razor", true}}, bodies),
              rejected("Failed to start client: gone"));
    EXPECT_EQ(call("is_client_running", {}, bodies), resolved(true));
    EXPECT_EQ(call("calculate_sha256", {{"filePath", "a"}}, bodies), rejected("Error reading file"));
    EXPECT_EQ(call("get_files_in_game_folder", {}, bodies), resolved(Json::array()));
}

TEST(DispatchCommandTest, ABodyThatThrowsStillAnswersOnce) {
    RecordingBodies recording;
    CommandBodies bodies = recording.bodies();
    bodies.is_client_running = []() -> std::expected<bool, std::string> { throw std::runtime_error("boom"); };
    // The thrown exception's message becomes the only rejection, and call() checks that there is
    // exactly one.
    EXPECT_EQ(call("is_client_running", {}, bodies), rejected("boom"));
}

TEST(DispatchCommandTest, TheProductBodiesListAndDigestTheGameFolder) {
    testing::TempDir data;
    // The file sits in a game folder below the data directory. The listing gives paths relative to
    // that folder, and hashing reads the three bytes written here.
    data.write("Ultima Online - Morvane/ClassicUO/Data/Client/art.mul", "abc");
    auto app = std::make_shared<testing::FakeAppHandle>();
    app->data_dir = data.path().string();
    const auto product_call = [&](std::string name, Json args, std::shared_ptr<AppHandle> handle) {
        CallWatch watch;
        dispatch_command({std::move(name), std::move(args), std::move(handle), watch.channel()});
        auto replies = watch.all_replies();
        EXPECT_EQ(replies.size(), 1u);
        return replies.front();
    };
    EXPECT_EQ(product_call("get_files_in_game_folder", {}, app), resolved({"ClassicUO/Data/Client/art.mul"}));
    EXPECT_EQ(product_call("calculate_sha256", {{"filePath", "ClassicUO/Data/Client/art.mul"}}, app),
              resolved("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    // A path that names a directory cannot be opened as a file, so the call is rejected.
    EXPECT_EQ(product_call("calculate_sha256", {{"filePath", "ClassicUO"}}, app), rejected("Could not open file"));

    // With no data_dir set on the handle, both bodies reject with the same text.
    auto no_folder = std::make_shared<testing::FakeAppHandle>();
    EXPECT_EQ(product_call("get_files_in_game_folder", {}, no_folder), rejected("no resource dir"));
    EXPECT_EQ(product_call("calculate_sha256", {{"filePath", "a"}}, no_folder), rejected("no resource dir"));
}

// ---- calls that block ---------------------------------------------------------------------------

// An application handle whose folder lookup waits until it is let go: a body that holds its worker.
class BlockingAppHandle : public testing::FakeAppHandle {
public:
    // Signals entry, then holds the calling thread until release(). This handle never sets
    // data_dir, so after release the body rejects with no resource dir.
    std::optional<std::string> app_data_dir() override {
        std::unique_lock lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
        return data_dir;
    }
    bool wait_entered() {
        std::unique_lock lock(mutex_);
        // Returns false if no body reached the lookup within ten seconds.
        return changed_.wait_for(lock, 10s, [&] { return entered_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool released_ = false;
};

TEST(DispatchCommandTest, ABlockedBodyKeepsNoOtherCallFromBeingAnswered) {
    auto blocking = std::make_shared<BlockingAppHandle>();
    CallWatch held;
    dispatch_command({"get_files_in_game_folder", {}, blocking, held.channel()});
    // Waiting for entry makes sure the first body is blocked in the lookup before the second call
    // is made.
    ASSERT_TRUE(blocking->wait_entered());

    CallWatch second;
    dispatch_command({"get_files_in_game_folder", {}, std::make_shared<testing::FakeAppHandle>(), second.channel()});
    // The second call is answered while the first still blocks. This shows dispatch_command
    // returned without finishing the body, and that the blocked body holds up no other call.
    EXPECT_EQ(second.first_reply(), rejected("no resource dir"));
    EXPECT_FALSE(held.answered());

    blocking->release();
    // Once let go, the held call settles exactly once and its channel is released.
    EXPECT_EQ(held.all_replies(), std::vector{rejected("no resource dir")});
}

TEST(DispatchCommandTest, CallsOfOneCommandRunAtTheSameTime) {
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    RecordingBodies recording;
    CommandBodies bodies = recording.bodies();
    // Each body waits until both run: two calls served one after the other would never end.
    bodies.run_game = [&](AppHandle&, bool, bool) -> std::expected<void, std::string> {
        std::unique_lock lock(mutex);
        ++running;
        changed.notify_all();
        // If the two calls were served one after the other, the first would time out after ten
        // seconds and reject with ran alone, failing the expectations below.
        if (!changed.wait_for(lock, 10s, [&] { return running == 2; })) {
            return std::unexpected(std::string("ran alone"));
        }
        return {};
    };
    // mutex, changed and running are captured by reference. all_replies waits for both channels to
    // be released, so the bodies finish before these locals go out of scope.
    CallWatch first, second;
    const Json args = {{"testServer", true}, {"razor", false}};
    dispatch_command({"run_game", args, std::make_shared<testing::FakeAppHandle>(), first.channel()}, bodies);
    dispatch_command({"run_game", args, std::make_shared<testing::FakeAppHandle>(), second.channel()}, bodies);
    EXPECT_EQ(first.all_replies(), std::vector{resolved(nullptr)});
    EXPECT_EQ(second.all_replies(), std::vector{resolved(nullptr)});
}

}  // namespace
}  // namespace morvane
