// The private link between the launcher and one running game with the client
// mod: a Unix socket only that game learns of (its path and a secret go to the
// game in its environment), one JSON request per line, one reply per request.
// The requests themselves are in app/link/requests.hpp.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/local/stream_protocol.hpp>

#include "app/command_plumbing.hpp"
#include "core/support/async.hpp"
#include "core/support/error.hpp"
#include "core/support/json_node.hpp"

namespace corvanel {

struct App;
class Shell;
class Runtime;

using LinkSocket = asio::local::stream_protocol::socket;
using LinkAcceptor = asio::local::stream_protocol::acceptor;

inline constexpr std::size_t ipc_read_limit = 65'536;  // per connection, in all
inline constexpr std::size_t ipc_read_buffer = 8'192;
inline constexpr std::string_view ipc_pipe_variable = "CORVANEL_IPC_PIPE";
inline constexpr std::string_view ipc_secret_variable = "CORVANEL_IPC_SECRET";

// One open link, owned by the game session (GameSessions). Dropping the last handle stops the
// accept loop (on the loop's own executor) and deletes the socket file;
// connections already accepted go on until the game closes them.
struct GameLink {
    std::string socket_path;  // the path as UTF-8 text: the game's CORVANEL_IPC_PIPE
    std::string secret;       // 64 lowercase hex digits: CORVANEL_IPC_SECRET
    std::filesystem::path socket_file;
    std::shared_ptr<LinkAcceptor> acceptor;

    GameLink() = default;
    GameLink(const GameLink&) = delete;
    GameLink& operator=(const GameLink&) = delete;
    ~GameLink();
};
using IpcLink = GameLink;

// 2n lowercase hex digits from n bytes of the system's random source.
Result<std::string> random_hex(std::size_t bytes);

// Equal once every "-" is gone, ASCII letters compared without case.
bool same_uuid(std::string_view a, std::string_view b);

// The same length and every byte equal, looked at in full whatever differs.
bool same_secret(std::string_view a, std::string_view b);

// Any local process of the user can connect; until a connection has sent the
// secret it holds a descriptor for nothing, so such connections are few and brief.
struct LinkOptions {
    std::chrono::milliseconds handshake_limit{5'000};  // then a connection without the secret is closed
    std::size_t unverified_limit = 16;                 // more connections waiting for it are closed at once
};

// Binds "corvanel-<24 hex>.sock" in TMPDIR (else /tmp), mode 0600, and starts
// the accept loop on the runtime's workers. Returns at once.
Result<std::shared_ptr<GameLink>> open_ipc_listener(CommandContext ctx, LinkOptions options = {});

// Removes from TMPDIR (else /tmp) the sockets that links of runs which are
// gone left: this program's names, this user's, refusing connections.
void remove_stale_link_sockets();

// {"data":…,"ok":true} or {"error":…,"ok":false}, compact, keys in byte order
// at every level, invalid UTF-8 replaced, LF at the end. Never throws.
std::string ipc_reply_line(const Result<Json>& outcome);

// ---- what the launch needs ---------------------------------------------------

// The game a link is opened for.
struct LinkTarget {
    std::string instance_id;
};

// What the launch keeps of a link: the handle to hand to the game's watcher
// (GameWatch::link) and the variables for the game's environment.
struct GameLinkHandle {
    std::shared_ptr<GameLink> link;
    std::vector<std::pair<std::string, std::string>> environment() const;
};

// Opens a link for the game and records it in the game session (GameSessions), replacing (and
// so closing) the instance's older one. The watcher closes it when the game
// ends; a launch that fails before that calls close_game_link.
Result<GameLinkHandle> open_game_link(App& app, Shell& shell, Runtime& runtime, const LinkTarget& target);

// Removes the instance's link when it is still `link`, and closes it.
void close_game_link(App& app, const std::string& instance_id, const std::shared_ptr<GameLink>& link);

// Every link, at the program's exit, while the runtime still runs.
void close_all_game_links(App& app);

}  // namespace corvanel
