// A loopback stand-in for the maker's online service over https (the test
// CA): the bearer tokens it accepts, a reply for every path the launcher
// calls, scripted replies and cut-off bodies per path, and the log of what the
// launcher sent.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/support/json_node.hpp"
#include "tests/support/test_server.hpp"

namespace corvanel::testing {

class FakeOnline {
public:
    FakeOnline();

    // A reply for `method` + `path` (the path without the query), replacing
    // the default one. `cut`: the head announces the whole body, but the
    // connection closes after its first bytes.
    struct Scripted {
        int status = 200;
        std::string body;
        bool cut = false;
        std::string content_type = "application/json";
    };
    void script(const std::string& method, const std::string& path, Scripted reply);
    void reply_json(const std::string& method, const std::string& path, const Json& body, int status = 200) {
        script(method, path, {status, body.dump()});
    }

    // Requests without one of these bearer tokens answer 401 {"error": "Unauthorized"}.
    void accept_token(const std::string& token);

    std::string base() const { return server.base_url(); }

    // What reached the service, in arrival order.
    std::vector<RecordedRequest> log() const { return server.requests(); }
    // The JSON bodies of the requests to `path`.
    std::vector<Json> bodies(const std::string& method, const std::string& path) const;

    TestServer server{TestServer::Tls::on};

private:
    void answer(const std::string& method, const std::string& path, const httplib::Request& request,
                httplib::Response& response);

    mutable std::mutex lock_;
    std::set<std::string> tokens_;
    std::map<std::pair<std::string, std::string>, Scripted> replies_;
};

}  // namespace corvanel::testing
