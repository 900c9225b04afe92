// Mojang, Fabric, Adoptium and one Modrinth mod on loopback for the real-window
// checks: writes the endpoint overrides the program reads under automation,
// prints where the skin uploads are listed ("uploads <url>"), then "ready" with
// the game version and the test CA file, and serves until it is told to stop
// (SIGTERM or SIGINT).
//   corvanel_fake_game_services <overrides.json>
// With --account it writes the signed-in test account into a data folder
// through the session's keychain and exits.
//   corvanel_fake_game_services --account <data-dir>
#include <csignal>
#include <fstream>
#include <iostream>
#include <string>

#include "core/support/digest.hpp"
#include "tests/core/game/archive_fixtures.hpp"
#include "tests/core/game/game_fixture.hpp"
#include "tests/window/fake_mojang.hpp"

using namespace corvanel;
using namespace corvanel::testing;

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--account") {
        auto written = write_test_account(argv[2]);
        if (!written) {
            std::cerr << written.error().text() << "\n";
            return 1;
        }
        return 0;
    }
    if (argc != 2) {
        std::cerr << "usage: corvanel_fake_game_services <overrides.json> | --account <data-dir>\n";
        return 2;
    }
    // Blocked before the server's threads start, so only sigwait below takes them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    TestServer server;
    GameWorld world{server};
    std::string jre = make_tar_gz(fake_java_home("jdk-21.0.5+11-jre", "21.0.5"));
    world.files["/files/jre.tar.gz"] = jre;
    world.publish();
    server.serve("/adoptium/v3/assets/latest/21/hotspot", adoptium_java_21_reply(jre, server.url("/files/jre.tar.gz")),
                 "application/json");

    // One Fabric mod on the fake Modrinth: found by any search, release 1.0.0 for
    // installs, 1.1.0 offered by the update lookup; each jar checked against the
    // SHA-512 given here.
    Json mod_hit = {{"project_id", "loopmod1"}, {"slug", "loop-mod"},
                    {"title", "Loop Mod"},      {"description", "A mod served from the loopback."},
                    {"icon_url", nullptr},      {"downloads", 1234},
                    {"author", "tester"},       {"categories", Json::array({"fabric", "utility"})},
                    {"project_type", "mod"},    {"date_modified", "2026-01-01T00:00:00Z"}};
    server.serve("/modrinth/search",
                 Json{{"hits", Json::array({mod_hit})}, {"offset", 0}, {"limit", 20}, {"total_hits", 1}}.dump(),
                 "application/json");
    // Content downloads must come over HTTPS: the program is told to trust the test CA.
    TestServer secure{TestServer::Tls::on};
    auto mod_release = [&](const std::string& id, const std::string& number) {
        std::string jar =
            make_zip({file_entry("fabric.mod.json", R"({"schemaVersion": 1, "id": "loopmod", "version": ")" + number +
                                                        R"(", "name": "Loop Mod"})")});
        std::string name = "loop-mod-" + number + ".jar";
        secure.serve("/files/" + name, jar);
        Json version = {{"id", id},
                        {"project_id", "loopmod1"},
                        {"version_number", number},
                        {"version_type", "release"},
                        {"date_published", "2026-01-01T00:00:00Z"},
                        {"dependencies", Json::array()},
                        {"game_versions", Json::array({world.minecraft, "1.21.11"})},
                        {"loaders", Json::array({"fabric"})},
                        {"files", Json::array({{{"url", secure.url("/files/" + name)},
                                                {"filename", name},
                                                {"primary", true},
                                                {"size", jar.size()},
                                                {"hashes",
                                                 {{"sha1", digest_hex(HashKind::sha1, jar)},
                                                  {"sha512", digest_hex(HashKind::sha512, jar)}}}}})}};
        server.serve("/modrinth/version/" + id, version.dump(), "application/json");
        return std::pair{version, digest_hex(HashKind::sha1, jar)};
    };
    auto [first_release, first_sha1] = mod_release("loopv1", "1.0.0");
    auto [second_release, second_sha1] = mod_release("loopv2", "1.1.0");
    server.serve("/modrinth/project/loopmod1/version", Json::array({first_release}).dump(), "application/json");
    std::string update_reply = Json{{first_sha1, second_release}}.dump();
    server.post("/modrinth/version_files/update", [update_reply](const httplib::Request&, httplib::Response& response) {
        response.set_content(update_reply, "application/json");
    });
    server.serve("/modrinth/projects",
                 Json::array({{{"id", "loopmod1"},
                               {"slug", "loop-mod"},
                               {"title", "Loop Mod"},
                               {"description", "A mod served from the loopback."},
                               {"icon_url", nullptr},
                               {"project_type", "mod"}}})
                     .dump(),
                 "application/json");

    // The online service's Spotify answers and Spotify's oEmbed, for the Music screen.
    Json spotify_album = {{"id", "2aLbUm0001"}, {"name", "Loopback Album"}, {"artists", "The Loop"}, {"image", nullptr},
                          {"year", 2026},       {"type", "album"}};
    Json spotify_song = {{"id", "1tRaCk0001"},        {"name", "Loopback Song"},
                         {"artists", "The Loop"},     {"artist", {{"id", "3aRtIsT001"}, {"name", "The Loop"}}},
                         {"album", "Loopback Album"}, {"albumId", "2aLbUm0001"},
                         {"image", nullptr},          {"duration_ms", 181000}};
    server.serve("/online/v1/spotify/search",
                 Json{{"tracks", Json::array({spotify_song})},
                      {"albums", Json::array({spotify_album})},
                      {"artists", Json::array()},
                      {"playlists", Json::array()}}
                     .dump(),
                 "application/json");
    Json album_item = spotify_album;
    album_item["artist"] = spotify_song["artist"];
    album_item["cover"] = nullptr;
    album_item["tracks"] = Json::array({spotify_song});
    server.serve("/online/v1/spotify/item", album_item.dump(), "application/json");
    server.serve("/spotify/oembed", R"({"title":"Loopback Album","thumbnail_url":null})", "application/json");

    FakeMojang mojang;
    server.get("/mojang/uploads", [&mojang](const httplib::Request&, httplib::Response& response) {
        response.set_content(mojang.uploads_json(), "application/json");
    });

    Endpoints endpoints = world.endpoints();
    // Every other service the program may reach for answers "Not found" here.
    Json overrides = {{"version_manifest_url", endpoints.version_manifest_url},
                      {"fabric_meta", endpoints.fabric_meta},
                      {"fabric_maven", endpoints.fabric_maven},
                      {"resources_base", endpoints.resources_base},
                      {"adoptium_api", endpoints.adoptium_api},
                      {"modrinth_api", server.url("/modrinth")},
                      {"online_base", server.url("/online")},
                      {"spotify_oembed", server.url("/spotify/oembed")},
                      {"update_base", server.url("/updates")},
                      {"minecraft_services", mojang.base_url()},
                      {"textures_base", mojang.textures_base()},
                      {"session_server", mojang.base_url()},
                      {"ms_login", mojang.base_url()},
                      {"xbox_user_auth", mojang.base_url()},
                      {"xsts_auth", mojang.base_url()}};
    {
        std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
        out << overrides.dump() << "\n";
        if (!out) {
            std::cerr << "cannot write " << argv[1] << "\n";
            return 1;
        }
    }
    // One write, so a reader that waits for the first byte sees every line.
    std::cout << "uploads " << server.url("/mojang/uploads") << "\nready " << world.minecraft << " "
              << TestServer::ca_file() << std::endl;
    int signal = 0;
    sigwait(&stop, &signal);
    return 0;
}
