/*
 * Serves a Unix socket from one thread that polls the listener, the open connections and a wake
 * pipe together. Bytes gather per connection until a whole frame is there; the frame is recorded,
 * then answered unless silenced. Tests read copies of the record and counters, or sleep on the
 * condition variable until a count is reached, all under one lock.
 */
#include "tests/support/fake_discord.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <stdexcept>

namespace corvanel::testing {
namespace {

// Four bytes of opcode, four of payload length, lowest byte first, then the payload: a length of
// 258 goes out as 2, 1, 0, 0.
std::string frame_of(std::uint32_t opcode, const std::string& payload) {
    std::string out;
    for (std::uint32_t value : {opcode, std::uint32_t(payload.size())})
        for (int i = 0; i < 4; ++i) out.push_back(char((value >> (8 * i)) & 0xff));
    return out + payload;
}

// Needs four bytes from `at` on. The cast keeps a byte above 127 from being read as negative and
// spoiling the higher bits.
std::uint32_t u32_at(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + std::size_t(i)]);
    return value;
}

}  // namespace

FakeDiscord::FakeDiscord(const fs::path& dir, int n) : path_(dir / ("discord-ipc-" + std::to_string(n))) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0 || ::pipe(wake_) != 0)
        throw std::runtime_error("cannot listen on " + path_.string());
    // Started last, because the thread uses the listener and the pipe from its first round.
    thread_ = std::thread([this] { serve(); });
}

FakeDiscord::~FakeDiscord() {
    (void)::write(wake_[1], "x", 1);
    // The byte in the pipe ends the poll. The thread uses these descriptors until then, so they
    // are closed only after the join.
    thread_.join();
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
    std::error_code ec;
    fs::remove(path_, ec);
}

void FakeDiscord::serve() {
    struct Peer {
        int number;
        std::string buffer;
    };
    std::map<int, Peer> peers;  // socket → what it sent so far
    for (;;) {
        std::vector<pollfd> polled = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        for (const auto& [fd, peer] : peers) polled.push_back({fd, POLLIN, 0});
        if (::poll(polled.data(), polled.size(), -1) < 0) continue;
        if (polled[0].revents) break;
        if (polled[1].revents & POLLIN) {
            int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                std::lock_guard guard(lock_);
                peers[fd] = Peer{++accepted_, {}};
                changed_.notify_all();
            }
        }
        // Slots 0 and 1 are the pipe and the listener. The loop walks the polled list, not the
        // map, so erasing a peer does not disturb it, and a connection accepted just now waits for
        // the next round.
        for (std::size_t i = 2; i < polled.size(); ++i) {
            if (!polled[i].revents) continue;
            int fd = polled[i].fd;
            Peer& peer = peers[fd];
            char chunk[65536];
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) {
                ::close(fd);
                peers.erase(fd);
                std::lock_guard guard(lock_);
                ++closed_;
                changed_.notify_all();
                continue;
            }
            peer.buffer.append(chunk, std::size_t(n));
            // One read may bring part of a frame or several frames. A 5-byte payload needs 13
            // bytes in the buffer; with fewer, they stay there until the next read.
            while (peer.buffer.size() >= 8 && peer.buffer.size() >= 8 + u32_at(peer.buffer, 4)) {
                DiscordFrame frame{u32_at(peer.buffer, 0), peer.buffer.substr(8, u32_at(peer.buffer, 4)), peer.number};
                peer.buffer.erase(0, 8 + frame.payload.size());
                bool silent;
                {
                    // Recorded before the reply goes out, so a test that sees the reply also finds
                    // the frame in frames(). The send itself runs without the lock.
                    std::lock_guard guard(lock_);
                    silent = silent_;
                    frames_.push_back(frame);
                    changed_.notify_all();
                }
                // Goes on to the next buffered frame; this one stays unanswered even if silence is
                // lifted later.
                if (silent) continue;
                std::string reply =
                    frame.opcode == 0 ? R"({"cmd":"DISPATCH","evt":"READY"})" : R"({"cmd":"SET_ACTIVITY","evt":null})";
                std::string bytes = frame_of(1, reply);
                (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            }
        }
    }
    for (const auto& [fd, peer] : peers) ::close(fd);
}

void FakeDiscord::set_silent(bool silent) {
    std::lock_guard guard(lock_);
    silent_ = silent;
}

std::vector<DiscordFrame> FakeDiscord::frames() const {
    std::lock_guard guard(lock_);
    return frames_;
}

int FakeDiscord::connections() const {
    std::lock_guard guard(lock_);
    return accepted_;
}

int FakeDiscord::closed_connections() const {
    std::lock_guard guard(lock_);
    return closed_;
}

// The count runs from construction and is checked before sleeping, so frames that came earlier
// satisfy it at once.
bool FakeDiscord::wait_for_frames(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, timeout, [&] { return frames_.size() >= count; });
}

bool FakeDiscord::wait_for_connections(int count, std::chrono::milliseconds timeout) const {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, timeout, [&] { return accepted_ >= count; });
}

bool FakeDiscord::wait_for_closed(int count, std::chrono::milliseconds timeout) const {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, timeout, [&] { return closed_ >= count; });
}

}  // namespace corvanel::testing
