/*
 * Runs an httplib server on its own thread and passes requests to TestServer::handle, which logs
 * each one, counts it and looks up its route. Tests add routes and read the log while the server
 * runs, so these tables are shared under lock_. With TLS on, the constructor first gets its
 * certificate files from test_ca, which makes them through the openssl command and keeps them
 * until the process exits.
 */
#include "tests/support/test_server.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace corvanel::testing {
namespace {

namespace fs = std::filesystem;

struct TestCa {
    fs::path dir;
    fs::path ca_cert, server_cert, server_key;
};

void run(const std::string& command) {
    // The command's output is discarded, so the exception names the command that failed.
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("test certificate command failed: " + command);
}

// Made once per test process, removed when it exits.
const TestCa& test_ca() {
    // A local static is initialised once even if several threads arrive together; if a command
    // throws, the next call tries again.
    static const TestCa ca = [] {
        TestCa made;
        std::string pattern = (fs::temp_directory_path() / "corvanel-ca-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        made.dir = pattern;
        made.ca_cert = made.dir / "ca.pem";
        made.server_cert = made.dir / "server.pem";
        made.server_key = made.dir / "server.key";
        std::string d = made.dir.string();
        // A self-signed root, whose key stays in the folder to sign the server certificate below.
        run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "
            "/CN=corvanel-test-ca -keyout " +
            d + "/ca.key -out " + d + "/ca.pem");
        run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=127.0.0.1 -keyout " + d +
            "/server.key -out " + d + "/server.csr");
        run("printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\\n' > " + d + "/san.ext");
        // The new CA has no serial number file yet, so -CAcreateserial makes one.
        run("openssl x509 -req -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d +
            "/ca.key -CAcreateserial -days 2 -extfile " + d + "/san.ext -out " + d + "/server.pem");
        return made;
    }();
    // Made after the CA, so destroyed before it at exit, holding its own copy
    // of the path; a forked child that exits leaves the folder to its parent.
    static const struct RemovedAtExit {
        fs::path dir;
        pid_t owner;
        ~RemovedAtExit() {
            std::error_code ec;
            if (::getpid() == owner) fs::remove_all(dir, ec);
        }
    } removed{ca.dir, ::getpid()};
    return ca;
}

}  // namespace

std::string RecordedRequest::header(const std::string& name) const {
    // httplib compares header names without regard to case. An absent header and an empty one both
    // give "", and a repeated header gives only one of its values.
    auto it = headers.find(name);
    return it == headers.end() ? "" : it->second;
}

TestServer::TestServer(Tls tls, std::size_t threads) : tls_(tls == Tls::on) {
    if (tls_) {
        const auto& ca = test_ca();
        server_ = std::make_unique<httplib::SSLServer>(ca.server_cert.c_str(), ca.server_key.c_str());
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    // Must be set before listening starts; httplib takes ownership of the pool returned here.
    if (threads > 0) server_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    // Every answer closes its connection: an idle one kept alive would hold the
    // server's shutdown at the end of a test (and a one-thread server's next
    // client) for the library's whole keep-alive time, and its waiting cannot
    // be cut short.
    server_->set_keep_alive_max_count(1);
    // One catch-all per method leaves the routing to handle, so unrouted requests are logged too
    // and routes can be added after the start.
    auto handler = [this](const httplib::Request& request, httplib::Response& response) { handle(request, response); };
    server_->Get(".*", handler);
    server_->Post(".*", handler);
    server_->Put(".*", handler);
    server_->Delete(".*", handler);
    server_->Patch(".*", handler);
    // Binding here, before the thread starts, makes the port known and lets a failure throw in the
    // caller.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("test server could not bind");
    // The constructor then waits until the server runs, so that a stop() soon afterwards does not
    // come before listening has begun.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestServer::~TestServer() {
    // Makes listen_after_bind return; without it the join would not end.
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

void TestServer::route(const std::string& method, const std::string& path, Handler handler) {
    std::lock_guard guard(lock_);
    // A second handler for the same method and path replaces the first.
    routes_[{method, path}] = std::move(handler);
}

void TestServer::serve(const std::string& path, std::string body, std::string content_type) {
    get(path, [body = std::move(body), content_type = std::move(content_type)](
                  const httplib::Request&, httplib::Response& response) { response.set_content(body, content_type); });
}

std::string TestServer::base_url() const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<RecordedRequest> TestServer::requests() const {
    std::lock_guard guard(lock_);
    return log_;
}

int TestServer::hits(const std::string& path) const {
    std::lock_guard guard(lock_);
    auto it = hits_.find(path);
    return it == hits_.end() ? 0 : it->second;
}

// Makes the CA if no TLS server has done so yet.
std::string TestServer::ca_file() { return test_ca().ca_cert.string(); }
std::string TestServer::server_cert_file() { return test_ca().server_cert.string(); }
std::string TestServer::server_key_file() { return test_ca().server_key.string(); }

void TestServer::handle(const httplib::Request& request, httplib::Response& response) {
    // Copied out of the table so that it runs without lock_: a handler may be slow, add routes or
    // read the log, and route() may replace the original meanwhile.
    Handler handler;
    {
        std::lock_guard guard(lock_);
        std::string query;
        auto mark = request.target.find('?');
        if (mark != std::string::npos) query = request.target.substr(mark + 1);
        log_.push_back({request.method, request.path, query, request.headers, request.body});
        // Counts by path alone, before routing: GET /a?x=1 and POST /a make 2 for /a, and requests
        // answered 404 count as well.
        ++hits_[request.path];
        auto it = routes_.find({request.method, request.path});
        // A route for the exact method wins over "*".
        if (it == routes_.end()) it = routes_.find({"*", request.path});
        if (it != routes_.end()) handler = it->second;
    }
    if (!handler) {
        response.status = 404;
        response.set_content("not found", "text/plain");
        return;
    }
    handler(request, response);
}

}  // namespace corvanel::testing
