/*
 * Finds a token for the active account in files below the instances folder and calls the online
 * service with it. load_online_identity turns the account's uuid into a key, reads one file per
 * instance through candidate_in and keeps the token that expires last. online_request repeats that
 * search on each call, sends the request and turns the reply into JSON or a single message. The
 * accounts are read under accounts_lock, which is released before the disk is touched.
 */
#include "app/online/online.hpp"

#include <chrono>
#include <filesystem>
#include <limits>
#include <mutex>
#include <string>

#include "app/state.hpp"
#include "core/instances/list.hpp"
#include "core/net/http_status.hpp"
#include "core/support/files.hpp"
#include "core/support/record.hpp"
#include "core/support/unicode.hpp"

namespace corvanel {

namespace fs = std::filesystem;

namespace {

constexpr const char* sign_in_first = "Sign in with your Microsoft account first (Friends need your Minecraft name).";
constexpr const char* play_once = "Play once with Corvanel Client (online features on) to connect Friends.";

// The text's JSON value, or null when it is not JSON.
Json json_or_null(std::string_view text) {
    auto node = parse_json_strict(text);
    return node ? json_from_node(*node) : Json(nullptr);
}

struct Candidate {
    std::string token;
    std::int64_t expires = 0;
};

// An unreadable, non-JSON or incomplete file gives none and not an error, so one such instance
// does not stop the search through the others.
std::optional<Candidate> candidate_in(const fs::path& file, const std::string& key) {
    auto text = read_file(file);
    if (!text) return std::nullopt;
    Json root = json_or_null(*text);
    if (!root.is_object()) return std::nullopt;
    auto entry = root.find(key);
    if (entry == root.end() || !entry->is_object()) return std::nullopt;
    auto token = entry->find("token");
    auto expires = entry->find("expires");
    if (token == entry->end() || !token->is_string() || expires == entry->end()) return std::nullopt;
    // An integer that fits a signed 64-bit value; 1.7e12 or a larger number is no expiry.
    if (expires->is_number_unsigned()) {
        // Checked before the signed read below: 9223372036854775808 is one past the largest signed
        // value and would not survive the conversion.
        if (expires->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
    } else if (!expires->is_number_integer()) {
        return std::nullopt;
    }
    return Candidate{token->get<std::string>(), expires->get<std::int64_t>()};
}

}  // namespace

std::string online_identity_key(std::string_view uuid) {
    std::string plain;
    for (char c : uuid)
        if (c != '-') plain += c;
    plain = unicode_lower(plain);
    // The length is taken after the dashes are gone, so both spellings meet in one key:
    // 0123456789ABCDEF0123456789ABCDEF becomes 01234567-89ab-cdef-0123-456789abcdef. Other lengths
    // stay undashed.
    if (plain.size() != 32) return plain;
    return plain.substr(0, 8) + "-" + plain.substr(8, 4) + "-" + plain.substr(12, 4) + "-" + plain.substr(16, 4) + "-" +
           plain.substr(20);
}

Result<std::string> load_online_identity(App& app) {
    std::string uuid;
    {
        std::lock_guard guard(app.accounts_lock);
        const Account* active = active_account(app.accounts);
        if (!active) return fail(sign_in_first);
        uuid = active->uuid;
    }
    std::string key = online_identity_key(uuid);
    auto threshold = std::int64_t(app.clock() + online_token_margin_ms);

    std::optional<Candidate> kept;
    std::error_code ec;
    // A folder that cannot be opened or read further sets ec and ends the walk without throwing; a
    // token found before that still counts.
    for (fs::directory_iterator it(instances_root(app.data_dir), ec), end; !ec && it != end; it.increment(ec)) {
        auto found = candidate_in(it->path() / "config" / "corvanel" / "online.json", key);
        // The margin is strict: with the clock at 1,000,000 the threshold is 4,600,000, so a token
        // expiring at 4,600,000 is passed over and one at 4,600,001 qualifies.
        if (!found || found->expires <= threshold) continue;
        if (!kept || found->expires > kept->expires) kept = std::move(found);
    }
    if (!kept) return fail(play_once);
    return kept->token;
}

Async<Result<Json>> online_request(App& app, std::string method, std::string path, std::optional<Json> body) {
    auto token = load_online_identity(app);
    if (!token) co_return tl::unexpected(std::move(token.error()));
    HttpRequest request;
    request.method = std::move(method);
    request.url = app.endpoints.online_base + path;
    request.headers.emplace_back("Authorization", "Bearer " + *token);
    request.timeout = std::chrono::seconds(15);
    if (body) {
        request.body = dump_compact(*body);
        request.headers.emplace_back("Content-Type", "application/json");
    }
    auto sending = app.http_client->request(std::move(request));
    auto reply = co_await std::move(sending);
    if (!reply) co_return fail("Corvanel's online service is not reachable: " + reply.error().text());
    Json value = json_or_null(reply->body);
    // A success whose body is not JSON is still a success, with null as its value.
    if (reply->status >= 200 && reply->status <= 299) co_return value;
    // The service's own "error" text comes before the status line built below, which for a 404
    // reads "The online service said 404 Not Found.".
    if (value.is_object()) {
        auto error = value.find("error");
        if (error != value.end() && error->is_string()) co_return fail(error->get<std::string>());
    }
    std::string_view reason = http_reason_phrase(reply->status);
    co_return fail("The online service said " + std::to_string(reply->status) + " " +
                   std::string(reason.empty() ? "<unknown status code>" : reason) + ".");
}

}  // namespace corvanel
