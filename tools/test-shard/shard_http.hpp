#pragma once
// What the in-process shard and the test-shard program share: CORS, the preflight, reply writing.
#include <httplib.h>

#include "test_shard.hpp"

namespace morvane::testing {

// Listens alone on its port: no SO_REUSEPORT, so a second server on a taken port fails to bind
// instead of sharing its requests (a shard left over from an earlier run would answer some of them).
void listen_exclusively(httplib::Server& server);

// Adds the CORS headers to every reply of the server and answers every preflight.
void allow_any_origin(httplib::Server& server);

// Writes the chosen reply: status, then the body with a declared length or chunked, in pieces of
// `chunk_size`, cut off after `abort_after` bytes.
void write_reply(const ShardReply& reply, httplib::Response& response);

}  // namespace morvane::testing
