#pragma once
// The command bridge: the page's calls of native commands, their arguments and their replies.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_handle.hpp"

namespace morvane {

// Settles one page promise exactly once, resolved or rejected with a JSON value. Copies share the
// one promise; a channel dropped unsettled rejects it, so no call is left without an answer.
class ReplyChannel {
public:
    using Sink = std::function<void(bool resolved, Json value)>;

    explicit ReplyChannel(Sink sink);

    void resolve(Json value) const;
    void reject(Json value) const;
    bool settled() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

struct Invocation {
    std::string name;
    Json args;
    // The invoking window's application handle; never taken from the page's arguments.
    std::shared_ptr<AppHandle> app;
    ReplyChannel reply;
};

inline constexpr std::string_view command_not_found_text = "command {} not found";
inline constexpr std::string_view reply_dropped_text = "command ended without a reply";
inline constexpr std::string_view task_not_started_text = "command {} could not be started: {}";

// The bodies the five commands run, in the parameter order of their handlers. The product's set is
// the one below; tests hand in their own to watch what the bridge passes and makes of results.
struct CommandBodies {
    std::function<std::expected<std::vector<std::string>, std::string>(AppHandle&)>
        get_files_in_game_folder;
    std::function<std::expected<std::string, std::string>(const std::string& file_path, AppHandle&)>
        calculate_sha256;
    std::function<void(const std::vector<std::string>& files, AppHandle&)> download_files;
    std::function<std::expected<void, std::string>(AppHandle&, bool test_server, bool razor)>
        run_game;
    std::function<std::expected<bool, std::string>()> is_client_running;
};

const CommandBodies& product_command_bodies();

// The shell's command handler: matches the name exactly and starts the command's handler as a
// task, or rejects at once. Returns without waiting for the task.
void dispatch_command(Invocation invocation);
void dispatch_command(Invocation invocation, const CommandBodies& bodies);

}  // namespace morvane
