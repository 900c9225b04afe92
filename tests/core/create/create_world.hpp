// Everything a new instance reaches for, on loopback: Mojang, Fabric and
// Adoptium (one plain server), the Modrinth API and its CDN over https.
#pragma once

#include <string>

#include "tests/core/content/content_world.hpp"
#include "tests/core/game/archive_fixtures.hpp"
#include "tests/core/game/game_fixture.hpp"

namespace corvanel::testing {

struct CreateWorld {
    CreateWorld() {
        std::string jre = make_tar_gz(fake_java_home("jdk-21.0.5+11-jre", "21.0.5"));
        game.files["/files/jre.tar.gz"] = jre;
        game.publish();
        game_server.serve("/adoptium/v3/assets/latest/21/hotspot",
                          adoptium_java_21_reply(jre, game_server.url("/files/jre.tar.gz")), "application/json");
        // Modrinth knows no file unless a test says otherwise.
        content.api.reply("POST", "/version_files", "{}");
        content.api.get("/projects", "[]");
    }

    Endpoints endpoints() const {
        Endpoints out = game.endpoints();
        out.modrinth_api = content.api.api();
        out.mrpack_hosts = {cdn_host()};
        return out;
    }
    std::string cdn_host() const { return "127.0.0.1:" + std::to_string(content.cdn.port()); }

    TestServer game_server;  // outlives the client's pooled connections to it
    GameWorld game{game_server};
    ContentWorld content;  // its client trusts the test CA and makes every request here
};

}  // namespace corvanel::testing
