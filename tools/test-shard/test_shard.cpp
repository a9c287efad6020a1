/*
 * Runs loopback HTTP servers for tests: TestShard answers three fixed routes with replies a test
 * can change at any time, and RawReplyServer sends one fixed byte string on every connection.
 * TestShard keeps its server, thread, replies and request log in Impl, guarded by one mutex shared
 * by the handler threads and the setters. Each GET or POST is logged, then a copy of the matching
 * reply is handed to write_reply; OPTIONS is logged and answered with 204. RawReplyServer serves
 * connections one at a time on its own thread: read one request, write the bytes, half-close,
 * drain.
 */
#include "test_shard.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <strings.h>
#include <thread>

#include "shard_http.hpp"

namespace morvane::testing {

// Setting declared_length makes write_reply send a Content-Length body instead of a chunked one;
// for "{}" the length is 2.
ShardReply whole_reply(std::string body, int status, std::string content_type) {
    ShardReply reply;
    reply.status = status;
    reply.declared_length = body.size();
    reply.body = std::move(body);
    reply.content_type = std::move(content_type);
    return reply;
}

// Compares names case-insensitively and returns the first match in iteration order; an absent
// header and an empty value both give an empty string.
std::string TestShard::Request::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        // Equal lengths let the loop index both strings with one counter.
        if (key.size() != name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < key.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(key[i])) ==
                   std::tolower(static_cast<unsigned char>(name[i]));
        if (same) return value;
    }
    return {};
}

namespace {

constexpr const char* files_path = "/uo_files/get_files/";
constexpr const char* hashes_path = "/uo_files/hashes/";
constexpr const char* server_info_path = "/server/info";

ShardReply default_server_info() {
    return whole_reply(
        R"({"server_ip":"127.0.0.1","server_port":"2593","test_server_ip":"127.0.0.1","test_server_port":"2594"})",
        200, "application/json");
}

}  // namespace

struct TestShard::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;

    mutable std::mutex mutex;
    ShardReply files = whole_reply("");
    ShardReply hashes = whole_reply("{}", 200, "application/json");
    ShardReply server_info = default_server_info();
    std::vector<Request> requests;

    void record(const httplib::Request& req) {
        Request r{req.method, req.path, req.body, {}};
        for (const auto& [key, value] : req.headers) r.headers.emplace(key, value);
        std::lock_guard lock(mutex);
        requests.push_back(std::move(r));
    }

    // Returns a copy taken under the lock, so a setter called while the reply is being written
    // cannot change it. Paths must match exactly; anything else, or another method, gets 404.
    ShardReply reply_for(const std::string& method, const std::string& path) {
        std::lock_guard lock(mutex);
        if (method == "POST" && path == files_path) return files;
        if (method == "GET" && path == hashes_path) return hashes;
        if (method == "GET" && path == server_info_path) return server_info;
        return whole_reply("Not Found", 404, "text/plain");
    }
};

TestShard::TestShard() : impl_(std::make_unique<Impl>()) {
    auto& server = impl_->server;
    listen_exclusively(server);
    allow_any_origin(server);
    // Every request is recorded before its reply goes out, so a client that got its answer finds
    // its request in the log.
    const auto serve = [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) {
        impl->record(req);
        write_reply(impl->reply_for(req.method, req.path), res);
    };
    // The ".*" pattern sends every path to `serve`, leaving route selection to reply_for.
    server.Get(".*", serve);
    server.Post(".*", serve);
    server.Options(".*", [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) {
        impl->record(req);
        res.status = 204;
        res.set_header("Access-Control-Max-Age", "600");
    });
    server.set_keep_alive_timeout(1);

    // A port of 0 or below means binding failed; otherwise it is the port the system picked.
    impl_->port = server.bind_to_any_port("127.0.0.1");
    if (impl_->port <= 0) throw std::runtime_error("test shard: cannot bind 127.0.0.1");
    // Capturing `server` by reference holds because Impl stays at one heap address for the
    // TestShard's whole life.
    impl_->thread = std::thread([&server] { server.listen_after_bind(); });
    // The socket listens already; waiting for the loop makes stop() in the destructor reliable.
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestShard::~TestShard() {
    // stop() makes listen_after_bind return, so the join cannot wait for ever.
    impl_->server.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

std::string TestShard::base_url() const {
    return "http://127.0.0.1:" + std::to_string(impl_->port) + "/";
}

int TestShard::port() const { return impl_->port; }

void TestShard::set_files_reply(ShardReply reply) {
    std::lock_guard lock(impl_->mutex);
    impl_->files = std::move(reply);
}

void TestShard::set_hashes_reply(ShardReply reply) {
    std::lock_guard lock(impl_->mutex);
    impl_->hashes = std::move(reply);
}

void TestShard::set_server_info_reply(ShardReply reply) {
    std::lock_guard lock(impl_->mutex);
    impl_->server_info = std::move(reply);
}

std::vector<TestShard::Request> TestShard::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

// The zeroed address has port 0, so bind picks a free port, which getsockname then reads back.
RawReplyServer::RawReplyServer(std::string reply) : reply_(std::move(reply)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd_, 16) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // The descriptor is closed here because a constructor that throws runs no destructor.
        if (listen_fd_ >= 0) ::close(listen_fd_);
        throw std::runtime_error("raw reply server: cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    // The thread starts only after port_ is set and the socket listens.
    thread_ = std::thread([this] { serve(); });
}

RawReplyServer::~RawReplyServer() {
    // Wakes the accept below, which then fails and ends the loop.
    ::shutdown(listen_fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(listen_fd_);
}

std::string RawReplyServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

namespace {

// The request's head and, when it declares one, its body; false when the client went away first.
bool read_request(int fd) {
    std::string received;
    char buffer[4096];
    std::size_t head_end = std::string::npos;
    std::size_t wanted = 0;
    // Reads until the head and its declared body have arrived: a head ending at 100 with
    // Content-Length 5 needs 100 + 4 + 5 = 109 bytes.
    while (head_end == std::string::npos || received.size() < head_end + 4 + wanted) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        // Zero means the client closed; a negative value is an error or the ten-second receive
        // timeout.
        if (n <= 0) return false;
        received.append(buffer, static_cast<std::size_t>(n));
        if (head_end == std::string::npos && (head_end = received.find("\r\n\r\n")) != std::string::npos) {
            // The scan starts at the first line break, so the request line is never taken for a
            // header.
            for (std::size_t at = received.find("\r\n"); at < head_end; at = received.find("\r\n", at + 2)) {
                if (strncasecmp(received.c_str() + at + 2, "content-length:", 15) == 0) {
                    wanted = std::strtoull(received.c_str() + at + 17, nullptr, 10);
                }
            }
        }
    }
    return true;
}

}  // namespace

void RawReplyServer::serve() {
    while (true) {
        // Connections are taken one at a time, so a second client waits until the first one is
        // finished.
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // After the destructor's shutdown, accept fails with another error and the loop ends.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        // A client that never sends or never closes does not hold the server for ever.
        const timeval patience{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        if (read_request(fd)) {
            std::size_t sent = 0;
            while (sent < reply_.size()) {
                // MSG_NOSIGNAL turns a write to a closed client into an error here instead of a
                // SIGPIPE.
                const ssize_t n = ::send(fd, reply_.data() + sent, reply_.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
        }
        ::shutdown(fd, SHUT_WR);
        // Until the client has closed its side, so the close never resets the connection.
        char rest[1024];
        // The drain ends when the client closes or the receive timeout expires.
        while (::recv(fd, rest, sizeof rest, 0) > 0) {
        }
        ::close(fd);
    }
}

}  // namespace morvane::testing
