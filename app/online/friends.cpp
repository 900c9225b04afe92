/*
 * Joins two replies of the online service, the friends lists and the shares, into one value for
 * the page, and sends the changes a player can make to a friendship. friends_get checks for an
 * identity, fetches both replies, gathers the uuids of the listed persons, looks their skins up in
 * one call and writes the results back into the lists. Request, accept and remove share post_one
 * and hand back the result of the call unchanged.
 */
#include "app/online/friends.hpp"

#include <map>
#include <optional>

#include "app/online/client.hpp"
#include "core/online/skins.hpp"

namespace corvanel {
namespace {

// These names are read from the service's reply and written to the answer. friends_get pairs
// lists[i] with person_lists[i], so its array size and loop bounds of 3 must follow a change here.
constexpr const char* person_lists[] = {"friends", "incoming", "outgoing"};

// Appends without removing duplicates: a uuid present in two lists is passed on twice. A person
// without a string uuid adds nothing.
void collect_uuids(const Json& list, std::vector<std::string>& uuids) {
    if (!list.is_array()) return;
    for (const auto& person : list) {
        if (!person.is_object()) continue;
        if (auto uuid = person.find("uuid"); uuid != person.end() && uuid->is_string())
            uuids.push_back(uuid->get<std::string>());
    }
}

Async<Result<Json>> post_one(App& app, std::string path, std::string key, std::string value) {
    Json body = Json::object();
    body[key] = std::move(value);
    auto sending = online_request(app, "POST", std::move(path), std::move(body));
    co_return co_await std::move(sending);
}

// Sets `skin` on every element of the three lists from the found addresses
// (null when none); a null element becomes {"skin": …}.
void add_friend_skins(Json& list, const std::map<std::string, std::optional<std::string>>& skins) {
    if (!list.is_array()) return;
    for (auto& person : list) {
        if (person.is_null()) person = Json::object();
        if (!person.is_object()) continue;
        Json skin = nullptr;
        if (auto uuid = person.find("uuid"); uuid != person.end() && uuid->is_string()) {
            if (auto found = skins.find(uuid->get<std::string>()); found != skins.end() && found->second)
                skin = *found->second;
        }
        person["skin"] = std::move(skin);
    }
}

}  // namespace

Async<Result<Json>> friends_get(CommandContext& ctx) {
    App& app = ctx.app;
    // A missing identity is an answer here, not a failure: the page gets the reason in "why" and
    // no request is sent.
    if (auto identity = load_online_identity(app); !identity)
        co_return Json{{"connected", false}, {"why", identity.error().text()}};
    CO_TRY_AWAIT(Json reply, online_request(app, "GET", "/v1/friends", std::nullopt));
    CO_TRY_AWAIT(Json shares_reply, online_request(app, "GET", "/v1/shares", std::nullopt));

    Json lists[3];
    std::vector<std::string> uuids;
    for (int i = 0; i < 3; ++i) {
        // A list the reply lacks stays null: it yields no uuids, add_friend_skins leaves it alone,
        // and the page receives null.
        if (reply.is_object())
            if (auto it = reply.find(person_lists[i]); it != reply.end()) lists[i] = std::move(*it);
        collect_uuids(lists[i], uuids);
    }
    auto looking =
        friend_skin_lookups(app.http_client, app.endpoints.session_server, app.friend_skins, std::move(uuids));
    auto skins = co_await std::move(looking);

    Json out = Json::object();
    out["connected"] = true;
    for (int i = 0; i < 3; ++i) {
        add_friend_skins(lists[i], skins);
        out[person_lists[i]] = std::move(lists[i]);
    }
    Json shares = nullptr;
    if (shares_reply.is_object())
        if (auto it = shares_reply.find("shares"); it != shares_reply.end()) shares = std::move(*it);
    out["shares"] = std::move(shares);
    // The persons carry the service's members and the added skin: a generic value.
    co_return with_sorted_keys(out);
}

Async<Result<Json>> friend_request(CommandContext& ctx, std::string name) {
    auto sending = post_one(ctx.app, "/v1/friends/request", "name", std::move(name));
    co_return co_await std::move(sending);
}

Async<Result<Json>> friend_accept(CommandContext& ctx, std::string uuid) {
    auto sending = post_one(ctx.app, "/v1/friends/accept", "uuid", std::move(uuid));
    co_return co_await std::move(sending);
}

Async<Result<Json>> friend_remove(CommandContext& ctx, std::string uuid) {
    auto sending = post_one(ctx.app, "/v1/friends/remove", "uuid", std::move(uuid));
    co_return co_await std::move(sending);
}

}  // namespace corvanel
