// A real HTTP or HTTPS server on 127.0.0.1 (port 0) for tests: a route table,
// a log of every request, and hit counters. HTTPS uses a certificate signed by
// a test CA made with OpenSSL when the first TLS server starts.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace corvanel::testing {

struct RecordedRequest {
    std::string method;
    std::string path;
    std::string query;  // raw, without "?"
    httplib::Headers headers;
    std::string body;

    std::string header(const std::string& name) const;
};

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

class TestServer {
public:
    enum class Tls { off, on };
    // `threads`: how many requests it serves at once (0: the library's default).
    explicit TestServer(Tls tls = Tls::off, std::size_t threads = 0);
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    // Routes match the exact path; method "*" matches any method. Unrouted paths answer 404.
    void route(const std::string& method, const std::string& path, Handler handler);
    void get(const std::string& path, Handler handler) { route("GET", path, std::move(handler)); }
    void post(const std::string& path, Handler handler) { route("POST", path, std::move(handler)); }
    // A GET that answers 200 with this body.
    void serve(const std::string& path, std::string body, std::string content_type = "application/octet-stream");

    std::string base_url() const;  // "http://127.0.0.1:PORT" or "https://…"
    std::string url(const std::string& path) const { return base_url() + path; }
    int port() const { return port_; }

    std::vector<RecordedRequest> requests() const;
    int hits(const std::string& path) const;

    // The PEM file of the CA that signed every TLS test server's certificate.
    static std::string ca_file();
    // The certificate and key every TLS test server presents, for a server a
    // test builds on httplib itself.
    static std::string server_cert_file();
    static std::string server_key_file();

private:
    void handle(const httplib::Request& request, httplib::Response& response);

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    bool tls_ = false;
    mutable std::mutex lock_;
    std::map<std::pair<std::string, std::string>, Handler> routes_;
    std::vector<RecordedRequest> log_;
    std::map<std::string, int> hits_;
};

}  // namespace corvanel::testing
