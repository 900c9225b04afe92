// A loopback HTTPS update service with a signing key made for the test, and
// an AppImage in a temporary folder standing in for the installed program.
#pragma once

#include <optional>
#include <string>

#include "app/update/updater.hpp"
#include "tests/support/minisign_keys.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_server.hpp"

namespace corvanel::testing {

struct UpdateService {
    TempDir dir;
    TestServer server{TestServer::Tls::on};
    MinisignKeys keys = make_minisign_keys(dir / "keys");
    fs::path appimage = dir / "apps" / "Corvanel.AppImage";

    UpdateService() { write_text(appimage, "installed 1.0.5"); }

    // Serves `bytes` at /files/<name>; its address.
    std::string publish(const std::string& name, const std::string& bytes) {
        server.serve("/files/" + name, bytes);
        return server.url("/files/" + name);
    }

    // A feed offering `version` whose AppImage entry is `url`, signed for `bytes`.
    Json feed(const std::string& version, const std::string& url, const std::string& bytes,
              std::optional<std::string> sha256 = std::nullopt) {
        Json entry = {{"url", url}, {"signature", minisign_sign(keys, bytes)}};
        if (sha256) entry["sha256"] = *sha256;
        return Json{{"version", version},
                    {"notes", "Notes for " + version},
                    {"pub_date", "2026-12-01T10:00:00Z"},
                    {"platforms", {{"linux-x86_64-appimage", entry}}}};
    }

    void serve_feed(const std::string& path, const Json& feed) { server.serve(path, feed.dump(), "application/json"); }

    UpdaterSetup setup(const std::string& feed_path) const {
        UpdaterSetup setup;
        setup.current_version = "1.0.5";
        setup.pubkey = keys.public_key_base64;
        setup.http.ca_file = TestServer::ca_file();
        setup.target = {InstallKind::appimage, appimage};
        setup.endpoints = {server.url(feed_path)};
        setup.timeout = std::chrono::seconds(120);
        return setup;
    }
};

}  // namespace corvanel::testing
