// The game's server list ping: one TCP connection, a handshake asking for the
// status state, a status request, and the server's JSON reply. Blocking, with
// hard timeouts; whatever goes wrong, the answer is the offline status.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/support/error.hpp"
#include "core/support/json_node.hpp"
#include "core/support/record.hpp"

namespace corvanel {

struct ServerStatus {
    bool online = false;
    std::optional<std::int64_t> players;
    std::optional<std::int64_t> max_players;
    std::string motd;
    std::string version;
    std::optional<std::uint64_t> latency_ms;  // the TCP connect alone
    std::optional<std::string> favicon;
    friend bool operator==(const ServerStatus&, const ServerStatus&) = default;
};

template <>
inline constexpr auto fields<ServerStatus> = record_fields("ServerStatus", field("online", &ServerStatus::online),
                                                           field("players", &ServerStatus::players),
                                                           field("max_players", &ServerStatus::max_players),
                                                           field("motd", &ServerStatus::motd),
                                                           field("version", &ServerStatus::version),
                                                           field("latency_ms", &ServerStatus::latency_ms),
                                                           field("favicon", &ServerStatus::favicon));

struct ServerAddress {
    std::string host;
    std::uint16_t port = 25565;
    friend bool operator==(const ServerAddress&, const ServerAddress&) = default;
};

// "host:port" when the text after the last colon is a port (an optional "+"
// and digits, at most 65535) and the host holds no colon; otherwise the whole
// text is the host on 25565. Bare IPv6 addresses thus keep the default port.
ServerAddress split_server_address(std::string_view address);

// The longest status JSON read.
inline constexpr std::uint32_t max_status_bytes = 1024 * 1024;
// Deeper JSON than this is not a status any server sends.
inline constexpr int max_status_depth = 512;

struct PingTimeouts {
    std::chrono::milliseconds connect{3000};
    std::chrono::milliseconds io{3000};  // each single read or write, and all of them together
};

// Never fails: every failure gives the offline status.
ServerStatus server_list_ping(std::string_view address, const PingTimeouts& timeouts = {});

// The description as one line of plain text: formatting codes dropped, white
// space runs joined into single spaces.
std::string motd_text(const Json& description);

// Appends the plain text of a chat component: strings, arrays in order, and an
// object's "text" then its "extra" list. Any depth, on an explicit stack.
void flatten_chat_text(const Json& value, std::string& out);

}  // namespace corvanel
