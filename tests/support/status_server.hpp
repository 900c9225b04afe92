// A real TCP server on 127.0.0.1 (port 0) that stands in for a game server
// answering the server list ping: it records what each connection sent in its
// first read, answers with fixed bytes and closes, or stays silent.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvanel::testing {

class StatusServer {
public:
    enum class Mode { answer, silent };
    // answer: every connection gets `reply` after its first read, then the
    // server closes its side. silent: connections are read, never answered,
    // and stay open until the server ends.
    explicit StatusServer(std::string reply, Mode mode = Mode::answer);
    ~StatusServer();
    StatusServer(const StatusServer&) = delete;
    StatusServer& operator=(const StatusServer&) = delete;

    int port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    // The bytes of each connection's first read, in accept order.
    std::vector<std::string> first_reads() const;

private:
    void run();

    std::string reply_;
    Mode mode_;
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex lock_;
    std::vector<std::string> first_reads_;
};

// A status packet: length, packet id 0, the JSON's length and the JSON.
std::string status_packet(const std::string& json);

}  // namespace corvanel::testing
