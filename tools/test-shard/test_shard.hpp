#pragma once
// A stand-in for the shard API server, on loopback, for tests: each request answers with the reply
// the test chose, written the way the test chose (declared length or chunked, in pieces, cut off).
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace morvane::testing {

struct ShardReply {
    int status = 200;
    std::string body;
    std::string content_type = "application/octet-stream";
    std::optional<std::uint64_t> declared_length{};  // Content-Length to announce; none = chunked
    std::size_t chunk_size = 0;                      // bytes per write; 0 = all at once
    std::optional<std::uint64_t> abort_after{};      // close the connection after this many bytes
    std::chrono::milliseconds chunk_pause{0};        // wait between two writes
    std::vector<std::pair<std::string, std::string>> headers{};  // more reply headers (Location, ...)
    bool endless = false;                            // the body repeats without end (up to a declared length)
    std::optional<std::uint64_t> stall_after{};      // after this many bytes send nothing, the connection kept
    std::chrono::milliseconds head_delay{0};         // wait before the reply's head goes out
    std::chrono::milliseconds body_delay{0};         // wait between the head and the body's first byte
};

// A reply of `body` that declares its own length: the plain case.
ShardReply whole_reply(std::string body, int status = 200,
                       std::string content_type = "application/octet-stream");

class TestShard {
public:
    TestShard();  // binds 127.0.0.1 on an ephemeral port and serves
    ~TestShard();
    TestShard(const TestShard&) = delete;
    TestShard& operator=(const TestShard&) = delete;

    std::string base_url() const;  // "http://127.0.0.1:PORT/"
    int port() const;

    void set_files_reply(ShardReply);        // POST uo_files/get_files/
    void set_hashes_reply(ShardReply);       // GET  uo_files/hashes/ (+ CORS preflight for Platform)
    void set_server_info_reply(ShardReply);  // GET  server/info

    struct Request {
        std::string method, path, body;
        std::multimap<std::string, std::string> headers;  // names as the client sent them
        std::string header(const std::string& name) const;  // first value, any letter case; "" if none
    };
    // Every request received so far, in arrival order, preflights and unknown paths included.
    std::vector<Request> requests() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A loopback server that answers every request with the same bytes, exactly as given, and then
// closes the connection: replies that no HTTP server library writes, such as an interim
// "100 Continue" with no final status after it. It reads each request's head (and a body of
// declared length) first, so the client sees an orderly close.
class RawReplyServer {
public:
    explicit RawReplyServer(std::string reply);  // binds 127.0.0.1 on an ephemeral port and serves
    ~RawReplyServer();
    RawReplyServer(const RawReplyServer&) = delete;
    RawReplyServer& operator=(const RawReplyServer&) = delete;

    std::string base_url() const;  // "http://127.0.0.1:PORT/"

private:
    void serve();

    std::string reply_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// The headers that let a page of any origin read the replies and send the Platform header.
inline constexpr const char* cors_allow_origin = "*";
inline constexpr const char* cors_allow_headers = "Platform, Content-Type";
inline constexpr const char* cors_allow_methods = "GET, POST, OPTIONS";

}  // namespace morvane::testing
