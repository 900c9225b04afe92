// One exchange with the online service: the bearer token, a 15 s limit on the
// whole exchange, and the reply turned into a JSON value or one sentence for
// the player. The token goes only into the Authorization header: never into a
// log line or an error text, and never to another host after a redirect.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "core/net/http.hpp"
#include "core/support/async.hpp"
#include "core/support/error.hpp"
#include "core/support/json_node.hpp"

namespace corvanel {

inline constexpr std::chrono::milliseconds online_request_timeout{15'000};

struct OnlineCall {
    std::string method;  // "GET" or "POST"
    std::string url;     // the base and the path, joined as they are
    std::string token;
    std::optional<Json> body;  // sent as compact JSON
};

// A 2xx reply is its body as JSON (null when empty, cut off or not JSON).
// Otherwise the reply's `error` text, else "The online service said 503
// Service Unavailable."; a request that gets no reply head fails with
// "Corvanel's online service is not reachable: " and the client's text. Every
// failure keeps the kind of its status or transfer (and a 429's wait).
Async<Result<Json>> call_online_service(const HttpClient& client, OnlineCall call);

// The body as JSON, or null when it is not exactly one JSON value.
Json json_or_null(const std::string& body);

}  // namespace corvanel
