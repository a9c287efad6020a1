#pragma once
// The command bridge: the page's calls of native commands, their arguments and their replies.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app_handle.hpp"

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

// The shell's command handler: matches the name exactly and starts the command's handler as a
// task, or rejects at once. Returns without waiting for the task.
void dispatch_command(Invocation invocation);

}  // namespace morvane
