// Every web service the launcher talks to. Core functions take their addresses
// from the record they are handed, so tests point them at loopback servers.
#pragma once

#include <string>
#include <vector>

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
    std::vector<std::string> mrpack_hosts;  // hosts a modpack's files may come from
    std::string ms_login;
    std::string xbox_user_auth;
    std::string xsts_auth;
    std::string minecraft_services;
    std::string xbox_relying_party;
    std::string minecraft_relying_party;
    std::string xbox_site;  // host names shown in sign-in messages
    std::string minecraft_site;
    std::string spotify_oembed;
    std::string ms_client_id;
    std::string online_base;
    std::string update_base;
    std::string presence_config_url;
    std::string updater_pubkey;  // minisign public key, base64
};

// The values the program was built with.
const Endpoints& default_endpoints();

// The launcher's version text, as app_info, the user agent and self-update use it.
const char* launcher_version();

}  // namespace corvanel
