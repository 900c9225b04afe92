/*
 * Keeps Discord showing the last activity it was given, from one thread that does all the talking.
 * Senders queue updates in PresenceChannel; PresenceLoop takes them one by one, remembers the
 * latest and, when it has no connection, finds the application id, opens the socket, shakes hands
 * and sends. A failed step sets retry_, and the next quiet timeout starts again from the
 * remembered state. The channel also holds the HTTP client and the socket in use, under its lock,
 * so that stop() can cut them off; each is unregistered before it closes. PresenceWorker ends the
 * thread with a stop, then a join.
 */
#include "core/media/presence.hpp"

#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <utility>

#include "core/media/discord_ipc.hpp"
#include "core/support/system.hpp"
#include "core/support/text.hpp"

namespace corvanel {
namespace {

// The worker's own state; nobody else touches it.
class PresenceLoop {
public:
    PresenceLoop(std::shared_ptr<PresenceChannel> channel, PresenceOptions options)
        : channel_(std::move(channel)), options_(std::move(options)) {}
    // The connection closes after this, so a stop never shuts down a reused descriptor.
    ~PresenceLoop() { channel_->watch_socket(-1); }
    PresenceLoop(const PresenceLoop&) = delete;
    PresenceLoop& operator=(const PresenceLoop&) = delete;

    void run() {
        for (;;) {
            PresenceUpdate update;
            switch (channel_->receive(update, options_.update_wait)) {
                case PresenceChannel::Received::closed:
                    return;
                case PresenceChannel::Received::timeout:
                    if (retry_) show_last();
                    break;
                case PresenceChannel::Received::update:
                    if (!update) {
                        // An empty update is a clear. retry_ goes off before the send, because
                        // send_last() may have to switch it on again.
                        last_.reset();
                        retry_ = false;
                        // A clear keeps the connection: the next game reuses it.
                        if (connection_) send_last();
                    } else {
                        last_ = std::move(update);
                        show_last();
                    }
                    break;
            }
        }
    }

    // GETs "/discord.json"; none on any failure.
    Async<std::optional<Json>> fetch_presence_config(const HttpClient& client, std::string web_base) {
        std::string url = web_base + "/discord.json";
        auto fetching = fetch_json<Json>(client, url, small_reply_limit);
        auto config = co_await std::move(fetching);
        if (!config) co_return std::nullopt;
        co_return std::move(*config);
    }

private:
    // Takes only the steps still missing: an open connection goes straight to sending, and a known
    // app_id_ skips the fetch. Every step that fails leaves retry_ set, so the next timeout
    // resumes there.
    void show_last() {
        if (connection_) return send_last();
        // A clear that could not be sent ends here on its retry: the connection is gone and last_
        // is empty.
        if (!last_) {
            retry_ = false;  // nothing to show: no connection is opened
            return;
        }
        if (!app_id_) {
            auto now = options_.monotonic();
            // Measured from the last attempt, whatever came of it. With the default 600 s and an
            // update_wait of 15 s, some 40 quiet turns pass before the next fetch, and a new
            // update does not hasten it.
            if (last_fetch_ && now - *last_fetch_ < options_.refetch_after) {
                retry_ = true;
                return;
            }
            last_fetch_ = now;
            if (auto config = fetch_config()) app_id_ = presence_app_id(*config);
            retry_ = true;
            if (!app_id_) return;
        }
        auto socket = connect_discord(options_.env, options_.owner);
        if (!socket) {
            retry_ = true;
            return;
        }
        retry_ = true;
        // Registered before the handshake, so stop() can cut that short too. False means the stop
        // came first; the local socket then closes on return.
        if (!channel_->watch_socket(socket->get())) return;
        set_receive_timeout(socket->get(), options_.reply_timeout);
        if (!send_discord_frame(socket->get(), discord_handshake_opcode, discord_handshake(*app_id_))) {
            channel_->watch_socket(-1);
            return;
        }
        connection_ = std::move(socket);
        send_last();
    }

    // A client for this fetch only, which a stop shuts down.
    std::optional<Json> fetch_config() {
        auto client = build_http_client(options_.http);
        if (!client || !channel_->watch_client(*client)) return std::nullopt;
        // The coroutine holds the client by reference, so this frame must stay until the fetch
        // ends; block_on sees to that.
        auto config = block_on(fetch_presence_config(**client, options_.web_base));
        channel_->watch_client(nullptr);
        return config;
    }

    void send_last() {
        std::uint64_t nonce = options_.wall_ms ? options_.wall_ms() : now_ms();
        auto command = discord_set_activity(last_, options_.pid, nonce);
        if (send_discord_frame(connection_->get(), discord_command_opcode, command)) {
            retry_ = false;
        } else {
            channel_->watch_socket(-1);
            connection_.reset();
            retry_ = true;
        }
    }

    std::shared_ptr<PresenceChannel> channel_;
    PresenceOptions options_;
    PresenceUpdate last_;  // starts as a clear
    std::optional<OwnedFd> connection_;
    std::optional<std::string> app_id_;  // once known, kept for the worker's life
    std::optional<std::chrono::steady_clock::time_point> last_fetch_;
    bool retry_ = false;
};

}  // namespace

Json presence_activity(const PresenceGame& game, std::string_view web_base) {
    std::string base(web_base);
    Json assets = Json::object();
    assets["large_image"] = base + "/img/discord.png";
    assets["large_text"] = game.large_text;
    Json button = Json::object();
    button["label"] = "Get Corvanel Client";
    button["url"] = base;
    Json timestamps = Json::object();
    // Whole seconds, rounded down: 1700000000999 becomes 1700000000.
    timestamps["start"] = game.start_ms / 1000;
    Json activity = Json::object();
    activity["assets"] = std::move(assets);
    activity["buttons"] = Json::array({std::move(button)});
    activity["details"] = game.details;
    activity["state"] = "With Corvanel Client";
    activity["timestamps"] = std::move(timestamps);
    return activity;
}

std::string presence_place_details(std::string_view where, const std::optional<std::string>& server, bool show_server) {
    if (where == "world") return "In a singleplayer world";
    if (where == "server") {
        if (server && !server->empty() && show_server) {
            // Made valid before the cut, so the limit counts whole code points: a name of 75 keeps
            // its first 60.
            std::string name = to_valid_utf8(*server);
            return "On " + std::string(truncate_code_points(name, presence_server_chars));
        }
        return "On a server";
    }
    return "On the title screen";
}

void PresenceChannel::send(PresenceUpdate update) {
    {
        std::lock_guard guard(lock_);
        if (receiver_gone_ || stopped_) return;
        queue_.push_back(std::move(update));
    }
    changed_.notify_one();
}

PresenceChannel::Received PresenceChannel::receive(PresenceUpdate& out, std::chrono::milliseconds wait) {
    std::unique_lock guard(lock_);
    // Set by the previous call and counted only now, so a retry made for that timeout is over
    // before quiet_turns() shows it.
    if (std::exchange(timed_out_, false)) ++quiet_turns_;
    bool woken = changed_.wait_for(guard, wait, [&] { return !queue_.empty() || senders_ == 0 || stopped_; });
    // A stop beats the queue, but the queue beats a missing sender: updates left behind by the
    // last sender are still handed out, one per call, before `closed`.
    if (stopped_) return Received::closed;
    if (!queue_.empty()) {
        out = std::move(queue_.front());
        queue_.pop_front();
        return Received::update;
    }
    timed_out_ = !woken;
    return woken ? Received::closed : Received::timeout;
}

std::uint64_t PresenceChannel::quiet_turns() {
    std::lock_guard guard(lock_);
    return quiet_turns_;
}

void PresenceChannel::add_sender() {
    std::lock_guard guard(lock_);
    ++senders_;
}

void PresenceChannel::drop_sender() {
    {
        std::lock_guard guard(lock_);
        --senders_;
    }
    changed_.notify_all();
}

void PresenceChannel::close_receiver() {
    std::lock_guard guard(lock_);
    receiver_gone_ = true;
    queue_.clear();
}

void PresenceChannel::stop() {
    HttpClientPtr client;
    {
        std::lock_guard guard(lock_);
        stopped_ = true;
        queue_.clear();
        // Under the lock: the receiver lets go of the socket under it before closing it.
        if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
        // Copied here but shut down after the lock is released, so the receiver can still get the
        // lock for watch_client(nullptr) meanwhile.
        client = client_;
    }
    changed_.notify_all();
    if (client) client->shut_down();
}

bool PresenceChannel::watch_client(HttpClientPtr client) {
    std::lock_guard guard(lock_);
    // Null is accepted even after a stop, so letting go works at any time; watch_socket() treats
    // -1 the same way.
    if (stopped_ && client) return false;
    client_ = std::move(client);
    return true;
}

bool PresenceChannel::watch_socket(int socket) {
    std::lock_guard guard(lock_);
    if (stopped_ && socket >= 0) return false;
    socket_ = socket;
    return true;
}

PresenceSender::PresenceSender(std::shared_ptr<PresenceChannel> channel) : channel_(std::move(channel)) {
    channel_->add_sender();
}

// Each sender stands for one count in senders_. With a copy constructor declared there is no
// implicit move, so moving a sender copies it and its channel_ is never left null.
PresenceSender::PresenceSender(const PresenceSender& other) : channel_(other.channel_) { channel_->add_sender(); }

PresenceSender& PresenceSender::operator=(const PresenceSender& other) {
    if (this != &other) {
        // Counted in before the old channel is let go: for two senders on one channel the count
        // runs 2, 3, 2.
        other.channel_->add_sender();
        channel_->drop_sender();
        channel_ = other.channel_;
    }
    return *this;
}

PresenceSender::~PresenceSender() { channel_->drop_sender(); }

PresenceOptions default_presence_options() {
    PresenceOptions options;
    options.wall_ms = now_ms;
    options.pid = std::uint32_t(::getpid());
    options.owner = ::getuid();
    return options;
}

void run_discord_presence(std::shared_ptr<PresenceChannel> channel, PresenceOptions options) {
    PresenceLoop(std::move(channel), std::move(options)).run();
}

// sender_ is counted before the thread starts; otherwise the first receive() could find no sender
// and return `closed`. It lives as long as the worker, so the loop runs until stop().
PresenceWorker::PresenceWorker(PresenceOptions options)
    : channel_(std::make_shared<PresenceChannel>()), sender_(channel_) {
    try {
        thread_ = std::thread([channel = channel_, options = std::move(options)]() mutable {
            ::pthread_setname_np(::pthread_self(), "discord-status");
            run_discord_presence(std::move(channel), std::move(options));
        });
    } catch (...) {
        // With no thread to empty the queue, it would only grow. thread_ stays unjoinable, so
        // stop() skips the join.
        channel_->close_receiver();
    }
}

PresenceWorker::~PresenceWorker() { stop(); }

void PresenceWorker::stop() {
    // The channel comes first, as a join before it would wait for a loop that nobody has told to
    // end. A second call finds nothing to join.
    channel_->stop();
    if (thread_.joinable()) thread_.join();
}

}  // namespace corvanel
