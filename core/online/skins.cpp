/*
 * Looks up players' skin addresses, singly or as a batch. friend_skin_lookup() answers from the
 * cache while the entry is fresh, otherwise asks the session server and has
 * skin_url_from_profile() dig the address out of the reply. friend_skin_lookups() removes
 * duplicates, starts a limited number of lanes that share one SkinBatch, and waits until each has
 * signalled. A failed request or an unusable profile becomes an empty result, not an error.
 */
#include "core/online/skins.hpp"

#include <set>

#include <asio/co_spawn.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/this_coro.hpp>

#include "core/net/url.hpp"
#include "core/online/service.hpp"
#include "core/support/minisign.hpp"

namespace corvanel {
namespace {

// Null for a missing member or a non-object, so lookups can be chained; the caller checks the
// value's type.
const Json* text_member(const Json& object, const char* name) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

// Standard alphabet, padding required, and the one canonical spelling of the
// bytes: unused bits of the last group must be zero.
std::optional<std::string> decode_canonical_base64(std::string_view text) {
    auto bytes = decode_base64(text);
    // Encoding again exposes other spellings: "A" encodes to "QQ==", so "QR==" is refused even if
    // the decoder ignores its spare bits.
    if (!bytes || encode_base64(*bytes) != text) return std::nullopt;
    return std::move(*bytes);
}

// `lock` guards `next` and `found`; the other fields are set before the lanes start and only read
// afterwards.
struct SkinBatch {
    HttpClientPtr client;
    std::string session_server;
    SkinCachePtr cache;
    std::vector<std::string> uuids;  // distinct
    std::mutex lock;
    std::size_t next = 0;
    std::map<std::string, std::optional<std::string>> found;
};

// Takes UUIDs off the batch one after another until none is left.
Async<void> skin_lane(std::shared_ptr<SkinBatch> batch) {
    for (;;) {
        std::string uuid;
        {
            std::lock_guard guard(batch->lock);
            // The index is claimed under the lock, so no two lanes get the same UUID. The lock
            // ends before the co_await, since the coroutine may resume on another thread and a
            // mutex must be unlocked by the thread that locked it.
            if (batch->next == batch->uuids.size()) co_return;
            uuid = batch->uuids[batch->next++];
        }
        auto looking = friend_skin_lookup(batch->client, batch->session_server, batch->cache, uuid);
        auto skin = co_await std::move(looking);
        std::lock_guard guard(batch->lock);
        batch->found[uuid] = std::move(skin);
    }
}

}  // namespace

std::optional<std::string> skin_url_from_profile(std::string_view body) {
    Json profile = json_or_null(std::string(body));
    const Json* properties = text_member(profile, "properties");
    if (!properties || !properties->is_array()) return std::nullopt;
    const Json* textures = nullptr;
    for (const auto& property : *properties) {
        const Json* name = text_member(property, "name");
        if (name && name->is_string() && name->get<std::string>() == "textures") {
            textures = &property;
            break;
        }
    }
    if (!textures) return std::nullopt;
    const Json* value = text_member(*textures, "value");
    if (!value || !value->is_string()) return std::nullopt;
    auto decoded = decode_canonical_base64(value->get<std::string>());
    if (!decoded) return std::nullopt;
    // The decoded value is itself JSON; a gap at any level of textures, SKIN and url gives no
    // skin.
    Json inner = json_or_null(*decoded);
    const Json* url = text_member(inner, "textures");
    url = url ? text_member(*url, "SKIN") : nullptr;
    url = url ? text_member(*url, "url") : nullptr;
    if (!url || !url->is_string()) return std::nullopt;
    std::string address = url->get<std::string>();
    if (auto at = address.find("http://"); at != std::string::npos) address.replace(at, 7, "https://");
    return address;
}

Async<std::optional<std::string>> friend_skin_lookup(HttpClientPtr client, std::string session_server,
                                                     SkinCachePtr cache, std::string uuid) {
    {
        std::lock_guard guard(cache->lock);
        if (auto it = cache->entries.find(uuid); it != cache->entries.end()) {
            // A stale entry stays until a later success overwrites it; if the new request fails,
            // the result is empty, not the old skin.
            if (cache->now() - it->second.second < skin_cache_lifetime) co_return it->second.first;
        }
    }
    HttpRequest request;
    request.url = session_server + "/session/minecraft/profile/" + encode_path_segment(uuid);
    request.timeout = skin_lookup_timeout;
    request.max_body = small_reply_limit;
    auto sending = client->request(std::move(request));
    auto reply = co_await std::move(sending);
    if (!reply) co_return std::nullopt;
    auto skin = skin_url_from_profile(reply->body);
    // Not cached, so the next call asks again.
    if (!skin) co_return std::nullopt;
    std::lock_guard guard(cache->lock);
    cache->entries[uuid] = {*skin, cache->now()};
    co_return skin;
}

Async<std::map<std::string, std::optional<std::string>>> friend_skin_lookups(HttpClientPtr client,
                                                                             std::string session_server,
                                                                             SkinCachePtr cache,
                                                                             std::vector<std::string> uuids) {
    auto batch = std::make_shared<SkinBatch>();
    batch->client = std::move(client);
    batch->session_server = std::move(session_server);
    batch->cache = std::move(cache);
    std::set<std::string> seen;
    for (auto& uuid : uuids)
        if (seen.insert(uuid).second) batch->uuids.push_back(std::move(uuid));
    // If the limit were 4, ten UUIDs would start four lanes and three would start three.
    std::size_t lanes = std::min(batch->uuids.size(), skin_lookups_in_flight);
    if (lanes == 0) co_return batch->found;

    auto executor = co_await asio::this_coro::executor;
    using Done = asio::experimental::concurrent_channel<void(asio::error_code, std::size_t)>;
    // Room for one signal per lane, so try_send() does not find the channel full; a lost signal
    // would leave the loop below waiting forever.
    auto done = std::make_shared<Done>(executor, lanes);
    // A lane that ends with an exception still signals; the UUID it was working on then has no
    // entry in the map.
    for (std::size_t i = 0; i < lanes; ++i)
        asio::co_spawn(executor, skin_lane(batch),
                       [done, i](std::exception_ptr) { done->try_send(asio::error_code{}, i); });
    for (std::size_t i = 0; i < lanes; ++i) {
        auto receiving = done->async_receive(asio::use_awaitable);
        co_await std::move(receiving);
    }
    std::lock_guard guard(batch->lock);
    co_return batch->found;
}

}  // namespace corvanel
