#include "core/net/endpoints.hpp"

#include <sstream>

#include "build_config.hpp"

namespace corvanel {
namespace {

std::vector<std::string> split_hosts(const char* list) {
    std::vector<std::string> out;
    std::stringstream in(list);
    for (std::string host; std::getline(in, host, ';');)
        if (!host.empty()) out.push_back(host);
    return out;
}

Endpoints built_in() {
    namespace bc = build_config;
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

const Endpoints& default_endpoints() {
    static const Endpoints endpoints = built_in();
    return endpoints;
}

const char* launcher_version() { return build_config::version; }

}  // namespace corvanel
