/*
 * Finds a Discord socket, builds the JSON payloads and exchanges them as length-prefixed frames.
 * Control starts in connect_discord, which tries candidate paths until one connects to a peer of
 * the expected user; the descriptor it returns is then passed to send_discord_frame. That call
 * writes a whole frame and blocks for a whole reply, so set_receive_timeout has to come before it
 * if the wait is to be bounded. The payload builders do no input or output themselves.
 */
#include "core/media/discord_ipc.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvanel {
namespace {

// Shifting out the lowest byte first fixes the wire order whatever the processor's own: 258
// becomes 02 01 00 00.
void put_u32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(char((value >> (8 * i)) & 0xff));
}

// The bytes are unsigned so that values from 0x80 up are not sign-extended into the higher bits;
// 00 01 00 00 reads as 256.
std::uint32_t get_u32(const unsigned char* bytes) {
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

Status send_all(int socket, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL: a Discord that went away must not end the launcher with SIGPIPE.
        ssize_t n = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(Error(errno_error(errno)).add_context("write to Discord"));
        }
        // A stream socket may accept only part of the buffer, so just the accepted bytes are
        // dropped and the loop sends the rest.
        bytes.remove_prefix(std::size_t(n));
    }
    return {};
}

Status receive_exactly(int socket, char* out, std::size_t size) {
    std::size_t have = 0;
    while (have < size) {
        ssize_t n = ::recv(socket, out + have, size - have, 0);
        if (n == 0) return fail("Discord closed the connection");
        if (n < 0) {
            if (errno == EINTR) continue;
            // With a receive timeout set, an expired wait shows up as EAGAIN. The timeout applies
            // to each recv call, so a reply arriving in pieces may take longer in total.
            if (errno == EAGAIN || errno == EWOULDBLOCK) return fail("Discord did not answer in time");
            return fail(Error(errno_error(errno)).add_context("read from Discord"));
        }
        have += std::size_t(n);
    }
    return {};
}

std::optional<OwnedFd> connect_socket(const fs::path& path, uid_t owner) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    // The path must be strictly shorter than sun_path: the zeroed address then supplies the
    // closing NUL. A NUL inside the text would cut the path short and name another socket.
    if (text.empty() || text.size() >= sizeof(address.sun_path) || text.find('\0') != std::string::npos)
        return std::nullopt;
    std::memcpy(address.sun_path, text.data(), text.size());
    OwnedFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket) return std::nullopt;
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) return std::nullopt;
    // The kernel supplies the peer's credentials, so the user id does not depend on anything the
    // other end sends.
    ucred peer{};
    socklen_t length = sizeof(peer);
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != owner)
        return std::nullopt;
    return socket;
}

// True for an empty text too, so callers check the length themselves.
bool is_ascii_digits(std::string_view text) {
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

std::string sorted_json_text(const Json& value) {
    // An indent of -1 puts everything on one line, and the replace handler turns invalid UTF-8
    // into U+FFFD where the default would throw.
    return with_sorted_keys(value).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string discord_frame(std::uint32_t opcode, const Json& payload) {
    std::string body = sorted_json_text(payload);
    std::string frame;
    frame.reserve(8 + body.size());
    put_u32(frame, opcode);
    // Counts the bytes of the JSON without the header: a body of "{}" gives length 2 and a frame
    // of 10 bytes.
    put_u32(frame, std::uint32_t(body.size()));
    frame += body;
    return frame;
}

Result<Json> send_discord_frame(int socket, std::uint32_t opcode, const Json& payload) {
    TRY(send_all(socket, discord_frame(opcode, payload)));
    unsigned char header[8];
    TRY(receive_exactly(socket, reinterpret_cast<char*>(header), sizeof header));
    std::uint32_t length = get_u32(header + 4);
    // Tested before the body is allocated, so the length a peer claims cannot demand a larger
    // buffer than the limit.
    if (length > discord_reply_limit) return fail("reply too long");
    std::string body(length, '\0');
    TRY(receive_exactly(socket, body.data(), body.size()));
    auto node = TRY(parse_json_strict(body).map_error(context("read Discord's reply")));
    return json_from_node(node);
}

std::vector<fs::path> discord_socket_paths(const EnvLookup& env, int n) {
    std::vector<fs::path> folders;
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"})
        if (auto value = env(name)) folders.emplace_back(*value);
    folders.emplace_back("/tmp");
    std::string name = "discord-ipc-" + std::to_string(n);
    std::vector<fs::path> paths;
    for (const fs::path& folder : folders) {
        paths.push_back(folder / name);
        paths.push_back(folder / "app/com.discordapp.Discord" / name);
        paths.push_back(folder / "snap.discord" / name);
    }
    return paths;
}

std::optional<OwnedFd> connect_discord(const EnvLookup& env, uid_t owner) {
    // The number is the outer loop: socket 0 is tried in every folder before socket 1 in any.
    for (int n = 0; n < discord_socket_numbers; ++n)
        for (const fs::path& path : discord_socket_paths(env, n))
            if (auto socket = connect_socket(path, owner)) return socket;
    return std::nullopt;
}

void set_receive_timeout(int socket, std::chrono::milliseconds timeout) {
    timeval wait{};
    wait.tv_sec = timeout.count() / 1000;
    // The remainder goes into microseconds, which must stay below a million: 1500 ms becomes 1 s
    // and 500,000 µs. A total of zero means waiting without limit.
    wait.tv_usec = (timeout.count() % 1000) * 1000;
    (void)::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
}

Json discord_handshake(const std::string& app_id) {
    Json payload = Json::object();
    payload["client_id"] = app_id;
    payload["v"] = 1;
    return payload;
}

Json discord_set_activity(const std::optional<Json>& activity, std::uint32_t pid, std::uint64_t now_ms) {
    Json args = Json::object();
    args["activity"] = activity ? *activity : Json(nullptr);
    args["pid"] = pid;
    Json payload = Json::object();
    payload["args"] = std::move(args);
    payload["cmd"] = "SET_ACTIVITY";
    payload["nonce"] = std::to_string(now_ms);
    return payload;
}

std::optional<std::string> presence_app_id(const Json& config) {
    if (!config.is_object()) return std::nullopt;
    auto it = config.find("app_id");
    if (it == config.end() || !it->is_string()) return std::nullopt;
    const std::string& id = it->get_ref<const std::string&>();
    if (id.size() < 17 || id.size() > 20 || !is_ascii_digits(id)) return std::nullopt;
    return id;
}

}  // namespace corvanel
