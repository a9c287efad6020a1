#pragma once
// A loopback HTTP server answering "server/info" with a chosen reply, for the launch's tests.
#include <httplib.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace morvane::testing {

struct InfoReply {
    int status = 200;
    std::string body;
};

class InfoShard {
public:
    InfoShard() {
        server_.Get("/server/info", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(mutex_);
            requests_.push_back(request.headers);
            response.status = reply_.status;
            response.set_content(reply_.body, "application/json");
        });
        server_.Get("/moved/server/info", [this](const httplib::Request&, httplib::Response& response) {
            response.set_redirect(base_url() + "server/info", 302);
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        // Bound and listening already: requests wait in the backlog until the loop runs.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() only ends a loop that already runs.
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~InfoShard() {
        server_.stop();
        thread_.join();
    }
    InfoShard(const InfoShard&) = delete;
    InfoShard& operator=(const InfoShard&) = delete;

    void set_reply(InfoReply reply) {
        std::lock_guard lock(mutex_);
        reply_ = std::move(reply);
    }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

    std::vector<httplib::Headers> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    InfoReply reply_{200,
                     R"({"server_ip":"127.0.0.1","server_port":"2593","test_server_ip":"127.0.0.2","test_server_port":"2594"})"};
    std::vector<httplib::Headers> requests_;
};

}  // namespace morvane::testing
