// The Minecraft versions the launcher offers: every release from 1.21 on, in
// the manifest's order.
#pragma once

#include <string>
#include <vector>

#include "core/game/mojang.hpp"
#include "core/net/http.hpp"
#include "core/support/async.hpp"
#include "core/support/record.hpp"

namespace corvanel {

struct VersionListEntry {
    std::string id;
    std::string release_time;
    friend bool operator==(const VersionListEntry&, const VersionListEntry&) = default;
};

// Releases whose release time is not earlier (byte-wise, as text) than that of
// the first entry with the id "1.21"; every release when there is none.
std::vector<VersionListEntry> offered_releases(const Manifest& manifest);

// Fetches the manifest and filters it.
Async<Result<std::vector<VersionListEntry>>> fetch_offered_releases(const HttpClient& client, std::string manifest_url);

template <>
inline constexpr auto fields<VersionListEntry> = record_fields("VersionListEntry",
                                                               field("id", &VersionListEntry::id, required),
                                                               field("release_time", &VersionListEntry::release_time,
                                                                     required));

}  // namespace corvanel
