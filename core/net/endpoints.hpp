// Every web service the launcher talks to. Core functions take their addresses
// from the record they are handed, so tests point them at loopback servers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/support/error.hpp"
#include "core/support/paths.hpp"

namespace corvanel {

struct Endpoints {
    std::string version_manifest_url;
    std::string resources_base;
    std::string libraries_base;
    std::string session_server;
    std::string textures_base;
    std::string fabric_meta;
    std::string fabric_maven;
    std::string adoptium_api;
    std::string modrinth_api;
    std::string modrinth_cdn_prefix;        // "https://" + Modrinth's file server + "/"
    std::vector<std::string> mrpack_hosts;  // hosts a modpack's files may come from
    std::string ms_login;
    std::string xbox_user_auth;
    std::string xsts_auth;
    std::string minecraft_services;
    std::string curseforge_web_host;  // a host name, shown to players
    std::string xbox_relying_party;
    std::string minecraft_relying_party;
    std::string xbox_site;  // host names shown in sign-in messages
    std::string minecraft_site;
    std::string spotify_oembed;
    std::string ms_client_id;
    std::string online_base;
    std::string update_base;
    std::string packs_site_url;  // a resource-pack web site, opened in the browser
    std::string web_base;        // the maker's web site, without a trailing slash
    std::string updater_pubkey;  // minisign public key, base64
};

// The values the program was built with.
const Endpoints& default_endpoints();

// `base` with the members a JSON object names by their field names replaced
// ("mrpack_hosts" takes an array of strings, every other key a string), for the
// window tests' loopback services. An unknown key or a value of the wrong type
// fails naming it, so a typo never leaves a real service in place.
Result<Endpoints> endpoints_with_overrides(Endpoints base, std::string_view json_text);

// The online service's address: CORVANEL_ONLINE when it is set and valid
// UTF-8, else the built-in one.
std::string online_base_url(const EnvLookup& env = process_env);
// The same with another built-in address (the endpoints a run was given).
std::string online_base_url(const EnvLookup& env, std::string_view built_in);

// The launcher's version text, as app_info, the user agent and self-update use it.
const char* launcher_version();

}  // namespace corvanel
