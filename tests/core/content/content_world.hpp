// Modrinth as content installs meet it: the API fake, a CDN over https with
// the test CA, and helpers that publish a project's build with its file.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/support/digest.hpp"
#include "core/support/json_node.hpp"
#include "tests/core/content/modrinth_fake.hpp"

namespace corvanel::testing {

struct ContentWorld {
    TestServer cdn{TestServer::Tls::on};  // outlives the client's pooled connections to it
    ModrinthFake api;
    std::vector<Json> projects;  // the "/projects" reply

    // A version of `project` whose one file (primary) is served by the CDN.
    Json version(const std::string& id, const std::string& project, const std::string& filename,
                 const std::string& bytes, Json dependencies = Json::array()) {
        cdn.serve("/data/" + filename, bytes);
        Json file = {{"url", cdn.url("/data/" + filename)},
                     {"filename", filename},
                     {"primary", true},
                     {"size", bytes.size()},
                     {"hashes", {{"sha512", digest_hex(HashKind::sha512, bytes)}, {"sha1", sha1(bytes)}}}};
        return {{"id", id},
                {"project_id", project},
                {"version_number", id + "-n"},
                {"version_type", "release"},
                {"files", Json::array({file})},
                {"dependencies", dependencies}};
    }

    // Serves the version as the project's build and as itself.
    Json publish(const std::string& slug, Json version) {
        api.get("/project/" + slug + "/version", Json::array({version}).dump());
        api.get("/version/" + version["id"].get<std::string>(), version.dump());
        return version;
    }

    void project(const std::string& id, const std::string& title, const std::string& type) {
        projects.push_back({{"id", id},
                            {"slug", id},
                            {"title", title},
                            {"icon_url", "https://cdn.example/" + id + ".png"},
                            {"project_type", type}});
        api.get("/projects", Json(projects).dump());
    }

    static Json requires_project(const std::string& project, const std::string& type = "required") {
        return {{"version_id", nullptr}, {"project_id", project}, {"dependency_type", type}};
    }

    static std::string sha1(const std::string& bytes) { return digest_hex(HashKind::sha1, bytes); }

    int file_hits() const {
        int hits = 0;
        for (const auto& request : cdn.requests())
            if (request.path.starts_with("/data/")) ++hits;
        return hits;
    }
};

}  // namespace corvanel::testing
