#include "core/packs/modpack_install.hpp"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

VersionFile file(std::string name, bool primary = false) {
    VersionFile out;
    out.filename = std::move(name);
    out.url = "https://cdn/" + out.filename;
    out.primary = primary;
    return out;
}

Version build(std::string id, std::string type, std::vector<VersionFile> files,
              std::vector<std::string> games = {"1.21.4"}) {
    Version out;
    out.id = std::move(id);
    out.version_type = std::move(type);
    out.files = std::move(files);
    out.game_versions = std::move(games);
    return out;
}

TEST(ChooseModpackBuild, TakesTheFirstReleaseAndItsPrimaryMrpack) {
    struct Case {
        std::string name;
        std::vector<Version> versions;
        std::string result;  // the chosen file name, or the error
    };
    const std::string no_file = "This modpack has no .mrpack file";
    const Case cases[] = {
        {"release after betas",
         {build("b1", "beta", {file("b1.mrpack")}), build("b2", "beta", {file("b2.mrpack")}),
          build("r", "release", {file("r.mrpack")}, {"1.20.1", "1.21.4"})},
         "r.mrpack@1.20.1"},
        {"only betas and alphas",
         {build("a", "alpha", {file("a.mrpack")}), build("b", "beta", {file("b.mrpack")})},
         "a.mrpack@1.21.4"},
        {"no primary: the first file",
         {build("r", "release", {file("first.mrpack"), file("second.mrpack")})},
         "first.mrpack@1.21.4"},
        {"primary wins",
         {build("r", "release", {file("first.mrpack"), file("second.mrpack", true)})},
         "second.mrpack@1.21.4"},
        {"primary is a zip", {build("r", "release", {file("pack.mrpack"), file("pack.zip", true)})}, no_file},
        {"upper-case extension", {build("r", "release", {file("pack.MRPACK")})}, no_file},
        {"bare extension", {build("r", "release", {file(".mrpack")})}, ".mrpack@1.21.4"},
        {"no files", {build("r", "release", {})}, no_file},
        {"no game version", {build("r", "release", {file("a.mrpack")}, {})}, "This modpack names no Minecraft version"},
        {"no builds", {}, "This modpack has no Fabric build"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto chosen = choose_modpack_build(c.versions);
        EXPECT_EQ(chosen ? chosen->file.filename + "@" + chosen->minecraft : chosen.error().text(), c.result);
    }
}

}  // namespace
}  // namespace corvanel
