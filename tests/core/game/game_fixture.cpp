/*
 * Builds the documents of a small Fabric installation and the file bodies they refer to, and
 * serves them from the test server. The constructor fills the JSON members and the `files` map but
 * serves nothing, so a test can change any of them first. `publish` then brings the hashes that
 * depend on other documents up to date and hands everything to the server. Hashes and sizes are
 * taken from the served bytes, so a mismatch appears just where a test asks for one.
 */
#include "tests/core/game/game_fixture.hpp"

#include "core/game/libraries.hpp"
#include "core/net/download.hpp"

namespace corvanel::testing {

std::string sha1_of(const std::string& bytes) { return digest_hex(HashKind::sha1, bytes); }

// Checksum and size describe `archive`, so the server has to return exactly these bytes under
// `link`.
std::string adoptium_java_21_reply(const std::string& archive, const std::string& link) {
    Json asset = {{"binary",
                   {{"package",
                     {{"checksum", digest_hex(HashKind::sha256, archive)},
                      {"link", link},
                      {"name", "jre.tar.gz"},
                      {"size", archive.size()}}}}},
                  {"release_name", "jdk-21.0.5+11"}};
    return Json::array({asset}).dump();
}

// URLs are built here from the server's address, so the server must be able to give it already. It
// is held by reference and has to outlive this object.
GameWorld::GameWorld(TestServer& server_) : server(server_) {
    // Mojang's side: libraries with rules, one without an artifact, one that
    // shares its key with a Fabric library.
    Json rules_osx = Json::array({{{"action", "allow"}, {"os", {{"name", "osx"}}}}});
    // The last matching rule wins. Off macOS the second rule does not match, so the first one's
    // "allow" stands.
    Json rules_not_osx =
        Json::array({{{"action", "allow"}}, {{"action", "disallow"}, {"os", {{"name", "osx"}, {"arch", "x86"}}}}});
    // Without `with_path` the artifact has no "path", and the installer has to work the place out
    // from the coordinate.
    auto artifact = [&](const std::string& coordinate, const std::string& bytes, bool with_path) {
        std::string path = *maven_path(coordinate);
        Json ref = file_ref("/libraries/" + path, bytes);
        if (with_path) ref["path"] = path;
        return Json{{"name", coordinate}, {"downloads", {{"artifact", ref}}}};
    };
    // Meant to be left out: its single rule allows Windows, and the tests expect no such file on
    // disk.
    Json windows_natives = artifact("org.lwjgl:lwjgl:3.3.3:natives-windows", "natives", true);
    windows_natives["rules"] = Json::array({{{"action", "allow"}, {"os", {{"name", "windows"}}}}});
    Json logging = artifact("com.mojang:logging:1.5.10", "logging", true);
    logging["rules"] = rules_not_osx;
    // Covers the choices the installer makes: the custom resolution arguments are kept, the demo
    // and macOS ones dropped, and the library with classifiers but no artifact gives no file. The
    // asset index reference starts with a placeholder's hash, which `publish` replaces.
    version = {
        {"arguments",
         {{"game", Json::array({"--username",
                                "${auth_player_name}",
                                {{"rules", {{{"action", "allow"}, {"features", {{"has_custom_resolution", true}}}}}},
                                 {"value", {"--width", "${resolution_width}"}}},
                                {{"rules", {{{"action", "allow"}, {"features", {{"is_demo_user", true}}}}}},
                                 {"value", "--demo"}}})},
          {"jvm", Json::array({"-Djava.library.path=${natives_directory}",
                               {{"rules", rules_osx}, {"value", "-XstartOnFirstThread"}}})}}},
        {"assetIndex", file_ref("/indexes/19.json", "placeholder")},
        {"downloads",
         {{"client", file_ref("/client/" + minecraft + ".jar", "client jar")},
          {"server", file_ref("/server.jar", "server jar")}}},
        {"id", minecraft},
        {"javaVersion", {{"component", "java-runtime-delta"}, {"majorVersion", 21}}},
        {"libraries", Json::array({artifact("com.mojang:brigadier:1.3.10", "brigadier", true),
                                   artifact("org.ow2.asm:asm:9.3", "old asm", true),
                                   windows_natives,
                                   {{"name", "ca.weblite:java-objc-bridge:1.1"},
                                    {"downloads", {{"classifiers", {{"natives-osx", {{"url", "x"}}}}}}}},
                                   artifact("org.lwjgl:lwjgl:3.3.3", "lwjgl", false),
                                   logging})},
        {"mainClass", "net.minecraft.client.main.Main"},
        {"type", "release"},
    };

    // file_ref gives hash, size and URL; the id, which names the index file on disk, is added
    // here.
    version["assetIndex"]["id"] = "19";

    // Fabric's side: a hash in the profile, a published ".sha1", none at all,
    // and a second build of one key.
    std::string upper_asm_sha1 = sha1_of("asm");
    // toupper is undefined for negative values, hence the cast to unsigned char.
    for (char& c : upper_asm_sha1) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    Json mixin = maven_library("net.fabricmc:sponge-mixin:0.15.4", "mixin", true);
    // The ".sha1" body has a leading newline, an upper-case hash and a file name after it, so the
    // reader must trim it, take the first word and ignore case.
    Json asm_lib = maven_library("org.ow2.asm:asm:9.7", "asm", false, "\n" + upper_asm_sha1 + "  asm-9.7.jar\n");
    Json fabric_loader = maven_library("net.fabricmc:fabric-loader:" + loader, "loader", false);
    fabric_loader.erase("url");  // the maven root of the build
    // Same group and artifact as asm 9.7, which stands earlier in the list and wins.
    Json asm_again = maven_library("org.ow2.asm:asm:9.6", "asm 9.6", true);
    // The spaces around the class name in the JVM argument are part of it and must survive as one
    // argument.
    profile = {{"id", "fabric-loader-" + loader + "-" + minecraft},
               {"inheritsFrom", minecraft},
               {"mainClass", "net.fabricmc.loader.impl.launch.knot.KnotClient"},
               {"arguments",
                {{"game", Json::array()}, {"jvm", Json::array({"-DFabricMcEmu= net.minecraft.client.main.Main "})}}},
               {"libraries", Json::array({mixin, asm_lib, fabric_loader, asm_again})}};
    // An unstable loader comes first and an older stable one last, so taking the first entry or
    // the last would both give a wrong version.
    loaders = Json::array({{{"loader", {{"version", "0.17.0-beta_1"}, {"stable", false}}}},
                           {{"loader", {{"version", loader}, {"stable", true}}}},
                           {{"loader", {{"version", "0.16.9"}, {"stable", true}}}}});

    // Two names share one object.
    std::string sound = "sound bytes", icon = "icon bytes";
    // Three names but two hashes, so two objects are downloaded.
    asset_index = {{"objects",
                    {{"minecraft/sounds/a.ogg", {{"hash", sha1_of(sound)}, {"size", sound.size()}}},
                     {"icons/icon.png", {{"hash", sha1_of(icon)}, {"size", icon.size()}}},
                     {"minecraft/sounds/copy.ogg", {{"hash", sha1_of(sound)}, {"size", sound.size()}}}}}};
    for (const std::string& object : {sound, icon}) {
        std::string hash = sha1_of(object);
        // Objects are served under the first two characters of their hash, then the whole hash.
        files["/resources/" + hash.substr(0, 2) + "/" + hash] = object;
    }
    extra_manifest = Json::array();
}

// Registers the body as well as describing it. A second call for the same path replaces the body,
// and references made earlier no longer match.
Json GameWorld::file_ref(const std::string& path, const std::string& bytes) {
    files[path] = bytes;
    return {{"sha1", sha1_of(bytes)}, {"size", bytes.size()}, {"url", server.url(path)}};
}

// `sha1_file` is the body of the ".sha1" file, not a path. With `sha1_in_profile` false and no
// body, the library has no hash anywhere.
Json GameWorld::maven_library(const std::string& coordinate, const std::string& bytes, bool sha1_in_profile,
                              const std::string& sha1_file) {
    std::string path = "/maven/" + *maven_path(coordinate);
    files[path] = bytes;
    if (!sha1_file.empty()) files[path + ".sha1"] = sha1_file;
    // The URL is the root of the maven, not of the file; the installer adds the path from the
    // coordinate.
    Json library = {{"name", coordinate}, {"url", server.url("/maven/")}};
    if (sha1_in_profile) {
        library["sha1"] = sha1_of(bytes);
        library["size"] = bytes.size();
    }
    return library;
}

// The order counts: the index hash goes into the version JSON, whose own hash goes into the
// manifest. Both texts may be made only after the index reference is up to date.
void GameWorld::publish() {
    // The asset index is a file like the others; its reference follows its text.
    std::string index_text = asset_index.dump();
    std::string index_path = "/indexes/19.json";
    files[index_path] = index_text;
    Json& index_ref = version["assetIndex"];
    // A reference whose hash a test has removed stays without one.
    if (index_ref.contains("sha1")) {
        index_ref["sha1"] = sha1_of(index_text);
        index_ref["size"] = index_text.size();
    }
    server.serve(manifest_path, manifest_text(), "application/json");
    server.serve(version_path(), version_text(), "application/json");
    server.serve(loader_list_path(), loaders.dump(), "application/json");
    server.serve(profile_path(), profile_text(), "application/json");
    for (const auto& [path, body] : files) server.serve(path, body);
}

std::string GameWorld::manifest_text() const {
    std::string version_body = version_text();
    // The snapshot's URL and hash are dummies, so reading them by mistake would fail. An override
    // replaces the version's hash to cause a mismatch.
    Json entries =
        Json::array({{{"id", "1.21.5-rc1"},
                      {"type", "snapshot"},
                      {"url", "x"},
                      {"sha1", "x"},
                      {"releaseTime", "2025-03-20T12:00:00+00:00"}},
                     {{"id", minecraft},
                      {"type", "release"},
                      {"url", server.url(version_path())},
                      {"sha1", version_sha1_override.empty() ? sha1_of(version_body) : version_sha1_override},
                      {"releaseTime", "2024-12-03T10:12:57+00:00"}}});
    for (const auto& extra : extra_manifest) entries.push_back(extra);
    return Json{{"latest", {{"release", minecraft}}}, {"versions", entries}}.dump();
}

Endpoints GameWorld::endpoints() const {
    // Endpoints not set below keep their defaults and do not lead to the test server.
    Endpoints out = default_endpoints();
    // The bases have no slash at the end; the paths appended to them start with one.
    out.version_manifest_url = server.url(manifest_path);
    out.fabric_meta = server.url("/fabric/v2");
    out.fabric_maven = server.url("/maven");
    out.resources_base = server.url("/resources");
    out.adoptium_api = server.url("/adoptium");
    return out;
}

}  // namespace corvanel::testing
