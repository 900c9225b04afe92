/*
 * One thread serves all connections with a poll loop, so an idle client does not hold up the
 * others. The constructor listens before it starts that thread, so clients can connect as soon as
 * it returns. The loop stores first reads under lock_ for the test to copy, and the destructor
 * ends it with a byte through the wake_ pipe.
 */
#include "tests/support/status_server.hpp"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "tests/support/nbt_builder.hpp"

namespace corvanel::testing {

namespace {

struct Connection {
    int fd = -1;
    bool read_once = false;
    bool draining = false;  // answered; reading until the client closes
};

void send_all(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE,
        // which would end the test process. A send may take only part of the bytes, hence the
        // loop.
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the client gave up; nothing to do
        sent += static_cast<std::size_t>(n);
    }
}

}  // namespace

StatusServer::StatusServer(std::string reply, Mode mode) : reply_(std::move(reply)), mode_(mode) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd_, 512) != 0 || ::pipe(wake_) != 0)
        throw std::runtime_error("status server: cannot listen");
    // The port was 0 at bind, so the kernel chose one; this asks which.
    socklen_t length = sizeof address;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
}

StatusServer::~StatusServer() {
    char stop = 'x';
    (void)!::write(wake_[1], &stop, 1);
    // The descriptors are closed only after the join, since the loop polls them until it ends.
    thread_.join();
    ::close(listen_fd_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

std::vector<std::string> StatusServer::first_reads() const {
    std::lock_guard guard(lock_);
    return first_reads_;
}

void StatusServer::run() {
    std::vector<Connection> connections;
    for (;;) {
        // Rebuilt each round. The pipe and the listener take slots 0 and 1, so connections[k] is
        // at waits[k + 2].
        std::vector<pollfd> waits{{wake_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
        for (const auto& c : connections) waits.push_back({c.fd, POLLIN, 0});
        if (::poll(waits.data(), waits.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (waits[0].revents) break;
        // Only the connections that were polled; a new one joins after them.
        const std::size_t polled = connections.size();
        if (waits[1].revents & POLLIN) {
            int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) connections.push_back({fd});
        }
        for (std::size_t k = 0; k < polled; ++k) {
            if (!(waits[k + 2].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            Connection& c = connections[k];
            char buffer[65536];
            ssize_t got = ::recv(c.fd, buffer, sizeof buffer, 0);
            // Zero means the client closed its side; an error ends the connection too. The -1 only
            // marks the entry, as erasing it here would shift the indexes that match `waits`.
            if (got <= 0) {
                ::close(c.fd);
                c.fd = -1;
                continue;
            }
            if (!c.read_once) {
                c.read_once = true;
                std::lock_guard guard(lock_);
                // One recv makes one entry, even if the client's message arrives in pieces.
                first_reads_.emplace_back(buffer, static_cast<std::size_t>(got));
            }
            // Closing a socket with unread input can reset the connection and lose the reply. So
            // only the sending side is shut, and later bytes are read and dropped until the client
            // closes.
            if (mode_ == Mode::answer && !c.draining) {
                send_all(c.fd, reply_);
                ::shutdown(c.fd, SHUT_WR);
                c.draining = true;
            }
        }
        std::erase_if(connections, [](const Connection& c) { return c.fd < 0; });
    }
    for (auto& c : connections) ::close(c.fd);
}

// Built from the inside out, as the outer length counts the whole body: the JSON {} gives 04 00 02
// 7B 7D.
std::string status_packet(const std::string& json) {
    std::string body = varint(0) + varint(static_cast<std::uint32_t>(json.size())) + json;
    return varint(static_cast<std::uint32_t>(body.size())) + body;
}

}  // namespace corvanel::testing
