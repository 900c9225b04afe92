// The Microsoft token endpoint, Xbox Live, XSTS and the Minecraft services as
// one loopback HTTPS server with replies a test can change.
#pragma once

#include <mutex>
#include <string>
#include <utility>

#include "core/net/endpoints.hpp"
#include "core/net/http.hpp"
#include "tests/support/test_server.hpp"

namespace corvanel::testing {

// One canned answer. The member order matters, because replies are built by position as status,
// body and headers.
struct FakeReply {
    int status = 200;
    std::string body;
    httplib::Headers headers = {};
};

struct FakeServices {
    TestServer server{TestServer::Tls::on};

    FakeReply token{200, R"({"access_token":"ms-access","refresh_token":"ms-refresh-new","token_type":"bearer"})"};
    FakeReply xbox{200, R"({"Token":"xbl-token","DisplayClaims":{"xui":[{"uhs":"hash-1"}]}})"};
    // The user hash differs from the one in the Xbox reply on purpose, so a test can see which of
    // the two ends up in the Minecraft login.
    FakeReply xsts{200, R"({"Token":"xsts-token","DisplayClaims":{"xui":[{"uhs":"other"}]}})"};
    FakeReply login{200, R"({"access_token":"mc-access","expires_in":86400})"};
    // The skin address is plain http, so a test can check that the account stores it as https.
    FakeReply profile{
        200, R"({"id":"uuid-1","name":"Steve","skins":[{"state":"ACTIVE","url":"http://textures.example/s"}]})"};
    // The profile after a skin or cape change: upload, reset, cape shown or hidden.
    FakeReply skin_change{200, R"({"id":"uuid-1","name":"Steve","skins":[],"capes":[]})"};
    std::function<void()> on_token;  // runs inside the token request, before the reply

    // The four skin and cape routes share one reply, so changing it affects them all. Only the
    // token route runs the hook.
    FakeServices() {
        answer("POST", "/consumers/oauth2/v2.0/token", &FakeServices::token, true);
        answer("POST", "/user/authenticate", &FakeServices::xbox);
        answer("POST", "/xsts/authorize", &FakeServices::xsts);
        answer("POST", "/authentication/login_with_xbox", &FakeServices::login);
        answer("GET", "/minecraft/profile", &FakeServices::profile);
        answer("POST", "/minecraft/profile/skins", &FakeServices::skin_change);
        answer("DELETE", "/minecraft/profile/skins/active", &FakeServices::skin_change);
        answer("PUT", "/minecraft/profile/capes/active", &FakeServices::skin_change);
        answer("DELETE", "/minecraft/profile/capes/active", &FakeServices::skin_change);
    }

    // The form parts of the last skin upload, as the server parsed them.
    httplib::MultipartFormDataItems uploaded_parts() {
        std::lock_guard guard(lock);
        return uploaded;
    }

    // Swaps a whole reply under the lock, so a request being answered on a server thread sees
    // either the old reply or the new one, not a mixture.
    void set(FakeReply FakeServices::*which, int status, std::string body, httplib::Headers headers = {}) {
        std::lock_guard guard(lock);
        this->*which = {status, std::move(body), std::move(headers)};
    }

    // Four services share one base address and are told apart by path alone. Endpoints not
    // assigned here keep their defaults.
    Endpoints endpoints() const {
        Endpoints e = default_endpoints();
        e.ms_login = e.xbox_user_auth = e.xsts_auth = e.minecraft_services = server.base_url();
        e.ms_client_id = "11111111-2222-3333-4444-555555555555";
        return e;
    }

    // The client needs the test server's own certificate authority, or its TLS connections would
    // be rejected.
    static HttpClientPtr client() {
        HttpClientOptions options = default_http_options();
        options.ca_file = TestServer::ca_file();
        return *build_http_client(options);
    }

    // Guards the replies and the uploaded parts, which tests and server threads both touch.
    std::mutex lock;

private:
    httplib::MultipartFormDataItems uploaded;

    // The member pointer is resolved when a request arrives, not when the route is registered, so
    // a later change of the reply takes effect.
    void answer(const std::string& method, const std::string& path, FakeReply FakeServices::*which, bool hook = false) {
        server.route(method, path, [this, which, hook](const httplib::Request& request, httplib::Response& res) {
            // The hook runs before the lock is taken, so it may call set() itself; the mutex is
            // not recursive and would otherwise deadlock.
            if (hook && on_token) on_token();
            std::lock_guard guard(lock);
            // Requests without form files leave the last upload in place for the test to read.
            if (!request.files.empty()) {
                uploaded.clear();
                for (const auto& [name, part] : request.files) uploaded.push_back(part);
            }
            const FakeReply& reply = this->*which;
            res.status = reply.status;
            for (const auto& [name, value] : reply.headers) res.set_header(name, value);
            res.set_content(reply.body, "application/json");
        });
    }
};

}  // namespace corvanel::testing
