// Friends' skins: the texture address from the Mojang session server's
// profile of each person, cached for an hour per UUID for the whole run.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/net/http.hpp"
#include "core/support/async.hpp"

namespace corvanel {

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

inline constexpr std::chrono::seconds skin_cache_lifetime{3600};
inline constexpr std::chrono::milliseconds skin_lookup_timeout{8'000};
// Lookups of one batch in flight at once: a long friends list never opens
// hundreds of connections to the session server.
inline constexpr std::size_t skin_lookups_in_flight = 16;

// UUID text as the service gave it → (skin address, when it was stored). Only
// successful lookups are stored; an entry is replaced, never removed.
struct SkinCache {
    std::mutex lock;
    std::map<std::string, std::pair<std::string, std::chrono::steady_clock::time_point>> entries;
    MonotonicClock now = std::chrono::steady_clock::now;  // tests move time on
};
using SkinCachePtr = std::shared_ptr<SkinCache>;

// The skin address a profile reply names (textures → SKIN → url in the first
// "textures" property, strict canonical Base64), its first "http://" made
// "https://"; none when anything is missing or malformed.
std::optional<std::string> skin_url_from_profile(std::string_view body);

// The cached address when it is younger than an hour, else a new lookup at
// `session_server` + "/session/minecraft/profile/" + the UUID as one path
// segment. Never fails: none when the person has no skin or the lookup failed.
Async<std::optional<std::string>> friend_skin_lookup(HttpClientPtr client, std::string session_server,
                                                     SkinCachePtr cache, std::string uuid);

// One lookup per distinct UUID, at most skin_lookups_in_flight at a time.
Async<std::map<std::string, std::optional<std::string>>> friend_skin_lookups(HttpClientPtr client,
                                                                             std::string session_server,
                                                                             SkinCachePtr cache,
                                                                             std::vector<std::string> uuids);

}  // namespace corvanel
