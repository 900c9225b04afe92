// A loopback world for game installation: Mojang's manifest, a version JSON,
// its libraries, client jar, asset index and objects, Fabric's meta service
// and maven, all from one test server. Tests change the documents, then
// `publish` serves them as they stand.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/net/endpoints.hpp"
#include "core/support/json_node.hpp"
#include "tests/support/test_server.hpp"

namespace corvanel::testing {

namespace fs = std::filesystem;

std::string sha1_of(const std::string& bytes);

// Adoptium's reply to the latest-release query of Java 21: one release,
// "jdk-21.0.5+11", whose package `archive` downloads from `link`.
std::string adoptium_java_21_reply(const std::string& archive, const std::string& link);

class GameWorld {
public:
    explicit GameWorld(TestServer& server);

    // Serves every document and file; call again after a change.
    void publish();

    // The endpoints of this world; Adoptium under "/adoptium".
    Endpoints endpoints() const;

    // A file on the server with its SHA-1, its size and its URL.
    Json file_ref(const std::string& path, const std::string& bytes);

    // Adds a Fabric library on the maven (a "<url>.sha1" file too when `sha1_file` is set).
    Json maven_library(const std::string& coordinate, const std::string& bytes, bool sha1_in_profile,
                       const std::string& sha1_file = "");

    TestServer& server;
    std::string minecraft = "1.21.4";
    std::string loader = "0.16.10";
    Json version;                              // the version JSON
    Json profile;                              // the Fabric loader profile
    Json loaders;                              // the loader list
    Json asset_index;                          // the asset index
    Json extra_manifest;                       // more manifest entries (an array)
    std::string version_sha1_override;         // set: the manifest names this SHA-1
    std::map<std::string, std::string> files;  // path → body, served as they stand

    std::string manifest_path = "/mc/game/version_manifest_v2.json";
    std::string version_path() const { return "/v1/packages/" + minecraft + ".json"; }
    std::string loader_list_path() const { return "/fabric/v2/versions/loader/" + minecraft; }
    std::string profile_path() const { return loader_list_path() + "/" + loader + "/profile/json"; }
    std::string version_text() const { return version.dump(); }
    // The manifest as published (valid after `publish`).
    std::string manifest_text() const;
    std::string profile_text() const { return profile.dump(); }
};

}  // namespace corvanel::testing
