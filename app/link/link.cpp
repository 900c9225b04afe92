#include "app/link/link.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <system_error>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/write.hpp>

#include "app/link/requests.hpp"
#include "app/runtime.hpp"
#include "app/state.hpp"
#include "core/accounts/crypto.hpp"
#include "core/support/files.hpp"
#include "core/support/text.hpp"

namespace corvanel {

namespace fs = std::filesystem;

namespace {

using namespace asio::experimental::awaitable_operators;

constexpr auto as_tuple_awaitable = asio::experimental::as_tuple(asio::use_awaitable);

// A received line as a request value: null when it is not JSON.
Json parse_ipc_line(std::string_view line);

// Lines of one connection: LF-terminated (a CR before the LF dropped), UTF-8,
// a last line without LF counted; at most ipc_read_limit bytes are read.
class IpcLineReader {
public:
    explicit IpcLineReader(LinkSocket& socket) : socket_(socket) {}
    // The next line, none at the end of input, or the read error.
    Async<Result<std::optional<std::string>>> read_ipc_line();

private:
    LinkSocket& socket_;
    std::string pending_;
    std::size_t read_total_ = 0;
    bool ended_ = false;
};

fs::path temp_folder() {
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir && *tmpdir) return tmpdir;
    return "/tmp";
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

std::string without_dashes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '-') out += c;
    return out;
}

// The handshake's "secret" when it is a string, else the empty text.
std::string handshake_secret(std::string_view line) {
    Json value = parse_ipc_line(line);
    if (!value.is_object()) return "";
    auto found = value.find("secret");
    if (found == value.end() || !found->is_string()) return "";
    return found->get<std::string>();
}

Async<Status> write_all(LinkSocket& socket, const std::string& bytes) {
    auto writing = asio::async_write(socket, asio::buffer(bytes), as_tuple_awaitable);
    auto [error, written] = co_await std::move(writing);
    if (error) co_return fail("write to the game: " + error.message());
    if (written != bytes.size()) co_return fail("write to the game: the game took no more bytes");
    co_return Status{};
}

// "corvanel-" + 24 lowercase hex digits + ".sock", as open_ipc_listener names them.
bool is_link_socket_name(std::string_view name) {
    constexpr std::string_view prefix = "corvanel-", suffix = ".sock";
    if (name.size() != prefix.size() + 24 + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
        return false;
    std::string_view hex = name.substr(prefix.size(), 24);
    return hex.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The file names of the sockets that processes hold bound right now, as the
// system lists them; none when it cannot be read.
std::optional<std::set<std::string>> bound_socket_names() {
    auto text = read_file("/proc/net/unix");
    if (!text) return std::nullopt;
    std::set<std::string> names;
    std::istringstream lines(*text);
    std::string line;
    std::getline(lines, line);  // the heading
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string field, path;
        for (int i = 0; i < 7 && fields >> field; ++i) {
        }
        if (fields >> path) names.insert(fs::path(path).filename().string());
    }
    return names;
}

// A socket file of this user that no running process holds, and on which
// nobody accepts: its run is gone. One that is bound but not listening yet is
// still held.
bool is_dead_link_socket(const fs::path& path, const std::set<std::string>& bound) {
    if (bound.contains(path.filename().string())) return false;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != ::geteuid()) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.native().size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool refused = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno == ECONNREFUSED;
    ::close(fd);
    return refused;
}

}  // namespace

void remove_stale_link_sockets() {
    auto bound = bound_socket_names();
    if (!bound) return;
    std::error_code ec;
    for (fs::directory_iterator it(temp_folder(), ec), end; !ec && it != end; it.increment(ec)) {
        if (is_link_socket_name(it->path().filename().native()) && is_dead_link_socket(it->path(), *bound))
            ::unlink(it->path().c_str());
    }
}

GameLink::~GameLink() {
    if (acceptor) {
        // The loop waits on the acceptor on its own strand; closing it there
        // ends the wait without racing it.
        auto executor = acceptor->get_executor();
        asio::post(executor, [acceptor = std::move(acceptor)] {
            asio::error_code ignored;
            acceptor->close(ignored);
        });
    }
    std::error_code ignored;
    if (!socket_file.empty()) fs::remove(socket_file, ignored);
}

Result<std::string> random_hex(std::size_t bytes) {
    auto random = random_bytes(bytes);
    if (!random) return fail("system random source");
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes * 2);
    for (unsigned char b : *random) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

bool same_uuid(std::string_view a, std::string_view b) {
    std::string x = without_dashes(a), y = without_dashes(b);
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i)
        if (ascii_lower(x[i]) != ascii_lower(y[i])) return false;
    return true;
}

bool same_secret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char differs = 0;
    for (std::size_t i = 0; i < a.size(); ++i) differs |= static_cast<unsigned char>(a[i] ^ b[i]);
    return differs == 0;
}

std::string ipc_reply_line(const Result<Json>& outcome) {
    try {
        nlohmann::json reply = nlohmann::json::object();  // its objects keep keys in byte order
        if (outcome) {
            reply["data"] = nlohmann::json(*outcome);
            reply["ok"] = true;
        } else {
            reply["error"] = outcome.error().text();
            reply["ok"] = false;
        }
        return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    } catch (...) {
        return "{\"error\":\"The reply could not be written.\",\"ok\":false}\n";
    }
}

namespace {

Json parse_ipc_line(std::string_view line) {
    auto node = parse_json_strict(line);
    if (!node) return Json(nullptr);
    return json_from_node(*node);
}

Async<Result<std::optional<std::string>>> IpcLineReader::read_ipc_line() {
    for (;;) {
        auto lf = pending_.find('\n');
        if (lf != std::string::npos || (ended_ && !pending_.empty())) {
            std::string line = pending_.substr(0, lf == std::string::npos ? pending_.size() : lf);
            pending_.erase(0, lf == std::string::npos ? pending_.size() : lf + 1);
            if (!is_valid_utf8(line)) co_return fail("the game sent a line that is not UTF-8");
            if (!line.empty() && line.back() == '\r') line.pop_back();
            co_return std::optional<std::string>(std::move(line));
        }
        if (ended_) co_return std::optional<std::string>();
        if (read_total_ >= ipc_read_limit) {
            ended_ = true;
            continue;
        }
        char buffer[ipc_read_buffer];
        std::size_t room = std::min(sizeof buffer, ipc_read_limit - read_total_);
        auto reading = socket_.async_read_some(asio::buffer(buffer, room), as_tuple_awaitable);
        auto [error, count] = co_await std::move(reading);
        read_total_ += count;
        pending_.append(buffer, count);
        if (error == asio::error::eof) {
            ended_ = true;
        } else if (error) {
            co_return fail("read from the game: " + error.message());
        }
    }
}

// The connections of one link that have not sent the secret yet; one counts
// from its accept to the end of its handshake.
struct Unverified {
    std::atomic<std::size_t> count{0};
};

struct UnverifiedTurn {
    std::shared_ptr<Unverified> unverified;
    ~UnverifiedTurn() { end(); }
    void end() {
        if (unverified) std::exchange(unverified, nullptr)->count -= 1;
    }
};

// The handshake within its time limit, then requests one at a time, each
// answered before the next is read.
Async<Status> ipc_connection(LinkSocket socket, CommandContext ctx, std::string secret, LinkOptions options,
                             std::shared_ptr<Unverified> unverified) {
    UnverifiedTurn turn{std::move(unverified)};
    IpcLineReader reader(socket);
    asio::steady_timer deadline(socket.get_executor(), options.handshake_limit);
    auto reading = reader.read_ipc_line();
    auto waiting = deadline.async_wait(as_tuple_awaitable);
    auto race = std::move(reading) || std::move(waiting);
    auto raced = co_await std::move(race);
    if (raced.index() == 1) co_return Status{};  // no secret in time: closed without a word
    auto first = std::move(std::get<0>(raced));
    turn.end();
    if (!first || !*first) co_return Status{};
    if (!same_secret(handshake_secret(**first), secret)) co_return Status{};

    for (;;) {
        auto next = reader.read_ipc_line();
        auto line = co_await std::move(next);
        if (!line) co_return tl::unexpected(std::move(line.error()));
        if (!*line) co_return Status{};
        auto handling = ipc_handle(ctx, parse_ipc_line(**line));
        auto outcome = co_await std::move(handling);
        auto reply = ipc_reply_line(outcome);
        auto writing = write_all(socket, reply);
        auto written = co_await std::move(writing);
        if (!written) co_return written;
    }
}

// Failures of one accept that pass with time: the process or the system out of
// descriptors or memory for a moment, or a peer gone before it was taken.
bool is_passing_accept_failure(const asio::error_code& error) {
    static constexpr int passing[] = {EMFILE, ENFILE, ENOBUFS, ENOMEM, ECONNABORTED, EPROTO, EINTR};
    if (error.category() != asio::error::get_system_category()) return false;
    return std::find(std::begin(passing), std::end(passing), error.value()) != std::end(passing);
}

constexpr std::chrono::milliseconds accept_retry_pause{50};

// Accepts until the listener is closed or fails for good; each connection runs
// on its own. A passing failure only pauses the loop, so a moment without free
// descriptors does not leave the game without its link for the rest of its run.
Async<void> ipc_server(std::shared_ptr<LinkAcceptor> acceptor, CommandContext ctx, std::string secret,
                       LinkOptions options) {
    auto unverified = std::make_shared<Unverified>();
    for (;;) {
        // Each connection gets a strand of its own on the workers.
        asio::any_io_executor strand = asio::make_strand(ctx.runtime.workers());
        auto accepting = acceptor->async_accept(strand, as_tuple_awaitable);
        auto [error, socket] = co_await std::move(accepting);
        if (error) {
            if (!is_passing_accept_failure(error) || !acceptor->is_open()) break;
            auto pausing = ctx.runtime.sleep(accept_retry_pause);
            co_await std::move(pausing);
            continue;
        }
        // Past the limit a connection is closed at once; the game connects again.
        if (unverified->count >= options.unverified_limit) continue;
        unverified->count += 1;
        asio::co_spawn(strand, ipc_connection(std::move(socket), ctx, secret, options, unverified), asio::detached);
    }
    asio::error_code ignored;
    acceptor->close(ignored);
}

}  // namespace

Result<std::shared_ptr<GameLink>> open_ipc_listener(CommandContext ctx, LinkOptions options) {
    auto name = TRY(random_hex(12));
    fs::path path = temp_folder() / ("corvanel-" + name + ".sock");
    auto secret = TRY(random_hex(32));

    std::error_code ignored;
    asio::error_code ignored_error;
    fs::remove(path, ignored);

    auto acceptor = std::make_shared<LinkAcceptor>(asio::any_io_executor(asio::make_strand(ctx.runtime.workers())));
    asio::error_code error;
    try {
        asio::local::stream_protocol::endpoint endpoint(path.string());  // throws when the path is too long
        acceptor->open(asio::local::stream_protocol(), error);
        if (!error) acceptor->bind(endpoint, error);
        if (!error) acceptor->listen(asio::socket_base::max_listen_connections, error);
    } catch (const std::system_error& e) {
        error = e.code();
    }
    if (error) {
        acceptor->close(ignored_error);
        return fail("cannot open the game link at " + path.string() + ": " + error.message());
    }
    if (::chmod(path.c_str(), 0600) != 0) {
        std::error_code why(errno, std::generic_category());
        acceptor->close(ignored_error);
        fs::remove(path, ignored);
        return fail("cannot protect the game link at " + path.string() + ": " + why.message());
    }

    auto link = std::make_shared<GameLink>();
    link->socket_path = to_valid_utf8(path.string());
    link->socket_file = path;
    link->secret = secret;
    link->acceptor = acceptor;
    asio::co_spawn(acceptor->get_executor(), ipc_server(acceptor, ctx, std::move(secret), options), asio::detached);
    return link;
}

std::vector<std::pair<std::string, std::string>> GameLinkHandle::environment() const {
    if (!link) return {};
    return {{std::string(ipc_pipe_variable), link->socket_path}, {std::string(ipc_secret_variable), link->secret}};
}

Result<GameLinkHandle> open_game_link(App& app, Shell& shell, Runtime& runtime, const LinkTarget& target) {
    auto link = TRY(open_ipc_listener(CommandContext{app, shell, runtime}));
    app.games.set_link(target.instance_id, link);
    return GameLinkHandle{std::move(link)};
}

void close_game_link(App& app, const std::string& instance_id, const std::shared_ptr<GameLink>& link) {
    app.games.drop_link_if(instance_id, link);
}

void close_all_game_links(App& app) { app.games.drop_all_links(); }

}  // namespace corvanel
