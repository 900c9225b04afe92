// Discord rich presence: the activity a running game shows, and the worker
// thread that alone talks to Discord. Updates reach the worker through an
// unbounded channel, so no caller ever waits on Discord; every failure is
// dropped after deciding what to try next. The worker's owner stops and joins
// it, so it never talks to the network while the program ends.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/net/http.hpp"
#include "core/support/async.hpp"
#include "core/support/json_node.hpp"
#include "core/support/paths.hpp"

namespace corvanel {

// What the presence says about the game being played.
struct PresenceGame {
    std::string details;     // where the player is
    std::string large_text;  // the large image's hover text: the game version
    std::uint64_t start_ms = 0;
};

inline constexpr std::size_t presence_server_chars = 60;

// The activity object, keys in byte order. `web_base` is the maker's web site:
// the button links to it and the large image is its "/img/discord.png".
Json presence_activity(const PresenceGame& game, std::string_view web_base);

// "In a singleplayer world", "On <server>" (its first 60 characters, when
// given, not empty and allowed to show), "On a server", or "On the title screen".
std::string presence_place_details(std::string_view where, const std::optional<std::string>& server, bool show_server);

// An activity, or none for a clear.
using PresenceUpdate = std::optional<Json>;

// Many senders, one receiver; the receiver learns when the last sender is gone.
class PresenceChannel {
public:
    enum class Received { update, timeout, closed };

    // Queued without waiting; dropped once the receiver has gone.
    void send(PresenceUpdate update);
    // The next update, or a timeout after `wait`, or closed once every sender
    // is gone and nothing is left.
    Received receive(PresenceUpdate& out, std::chrono::milliseconds wait);

    void add_sender();
    void drop_sender();
    void close_receiver();

    // How many turns with nothing new (a timeout) the receiver has finished,
    // counted when it comes back for more. Two more than before an update was
    // sent: the update and a retry after it have been handled.
    std::uint64_t quiet_turns();

    // The owner's stop: what is queued and what is sent later is dropped, the
    // receiver hears `closed` at once, and a wait of its own on the network or
    // on Discord's answer is cut short.
    void stop();
    // What the receiver waits on meanwhile, for stop() to cut short: the HTTP
    // client of a fetch (null once it is over) and the Discord socket (-1 for
    // none). False, and nothing kept, once stopped.
    bool watch_client(HttpClientPtr client);
    bool watch_socket(int socket);

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<PresenceUpdate> queue_;
    bool timed_out_ = false;
    std::uint64_t quiet_turns_ = 0;
    int senders_ = 0;
    bool receiver_gone_ = false;
    bool stopped_ = false;
    HttpClientPtr client_;  // under lock_, as is the socket
    int socket_ = -1;
};

// A sending end; the channel closes when the last one is dropped.
class PresenceSender {
public:
    explicit PresenceSender(std::shared_ptr<PresenceChannel> channel);
    PresenceSender(const PresenceSender& other);
    PresenceSender& operator=(const PresenceSender& other);
    ~PresenceSender();
    void send(PresenceUpdate update) const { channel_->send(std::move(update)); }
    PresenceChannel& channel() const { return *channel_; }

private:
    std::shared_ptr<PresenceChannel> channel_;
};

// What the worker needs of the machine, so tests can choose it.
struct PresenceOptions {
    EnvLookup env = process_env;  // where the Discord socket is looked for
    std::string web_base;         // the maker's web site: "/discord.json" and the activity's links
    HttpClientOptions http = default_http_options();
    std::chrono::milliseconds update_wait{15'000};     // with nothing new, try again this often
    std::chrono::milliseconds reply_timeout{5'000};    // Discord's answer to each frame
    std::chrono::milliseconds refetch_after{600'000};  // a failed configuration fetch waits this long
    std::function<std::chrono::steady_clock::time_point()> monotonic = [] { return std::chrono::steady_clock::now(); };
    std::function<std::uint64_t()> wall_ms;  // the nonce; default now_ms
    std::uint32_t pid = 0;                   // the process named to Discord
    uid_t owner = 0;                         // only a Discord of this user is spoken to
};

// This process and this user; no web site.
PresenceOptions default_presence_options();

// The worker's body: returns once every sender is gone or the channel is stopped.
void run_discord_presence(std::shared_ptr<PresenceChannel> channel, PresenceOptions options);

// The worker thread "discord-status" with its channel, which it keeps open
// until stopped. When the thread cannot start, updates are dropped.
class PresenceWorker {
public:
    explicit PresenceWorker(PresenceOptions options);
    // Stops and joins the thread.
    ~PresenceWorker();
    PresenceWorker(const PresenceWorker&) = delete;
    PresenceWorker& operator=(const PresenceWorker&) = delete;

    PresenceSender sender() const { return sender_; }

    // Drops what is not sent yet, cuts short a wait on the network or on
    // Discord, and joins the thread; later updates are dropped. Not from the
    // worker itself, and from one thread at a time.
    void stop();

private:
    std::shared_ptr<PresenceChannel> channel_;
    PresenceSender sender_;
    std::thread thread_;
};

}  // namespace corvanel
