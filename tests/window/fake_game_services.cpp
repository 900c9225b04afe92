// Mojang, Fabric and Adoptium on loopback for the real-window checks: writes
// the endpoint overrides the program reads under automation, prints the test
// CA ("ca <file>"), where the skin uploads are listed ("uploads <url>") and
// "ready", and serves until it is told to stop (SIGTERM or SIGINT).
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
    Json asset = {{"binary",
                   {{"package",
                     {{"checksum", digest_hex(HashKind::sha256, jre)},
                      {"link", server.url("/files/jre.tar.gz")},
                      {"name", "jre.tar.gz"},
                      {"size", jre.size()}}}}},
                  {"release_name", "jdk-21.0.5+11"}};
    server.serve("/adoptium/v3/assets/latest/21/hotspot", Json::array({asset}).dump(), "application/json");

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
    std::cout << "ca " << TestServer::ca_file() << "\nuploads " << server.url("/mojang/uploads") << "\nready "
              << world.minecraft << std::endl;
    int signal = 0;
    sigwait(&stop, &signal);
    return 0;
}
