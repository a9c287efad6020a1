#include "shard_http.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <thread>

namespace morvane::testing {

void listen_exclusively(httplib::Server& server) {
    server.set_socket_options([](socket_t sock) {
        // Only what lets a restarted server take its port while old connections linger.
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
}

void allow_any_origin(httplib::Server& server) {
    server.set_default_headers({
        {"Access-Control-Allow-Origin", cors_allow_origin},
        {"Access-Control-Allow-Headers", cors_allow_headers},
        {"Access-Control-Allow-Methods", cors_allow_methods},
    });
}

namespace {

// Bodies that must not have one whatever the test asks.
bool status_has_no_body(int status) { return status == 204 || status == 304 || status < 200; }

// Where the bytes from `sent` on lie in the body, which an endless reply repeats.
std::size_t body_at(const ShardReply& reply, std::uint64_t sent) {
    return static_cast<std::size_t>(reply.endless && !reply.body.empty() ? sent % reply.body.size() : sent);
}

// How many bytes the next write may carry once `sent` bytes have gone out.
std::size_t next_piece(const ShardReply& reply, std::uint64_t sent, std::uint64_t room) {
    const std::uint64_t limit = std::min(reply.abort_after.value_or(std::numeric_limits<std::uint64_t>::max()),
                                         reply.stall_after.value_or(std::numeric_limits<std::uint64_t>::max()));
    std::uint64_t n = std::min<std::uint64_t>({room, reply.body.size() - body_at(reply, sent), limit - sent});
    if (reply.chunk_size > 0) n = std::min<std::uint64_t>(n, reply.chunk_size);
    return static_cast<std::size_t>(n);
}

bool cut_off(const ShardReply& reply, std::uint64_t sent) {
    return reply.abort_after && sent >= *reply.abort_after;
}

bool body_done(const ShardReply& reply, std::uint64_t sent) { return !reply.endless && sent >= reply.body.size(); }

// Holds a stalled reply's connection open, sending nothing, until the server stops.
void stall(const std::atomic<bool>* stopping) {
    while (stopping && !stopping->load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

bool stalls(const ShardReply& reply, std::uint64_t sent) { return reply.stall_after && sent >= *reply.stall_after; }

// Waits `length`, or less once the server stops.
void pause(std::chrono::milliseconds length, const std::atomic<bool>* stopping) {
    const auto until = std::chrono::steady_clock::now() + length;
    while (std::chrono::steady_clock::now() < until && !(stopping && stopping->load()))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Before the first byte of the body: its delay.
void before_body(const ShardReply& reply, std::uint64_t sent, const std::atomic<bool>* stopping) {
    if (sent == 0 && reply.body_delay.count() > 0) pause(reply.body_delay, stopping);
}

}  // namespace

void write_reply(const ShardReply& reply, httplib::Response& response, const std::atomic<bool>* stopping) {
    // The head goes out once the handler returns.
    if (reply.head_delay.count() > 0) pause(reply.head_delay, stopping);
    response.status = reply.status;
    for (const auto& [name, value] : reply.headers) response.set_header(name, value);
    if (status_has_no_body(reply.status)) return;

    auto shared = std::make_shared<const ShardReply>(reply);
    if (reply.declared_length) {
        response.set_content_provider(
            static_cast<std::size_t>(*reply.declared_length), reply.content_type,
            [shared, stopping](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                before_body(*shared, offset, stopping);
                if (stalls(*shared, offset)) stall(stopping);
                // Returning false closes the connection: a body cut short of what was declared.
                if (cut_off(*shared, offset) || stalls(*shared, offset) || body_done(*shared, offset)) return false;
                if (offset > 0 && shared->chunk_pause.count() > 0)
                    std::this_thread::sleep_for(shared->chunk_pause);
                const std::size_t n = next_piece(*shared, offset, length);
                return sink.write(shared->body.data() + body_at(*shared, offset), n);
            });
        return;
    }
    response.set_chunked_content_provider(
        reply.content_type, [shared, stopping](std::size_t offset, httplib::DataSink& sink) {
            before_body(*shared, offset, stopping);
            if (stalls(*shared, offset)) stall(stopping);
            // A chunked body cut off gets no last chunk, so the client sees the break.
            if (cut_off(*shared, offset) || stalls(*shared, offset)) return false;
            if (body_done(*shared, offset)) {
                sink.done();
                return true;
            }
            if (offset > 0 && shared->chunk_pause.count() > 0)
                std::this_thread::sleep_for(shared->chunk_pause);
            const std::size_t n = next_piece(*shared, offset, shared->body.size());
            return sink.write(shared->body.data() + body_at(*shared, offset), n);
        });
}

}  // namespace morvane::testing
