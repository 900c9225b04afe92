// The game's end of a link in tests: a raw Unix socket client that sends
// exactly the bytes a test chooses and reads replies line by line.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <utility>

namespace corvanel::testing {

class LinkClient {
public:
    // Connects at once, or with `later` only when connect() is called: its
    // socket is made now, so a test can run the process out of descriptors between.
    enum class When { now, later };
    explicit LinkClient(const std::string& path, When when = When::now) : path_(path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (when == When::now) connect();
    }
    bool connect() {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        return connected_;
    }
    ~LinkClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    LinkClient(const LinkClient&) = delete;
    LinkClient& operator=(const LinkClient&) = delete;

    bool connected() const { return connected_; }
    void send(const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += std::size_t(n);
        }
    }
    void close_sending() { ::shutdown(fd_, SHUT_WR); }
    // The next line with its LF; none when the launcher closed first (or
    // nothing came within the time).
    std::optional<std::string> read_line(int timeout_ms = 10'000) {
        for (;;) {
            auto lf = pending_.find('\n');
            if (lf != std::string::npos) {
                std::string line = pending_.substr(0, lf + 1);
                pending_.erase(0, lf + 1);
                return line;
            }
            if (!fill(timeout_ms)) return std::nullopt;
        }
    }
    // Every byte until the launcher closes; none when the connection broke
    // (a reset) or the end did not come within the time.
    std::optional<std::string> read_to_end(int timeout_ms = 10'000) {
        while (fill(timeout_ms)) {
        }
        if (!ended_ || broken_) return std::nullopt;
        return std::exchange(pending_, {});
    }
    // True when the launcher closed the connection, and nothing was left unread.
    bool closed_without_reply(int timeout_ms = 10'000) {
        while (fill(timeout_ms)) {
        }
        return ended_ && pending_.empty();
    }

private:
    bool fill(int timeout_ms) {
        if (ended_) return false;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) <= 0) return false;
        char buffer[4096];
        ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0) {
            ended_ = true;
            broken_ = n < 0;
            return false;
        }
        pending_.append(buffer, std::size_t(n));
        return true;
    }

    std::string path_;
    int fd_ = -1;
    bool connected_ = false;
    bool ended_ = false;
    bool broken_ = false;
    std::string pending_;
};

inline std::string handshake(const std::string& secret) { return "{\"secret\":\"" + secret + "\"}\n"; }

}  // namespace corvanel::testing
