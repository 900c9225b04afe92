// A signed-in player, the online service fake and the Modrinth fake on
// loopback, and helpers that write the client mod's online.json.
#pragma once

#include <cstdint>
#include <string>

#include "tests/core/content/modrinth_fake.hpp"
#include "tests/support/command_harness.hpp"
#include "tests/support/fake_online.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvanel::testing {

inline constexpr std::uint64_t online_now_ms = 1'700'000'000'000;
inline constexpr std::uint64_t hour_ms = 3'600'000;
inline const std::string player_uuid = "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9";

// The failure's text, or a note that the call succeeded (never reads a value as an error).
inline std::string failure_of(const Reply& reply) {
    return reply ? "<succeeded: " + reply->dump() + ">" : reply.error();
}
template <class T>
std::string failure_of(const Result<T>& result) {
    return result ? "<succeeded>" : result.error().text();
}

struct OnlineWorld {
    OnlineWorld() {
        harness.app.data_dir = data.path();
        harness.app.http_client = modrinth.http;  // trusts the test CA
        harness.app.endpoints.online_base = online.base();
        harness.app.endpoints.modrinth_api = modrinth.api();
        harness.app.clock = [] { return online_now_ms; };
        harness.app.env = [](const char*) -> std::optional<std::string> { return std::nullopt; };
    }

    void sign_in(const std::string& uuid = player_uuid) {
        std::lock_guard guard(harness.app.accounts_lock);
        harness.app.accounts.accounts.push_back(Account{uuid, "Quillmoth", std::nullopt, "refresh", "mc", 0});
        harness.app.accounts.active = uuid;
    }

    // Writes online.json of `instance` with its raw text.
    void write_online_json(const std::string& instance, const std::string& text) {
        write_text(data / "instances" / instance / "config" / "corvanel" / "online.json", text);
    }
    // One entry for the player, valid for `valid_ms` from now.
    void give_token(const std::string& instance, const std::string& token, std::uint64_t valid_ms,
                    const std::string& key = player_uuid) {
        write_online_json(instance, R"({")" + key + R"(":{"token":")" + token + R"(","expires":)" +
                                        std::to_string(online_now_ms + valid_ms) + "}}");
        online.accept_token(token);
    }
    // Signed in, with a token the fake accepts.
    void connect() {
        sign_in();
        give_token("main", "tok-main", 5 * hour_ms);
    }

    FakeOnline online;  // declared before the client: outlive its pooled connections
    ModrinthFake modrinth{TestServer::Tls::on};
    TempDir data;
    CommandHarness harness;
};

}  // namespace corvanel::testing
