// A loopback stand-in for the Modrinth API: canned JSON replies by path under
// "/v2", and the raw request target of every call, as the client sent it.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "core/content/modrinth_requests.hpp"
#include "tests/support/test_server.hpp"

namespace corvanel::testing {

class ModrinthFake {
public:
    explicit ModrinthFake(TestServer::Tls tls = TestServer::Tls::off) : server(tls) {
        HttpClientOptions options;
        options.ca_file = TestServer::ca_file();
        options.download_retry_step = std::chrono::milliseconds(1);  // failed downloads retry at once
        http = *build_http_client(options);
    }

    // `path` below "/v2" as the server decodes it; answers `status` with `body`.
    void reply(const std::string& method, const std::string& path, std::string body, int status = 200) {
        server.route(method, "/v2" + path,
                     [this, body = std::move(body), status](const httplib::Request& request, httplib::Response& out) {
                         {
                             std::lock_guard guard(lock_);
                             targets_.push_back(request.target);
                         }
                         out.status = status;
                         out.set_content(body, "application/json");
                     });
    }
    void get(const std::string& path, std::string body, int status = 200) {
        reply("GET", path, std::move(body), status);
    }

    std::string api() const { return server.url("/v2"); }
    ModrinthClient client() const { return ModrinthClient{http, api()}; }

    // Raw targets of the routed calls, in arrival order.
    std::vector<std::string> targets() const {
        std::lock_guard guard(lock_);
        return targets_;
    }
    // Every request that reached the server, routed or not.
    std::size_t request_count() const { return server.requests().size(); }

    TestServer server;  // declared before the client: outlives its pooled connections
    HttpClientPtr http;

private:
    mutable std::mutex lock_;
    std::vector<std::string> targets_;
};

// A version reply: id, project and type, with extra members appended.
inline std::string version_json(const std::string& id, const std::string& project, const std::string& type = "release",
                                const std::string& extra = "") {
    return R"({"id":")" + id + R"(","project_id":")" + project + R"(","version_number":"1.0","version_type":")" + type +
           R"(","files":[])" + extra + "}";
}

}  // namespace corvanel::testing
