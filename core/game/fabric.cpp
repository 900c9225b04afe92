/*
 * Builds the addresses of Fabric's meta service, fetches the loader list for one game version and
 * turns JSON replies into records. The profile address extends the list address, so both encode
 * the game version alike. Only the list is fetched here; a caller fetches the profile itself and
 * hands over its bytes.
 */
#include "core/game/fabric.hpp"

#include "core/game/game_paths.hpp"
#include "core/net/url.hpp"

namespace corvanel {

Result<std::vector<LoaderEntry>> parse_fabric_loader_list(std::string_view bytes) {
    return read_json_text<std::vector<LoaderEntry>>(bytes);
}

Result<LoaderProfile> parse_fabric_profile(std::string_view bytes) { return read_json_text<LoaderProfile>(bytes); }

std::string fabric_loader_list_url(std::string_view meta_base, std::string_view minecraft) {
    return std::string(meta_base) + "/versions/loader/" + encode_path_segment(minecraft);
}

std::string fabric_profile_url(std::string_view meta_base, std::string_view minecraft, std::string_view loader) {
    return fabric_loader_list_url(meta_base, minecraft) + "/" + encode_path_segment(loader) + "/profile/json";
}

Async<Result<std::vector<LoaderEntry>>> fetch_fabric_loaders(const HttpClient& client, std::string meta_base,
                                                             std::string minecraft) {
    std::string url = fabric_loader_list_url(meta_base, minecraft);
    HttpRequest request;
    // Copied, not moved, because the error texts below still need `url`.
    request.url = url;
    auto sending = client.request(std::move(request));
    auto response = co_await std::move(sending);
    if (!response) co_return fail(std::move(response.error().add_context("GET " + url)));
    // The service answers a game version it does not know with 400 and a
    // plain reason ("no mappings version found for …"): it offers no loader.
    if (response->status == 400) co_return std::vector<LoaderEntry>{};
    // Must stay after the 400 case, which this range also covers. A 404, for example, fails here
    // with the address in its context.
    if (response->status >= 400 && response->status <= 599)
        co_return fail(std::move(http_status_error(*response).add_context("GET " + url)));
    co_return parse_fabric_loader_list(response->body).map_error(context("unexpected JSON from " + url));
}

// List order decides, not the version text: unstable A, stable B, stable C gives B.
std::optional<std::string> first_stable_loader(const std::vector<LoaderEntry>& loaders) {
    for (const auto& entry : loaders)
        if (entry.loader.stable) return entry.loader.version;
    return std::nullopt;
}

}  // namespace corvanel
