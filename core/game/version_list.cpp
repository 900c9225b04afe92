#include "core/game/version_list.hpp"

namespace corvanel {

std::vector<VersionListEntry> offered_releases(const Manifest& manifest) {
    std::string threshold;
    for (const auto& entry : manifest.versions) {
        if (entry.id == "1.21") {
            threshold = entry.release_time;
            break;
        }
    }
    // std::string compares as unsigned bytes, a prefix before the longer text.
    std::vector<VersionListEntry> out;
    for (const auto& entry : manifest.versions) {
        if (entry.type == "release" && !(entry.release_time < threshold)) out.push_back({entry.id, entry.release_time});
    }
    return out;
}

Async<Result<std::vector<VersionListEntry>>> fetch_offered_releases(const HttpClient& client,
                                                                    std::string manifest_url) {
    CO_TRY_AWAIT(auto manifest, fetch_json<Manifest>(client, manifest_url));
    co_return offered_releases(manifest);
}

}  // namespace corvanel
