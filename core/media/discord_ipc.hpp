// Discord's local IPC: frames of a little-endian opcode and length followed by
// compact JSON, over a Unix stream socket named "discord-ipc-N" in the user's
// runtime or temporary folder.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/support/error.hpp"
#include "core/support/json_node.hpp"
#include "core/support/owned_fd.hpp"
#include "core/support/paths.hpp"

namespace corvanel {

namespace fs = std::filesystem;

inline constexpr std::uint32_t discord_handshake_opcode = 0;
inline constexpr std::uint32_t discord_command_opcode = 1;
// A reply may carry at most this many bytes of JSON.
inline constexpr std::uint32_t discord_reply_limit = 65536;
inline constexpr int discord_socket_numbers = 10;

// Compact JSON with the members of every object in byte order of their keys.
std::string sorted_json_text(const Json& value);

// The 8-byte header and the payload as one buffer.
std::string discord_frame(std::uint32_t opcode, const Json& payload);

// Writes one frame and reads one reply frame: the reply's JSON, or why not
// ("reply too long" past 65,536 bytes; a timeout, a short read or a closed
// socket). The reply's opcode is not looked at.
Result<Json> send_discord_frame(int socket, std::uint32_t opcode, const Json& payload);

// Where socket `n` may be, in the order tried: under $XDG_RUNTIME_DIR,
// $TMPDIR, $TMP, $TEMP (each when set) and /tmp, the folder itself, then
// "app/com.discordapp.Discord", then "snap.discord".
std::vector<fs::path> discord_socket_paths(const EnvLookup& env, int n);

// The first socket that accepts, searching n = 0..9 (the variables read anew
// for each n). A socket whose other end runs as another user than `owner` is
// passed over: anyone may create a socket in /tmp.
std::optional<OwnedFd> connect_discord(const EnvLookup& env, uid_t owner);

// Replies slower than this count as failed.
void set_receive_timeout(int socket, std::chrono::milliseconds timeout);

// {"client_id": app id, "v": 1}
Json discord_handshake(const std::string& app_id);

// SET_ACTIVITY with `activity` (null for a clear), the launcher's process id
// and the wall-clock milliseconds as the nonce.
Json discord_set_activity(const std::optional<Json>& activity, std::uint32_t pid, std::uint64_t now_ms);

// The configuration's `app_id`: a string of 17 to 20 ASCII digits, else none.
std::optional<std::string> presence_app_id(const Json& config);

}  // namespace corvanel
