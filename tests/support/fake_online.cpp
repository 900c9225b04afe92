/*
 * Answers requests from a table of replies keyed by method and path, filled with defaults and
 * changed by script. The table is read anew for each request, so a new script takes effect without
 * touching the handler. The bearer token is checked first: until accept_token has been called,
 * these handlers answer 401, whatever is scripted. One lock covers tokens and replies.
 */
#include "tests/support/fake_online.hpp"

namespace corvanel::testing {
namespace {

// The calls the launcher makes, with what the service answers by default.
struct DefaultRoute {
    const char* method;
    const char* path;
    const char* body;
};
const DefaultRoute default_routes[] = {
    {"GET", "/v1/friends", R"({"friends":[],"incoming":[],"outgoing":[]})"},
    {"GET", "/v1/shares", R"({"shares":[]})"},
    {"POST", "/v1/friends/request", R"({"status":"sent"})"},
    {"POST", "/v1/friends/accept", R"({"status":"friends"})"},
    {"POST", "/v1/friends/remove", R"({"ok":true})"},
    {"POST", "/v1/shares", R"({"id":"share-1"})"},
    {"POST", "/v1/shares/delete", R"({"ok":true})"},
    {"GET", "/v1/spotify/item", R"({})"},
    {"GET", "/v1/spotify/search", R"({"items":[]})"},
};

}  // namespace

FakeOnline::FakeOnline() {
    for (const auto& route : default_routes) {
        std::string method = route.method;
        std::string path = route.path;
        replies_[{method, path}] = Scripted{200, route.body};
        // The handler runs after this loop has moved on, so it keeps its own copies of the key.
        server.route(method, path, [this, method, path](const httplib::Request& request, httplib::Response& response) {
            answer(method, path, request, response);
        });
    }
}

void FakeOnline::script(const std::string& method, const std::string& path, Scripted reply) {
    {
        // Stored before the route is registered, so a path without a default has its reply in
        // place when its first request arrives.
        std::lock_guard guard(lock_);
        replies_[{method, path}] = std::move(reply);
    }
    server.route(method, path, [this, method, path](const httplib::Request& request, httplib::Response& response) {
        answer(method, path, request, response);
    });
}

void FakeOnline::accept_token(const std::string& token) {
    std::lock_guard guard(lock_);
    tokens_.insert(token);
}

// The parser is told not to throw, so a body that is not JSON becomes a discarded value and still
// keeps its place in the list.
std::vector<Json> FakeOnline::bodies(const std::string& method, const std::string& path) const {
    std::vector<Json> out;
    for (const auto& request : log())
        if (request.method == method && request.path == path) out.push_back(Json::parse(request.body, nullptr, false));
    return out;
}

void FakeOnline::answer(const std::string& method, const std::string& path, const httplib::Request& request,
                        httplib::Response& response) {
    Scripted reply;
    bool authorized = false;
    {
        // The reply is copied out here, so the response is built without holding the lock.
        std::lock_guard guard(lock_);
        std::string header = request.get_header_value("Authorization");
        authorized = header.starts_with("Bearer ") && tokens_.contains(header.substr(7));
        reply = replies_[{method, path}];
    }
    if (!authorized) {
        response.status = 401;
        response.set_content(R"({"error":"Unauthorized"})", "application/json");
        return;
    }
    response.status = reply.status;
    if (!reply.cut) {
        response.set_content(reply.body, reply.content_type);
        return;
    }
    // The head promises the whole body; a third of it arrives, then the connection ends.
    std::string part = reply.body.substr(0, reply.body.size() / 3);
    // With a 30-byte body the first call, at offset 0, sends 10 bytes and returns true; the next,
    // at offset 10, returns false, which ends the transfer short. The provider runs after this
    // function has returned, so it owns its copy of the part.
    response.set_content_provider(reply.body.size(), reply.content_type,
                                  [part](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                      if (offset == 0 && !part.empty()) sink.write(part.data(), part.size());
                                      return offset == 0 && !part.empty() ? true : false;
                                  });
}

}  // namespace corvanel::testing
