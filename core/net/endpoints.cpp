/*
 * Provides the service addresses and identifiers the program connects with, starting from
 * constants fixed at build time. Those constants are gathered once into a shared, read-only set.
 * Two things can depart from it: an environment variable replaces the online base alone, and a
 * JSON object replaces named fields in a copy handed in by the caller. Neither changes the shared
 * set, so code that wants overrides must use the returned value.
 */
#include "core/net/endpoints.hpp"

#include <algorithm>
#include <iterator>
#include <sstream>
#include <utility>

#include "core/support/json_node.hpp"
#include "core/support/text.hpp"

#include "build_config.hpp"

namespace corvanel {
namespace {

// Splits at semicolons and drops empty parts, so "a;;b;" gives "a" and "b". Spaces are kept as
// part of a host. `list` must not be null.
std::vector<std::string> split_hosts(const char* list) {
    std::vector<std::string> out;
    std::stringstream in(list);
    for (std::string host; std::getline(in, host, ';');)
        if (!host.empty()) out.push_back(host);
    return out;
}

Endpoints built_in() {
    namespace bc = build_config;
    // Designated initialisers must follow the order in which `Endpoints` declares its members. A
    // member left out here would compile and simply keep its default value.
    return Endpoints{
        .version_manifest_url = bc::version_manifest_url,
        .resources_base = bc::resources_base,
        .libraries_base = bc::libraries_base,
        .session_server = bc::session_server,
        .textures_base = bc::textures_base,
        .fabric_meta = bc::fabric_meta,
        .fabric_maven = bc::fabric_maven,
        .adoptium_api = bc::adoptium_api,
        .modrinth_api = bc::modrinth_api,
        .modrinth_cdn_prefix = bc::modrinth_cdn_prefix,
        .mrpack_hosts = split_hosts(bc::mrpack_hosts),
        .ms_login = bc::ms_login,
        .xbox_user_auth = bc::xbox_user_auth,
        .xsts_auth = bc::xsts_auth,
        .minecraft_services = bc::minecraft_services,
        .curseforge_web_host = bc::curseforge_web_host,
        .xbox_relying_party = bc::xbox_relying_party,
        .minecraft_relying_party = bc::minecraft_relying_party,
        .xbox_site = bc::xbox_site,
        .minecraft_site = bc::minecraft_site,
        .spotify_oembed = bc::spotify_oembed,
        .ms_client_id = bc::ms_client_id,
        .online_base = bc::online_base,
        .update_base = bc::update_base,
        .packs_site_url = bc::packs_site_url,
        .web_base = bc::web_base,
        .updater_pubkey = bc::updater_pubkey,
    };
}

}  // namespace

// Built on the first call; C++ makes that initialisation happen once even when threads race to it.
// Callers share the one object, so the reference stays good while the program runs.
const Endpoints& default_endpoints() {
    static const Endpoints endpoints = built_in();
    return endpoints;
}

const char* launcher_version() { return build_config::version; }

std::string online_base_url(const EnvLookup& env) { return online_base_url(env, default_endpoints().online_base); }

// The variable counts only when it is set, not empty and valid UTF-8; otherwise the built-in base
// is used, with no error reported. The result is a copy, so `built_in` need not outlive the call.
std::string online_base_url(const EnvLookup& env, std::string_view built_in) {
    auto online = env("CORVANEL_ONLINE");
    if (online && !online->empty() && is_valid_utf8(*online)) return *online;
    return std::string(built_in);
}

namespace {

// Maps each JSON key to the string member it sets, through a pointer to member. A new string
// endpoint needs a row here, or its override is refused as unknown. `mrpack_hosts` has no row
// because it is a list, which the override function handles by itself.
const std::pair<std::string_view, std::string Endpoints::*> text_fields[] = {
    {"version_manifest_url", &Endpoints::version_manifest_url},
    {"resources_base", &Endpoints::resources_base},
    {"libraries_base", &Endpoints::libraries_base},
    {"session_server", &Endpoints::session_server},
    {"textures_base", &Endpoints::textures_base},
    {"fabric_meta", &Endpoints::fabric_meta},
    {"fabric_maven", &Endpoints::fabric_maven},
    {"adoptium_api", &Endpoints::adoptium_api},
    {"modrinth_api", &Endpoints::modrinth_api},
    {"modrinth_cdn_prefix", &Endpoints::modrinth_cdn_prefix},
    {"ms_login", &Endpoints::ms_login},
    {"xbox_user_auth", &Endpoints::xbox_user_auth},
    {"xsts_auth", &Endpoints::xsts_auth},
    {"minecraft_services", &Endpoints::minecraft_services},
    {"curseforge_web_host", &Endpoints::curseforge_web_host},
    {"xbox_relying_party", &Endpoints::xbox_relying_party},
    {"minecraft_relying_party", &Endpoints::minecraft_relying_party},
    {"xbox_site", &Endpoints::xbox_site},
    {"minecraft_site", &Endpoints::minecraft_site},
    {"spotify_oembed", &Endpoints::spotify_oembed},
    {"ms_client_id", &Endpoints::ms_client_id},
    {"online_base", &Endpoints::online_base},
    {"update_base", &Endpoints::update_base},
    {"packs_site_url", &Endpoints::packs_site_url},
    {"web_base", &Endpoints::web_base},
    {"updater_pubkey", &Endpoints::updater_pubkey},
};

}  // namespace

// `base` is taken by value and edited in place. The first bad entry returns an error and drops the
// copy, so a caller never receives a half-applied set. Fields the JSON does not name keep their
// values from `base`.
Result<Endpoints> endpoints_with_overrides(Endpoints base, std::string_view json_text) {
    Json overrides;
    try {
        overrides = Json::parse(json_text);
    } catch (const Json::exception& error) {
        return fail(std::string("endpoint overrides are not JSON: ") + error.what());
    }
    // Arrays, numbers and strings are valid JSON too, but have no keys to match to fields.
    if (!overrides.is_object()) return fail("endpoint overrides must be a JSON object");
    for (const auto& [key, value] : overrides.items()) {
        if (key == "mrpack_hosts") {
            if (!value.is_array()) return fail("endpoint override mrpack_hosts must be an array of strings");
            // The override replaces the list rather than adding to it, so an empty array leaves no
            // hosts at all.
            base.mrpack_hosts.clear();
            for (const auto& host : value) {
                if (!host.is_string()) return fail("endpoint override mrpack_hosts must be an array of strings");
                base.mrpack_hosts.push_back(host.get<std::string>());
            }
            continue;
        }
        auto field = std::find_if(std::begin(text_fields), std::end(text_fields),
                                  [&](const auto& entry) { return entry.first == key; });
        // An unknown key is an error rather than ignored, so a misspelt name cannot silently leave
        // the default in force.
        if (field == std::end(text_fields)) return fail("unknown endpoint override " + key);
        if (!value.is_string()) return fail("endpoint override " + key + " must be a string");
        // `field->second` picks the member and `base.*` applies it to this copy: the key
        // "web_base" assigns `base.web_base`.
        base.*(field->second) = value.get<std::string>();
    }
    return base;
}

}  // namespace corvanel
