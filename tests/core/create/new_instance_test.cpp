#include "core/create/new_instance.hpp"

#include <gtest/gtest.h>

#include "core/game/install.hpp"
#include "core/instances/spec.hpp"
#include "tests/core/create/create_world.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/zip_builder.hpp"

namespace corvanel {
namespace {

using testing::ContentWorld;
using testing::read_text;
using testing::TempDir;
using testing::write_text;
using testing::write_zip;

class NewInstanceTest : public ::testing::Test {
protected:
    Result<CreatedInstance> create(NewInstanceRequest request) {
        CreateContext context{world.content.api.http, world.endpoints(), data.path(), [] { return 1234u; }};
        return block_on(create_instance(context, std::move(request), progress));
    }
    NewInstanceRequest pack_request(const fs::path& pack) {
        return NewInstanceRequest{{NewInstanceKind::mrpack, pack}, "Pack", "ignored", {}, {}, 6144};
    }
    // A pack file entry served by the CDN.
    Json pack_file(const std::string& path, const std::string& bytes, bool sha512 = true, bool sha1 = true) {
        std::string name = fs::path(path).filename().string();
        world.content.cdn.serve("/files/" + name, bytes);
        Json hashes = Json::object();
        if (sha512) hashes["sha512"] = digest_hex(HashKind::sha512, bytes);
        if (sha1) hashes["sha1"] = ContentWorld::sha1(bytes);
        return {{"path", path},
                {"hashes", hashes},
                {"downloads", Json::array({"http://" + world.cdn_host() + "/files/" + name,
                                           world.content.cdn.url("/files/" + name)})},
                {"fileSize", bytes.size()}};
    }
    fs::path write_pack(const Json& files, const Json& dependencies, testing::ZipEntries extra = {}) {
        Json index = {{"formatVersion", 1},
                      {"game", "minecraft"},
                      {"name", "Cozy"},
                      {"files", files},
                      {"dependencies", dependencies}};
        extra.insert(extra.begin(), {"modrinth.index.json", index.dump()});
        fs::path pack = packs / ("p" + std::to_string(++pack_count) + ".mrpack");
        fs::create_directories(packs);
        write_zip(pack, extra);
        return pack;
    }
    std::vector<std::string> instance_folders() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(data / "instances", ec))
            names.push_back(entry.path().filename().string());
        return names;
    }

    testing::CreateWorld world;
    TempDir data;
    TempDir scratch;
    fs::path packs = scratch / "packs";
    int pack_count = 0;
    TaskProgressPtr progress = std::make_shared<TaskProgress>();
    Json fabric_deps = {{"minecraft", "1.21.4"}, {"fabric-loader", "0.15.0"}};
};

TEST_F(NewInstanceTest, AModpackInstallsItsFilesThenOverridesThenClientOverrides) {
    Json server_only = pack_file("mods/server.jar", "server");
    server_only["env"] = {{"client", "unsupported"}};
    server_only["downloads"] = Json::array();
    Json optional = pack_file("mods/b.jar", "b bytes", false, true);  // checked by SHA-1
    optional["env"] = {{"client", "optional"}};
    Json empty_sha512 = pack_file("mods/c.jar", "c bytes");
    empty_sha512["hashes"]["sha512"] = "";  // as an export writes a digest Modrinth lacked
    Json files = Json::array(
        {pack_file("mods/a.jar", "a bytes"), optional, empty_sha512, server_only, pack_file("config/deep/d.cfg", "d")});
    fs::path pack = write_pack(files, fabric_deps,
                               {{"overrides/options.txt", "pack options"},
                                {"overrides/config/x.cfg", "common"},
                                {"client-overrides/config/x.cfg", "client"},
                                {"overrides/instance.json", "{}"},
                                {"overrides/mods/a.jar", "a from overrides"}});
    // Modrinth recognises b.jar by its SHA-1.
    world.content.api.reply(
        "POST", "/version_files",
        Json{{ContentWorld::sha1("b bytes"), world.content.version("b1", "bp", "b.jar", "b bytes")}}.dump());
    world.content.project("bp", "Bee", "mod");

    auto created = create(pack_request(pack));
    ASSERT_TRUE(created) << created.error().text();
    fs::path dir = data / "instances" / "pack";
    EXPECT_EQ(created->meta.id, "pack");
    EXPECT_EQ(created->meta.preset, "import");
    EXPECT_EQ(created->meta.minecraft, "1.21.4");
    EXPECT_EQ(created->meta.fabric_loader, world.game.loader) << "the newest stable loader, not the pack's";
    EXPECT_EQ(created->meta.memory_mb, 6144u);
    EXPECT_EQ(created->report, InstallReport{});

    EXPECT_EQ(read_text(dir / "mods" / "a.jar"), "a from overrides");
    EXPECT_EQ(read_text(dir / "mods" / "b.jar"), "b bytes");
    EXPECT_EQ(read_text(dir / "mods" / "c.jar"), "c bytes");
    EXPECT_EQ(read_text(dir / "config" / "deep" / "d.cfg"), "d");
    EXPECT_FALSE(fs::exists(dir / "mods" / "server.jar"));
    EXPECT_EQ(read_text(dir / "options.txt"), "pack options");
    EXPECT_EQ(read_text(dir / "config" / "x.cfg"), "client");
    EXPECT_EQ(world.content.cdn.hits("/files/server.jar"), 0);
    // The pack's instance.json is replaced by the installed one; no client or Fabric API came along.
    auto spec = load_instance_spec(dir);
    ASSERT_TRUE(spec) << spec.error().text();
    EXPECT_EQ(spec->minecraft, "1.21.4");

    auto saved = load_instance_meta(dir);
    ASSERT_TRUE(saved) << saved.error().text();
    EXPECT_EQ(*saved, created->meta);
    EXPECT_FALSE(saved->java_override);
    ASSERT_EQ(saved->content.size(), 1u);
    EXPECT_EQ(saved->content.at("mods/b.jar").title, "Bee");
    EXPECT_TRUE(saved->hash_cache.contains("mods/a.jar"));
}

TEST_F(NewInstanceTest, AFailedModpackLeavesNoFolder) {
    Json bad_host = pack_file("mods/a.jar", "a");
    bad_host["downloads"] = Json::array({"https://example.com/a.jar", "https://" + world.cdn_host() + ":443/a.jar"});
    Json escaping = pack_file("../escape.jar", "e");
    Json no_hash = pack_file("mods/n.jar", "n", false, false);
    no_hash["hashes"] = {{"sha256", "00"}, {"sha1", ""}};
    Json wrong_bytes = pack_file("mods/w.jar", "w");
    wrong_bytes["hashes"]["sha512"] = digest_hex(HashKind::sha512, "something else");
    struct Case {
        std::string name;
        Json files;
        Json dependencies;
        testing::ZipEntries extra;
        std::string error;
    };
    const Case cases[] = {
        {"disallowed host",
         Json::array({bad_host}),
         fabric_deps,
         {},
         "mods/a.jar has no download from an allowed host"},
        {"escaping path", Json::array({escaping}), fabric_deps, {}, "unsafe path in modpack: ../escape.jar"},
        {"the instance folder itself", Json::array({pack_file("", "e")}), fabric_deps, {}, "unsafe path in modpack: "},
        {"no usable hash", Json::array({no_hash}), fabric_deps, {}, "mods/n.jar has no hash"},
        {"escaping override",
         Json::array(),
         fabric_deps,
         {{"overrides/../../evil.txt", "x"}},
         "unsafe path in modpack: ../../evil.txt"},
        {"wrong digest", Json::array({wrong_bytes}), fabric_deps, {}, ""},
        {"no game version", Json::array(), Json::object(), {}, "the modpack does not name a Minecraft version"},
        {"another loader",
         Json::array(),
         Json{{"minecraft", "1.21.4"}, {"forge", "47"}},
         {},
         "only Fabric modpacks are supported (this pack needs forge, minecraft)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto created = create(pack_request(write_pack(c.files, c.dependencies, c.extra)));
        ASSERT_FALSE(created);
        if (!c.error.empty()) {
            EXPECT_EQ(created.error().text(), c.error);
        }
        EXPECT_EQ(instance_folders(), std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(data / "escape.jar"));
        EXPECT_FALSE(fs::exists(data / "evil.txt"));
    }
}

// 1.18.2 and older carry natives the installation does not read: refused
// before any file of the instance is written.
TEST_F(NewInstanceTest, APackForAGameTooOldToStartIsRefused) {
    Json files = Json::array({pack_file("mods/a.jar", "a bytes")});
    for (std::string old : {"1.18.2", "1.12.2", "22w11a"}) {
        SCOPED_TRACE(old);
        auto created = create(pack_request(write_pack(files, {{"minecraft", old}, {"fabric-loader", "0.14.0"}})));
        ASSERT_FALSE(created);
        EXPECT_EQ(created.error().text(),
                  "Minecraft " + old + " is too old for this launcher, which starts Minecraft 1.19 and newer.");
        EXPECT_EQ(instance_folders(), std::vector<std::string>{});
        EXPECT_EQ(world.content.cdn.hits("/files/a.jar"), 0);
    }
}

// Some export tools write a fileSize of 0 for every file: the digest decides.
TEST_F(NewInstanceTest, ASizeOfZeroIsUnknownAndTheDigestDecides) {
    Json unsized = pack_file("mods/a.jar", std::string(226, 'a'));
    unsized["fileSize"] = 0;
    auto created = create(pack_request(write_pack(Json::array({unsized}), fabric_deps)));
    ASSERT_TRUE(created) << created.error().text();
    EXPECT_EQ(read_text(data / "instances" / "pack" / "mods" / "a.jar"), std::string(226, 'a'));

    Json unsized_wrong = pack_file("mods/w.jar", "w bytes");
    unsized_wrong["fileSize"] = 0;
    unsized_wrong["hashes"]["sha512"] = digest_hex(HashKind::sha512, "something else");
    Json sized_wrong = pack_file("mods/s.jar", "s bytes");
    sized_wrong["fileSize"] = 3;
    for (const Json& file : {unsized_wrong, sized_wrong}) {
        SCOPED_TRACE(file["path"].get<std::string>());
        auto refused = create(pack_request(write_pack(Json::array({file}), fabric_deps)));
        ASSERT_FALSE(refused);
        EXPECT_EQ(instance_folders(), std::vector<std::string>{"pack"});
    }
}

TEST_F(NewInstanceTest, APacksOwnInstanceRecordsAreNeitherDownloadedNorUnpacked) {
    Json files = Json::array({pack_file("corvanel.json", R"({"id":"pack","name":"Early"})"),
                              pack_file("corvanel-content.json", "{}"), pack_file("mods/a.jar", "a")});
    fs::path pack = write_pack(files, fabric_deps,
                               {{"overrides/corvanel.json", "{}"}, {"client-overrides/corvanel-content.json", "{}"}});
    auto created = create(pack_request(pack));
    ASSERT_TRUE(created) << created.error().text();
    fs::path dir = data / "instances" / "pack";
    EXPECT_EQ(world.content.cdn.hits("/files/corvanel.json"), 0);
    EXPECT_EQ(world.content.cdn.hits("/files/corvanel-content.json"), 0);
    EXPECT_EQ(read_text(dir / "mods" / "a.jar"), "a");
    EXPECT_FALSE(fs::exists(dir / "corvanel-content.json"));
    auto saved = load_instance_meta(dir);
    ASSERT_TRUE(saved) << saved.error().text();
    EXPECT_EQ(*saved, created->meta);
}

TEST_F(NewInstanceTest, OptimizedInstallsWhatResolvesAndReportsTheRest) {
    world.content.publish("sodium", world.content.version("s1", "sodium", "sodium.jar", "sodium"));
    world.content.publish("lithium", world.content.version("l1", "lithium", "lithium.jar", "lithium"));
    world.content.publish("fabric-api", world.content.version("f1", "fabric-api", "fabric-api.jar", "api"));
    write_text(scratch / "client" / "corvanel-client-1.21.jar", "client jar");
    NewInstanceRequest request{{NewInstanceKind::optimized, {}},
                               "  Fast\u3000 ",
                               "1.21.4",
                               {scratch / "client" / "corvanel-client-1.21.jar"},
                               {"fabric-api", "sodium"},
                               4096};
    auto created = create(request);
    ASSERT_TRUE(created) << created.error().text();
    fs::path dir = data / "instances" / "fast";
    EXPECT_EQ(created->meta.name, "Fast");
    EXPECT_EQ(created->meta.preset, "optimized");
    EXPECT_EQ(created->meta.created_ms, 1234u);
    EXPECT_EQ(created->report.skipped, (std::vector<std::string>{"ferrite-core", "entityculling", "immediatelyfast"}));
    EXPECT_EQ(read_text(dir / "mods" / "sodium.jar"), "sodium");
    EXPECT_EQ(read_text(dir / "mods" / "fabric-api.jar"), "api");
    EXPECT_EQ(read_text(dir / "mods" / "corvanel-client-1.21.jar"), "client jar");
    EXPECT_EQ(world.content.cdn.hits("/data/sodium.jar"), 1);
    std::vector<std::string> keys;
    auto saved = load_instance_meta(dir);
    ASSERT_TRUE(saved) << saved.error().text();
    for (const auto& [key, ref] : saved->content) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"mods/fabric-api.jar", "mods/lithium.jar", "mods/sodium.jar"}));
    std::string options = read_text(dir / "options.txt");
    EXPECT_EQ(options, default_options_text);
    EXPECT_EQ(options.size(), 96u);
}

TEST_F(NewInstanceTest, AModsFolderBringsTheModrinthBuildsOfItsJars) {
    fs::path folder = scratch / "old-mods";
    write_text(folder / "a.jar", "old a");
    write_text(folder / "b.jar.disabled", "old b");
    write_text(folder / "c.jar", "old c");
    write_text(folder / "d.zip", "old d");
    write_text(folder / "E.JAR", "old e");
    write_text(folder / "sub.jar" / "x.jar", "nested");
    std::map<std::string, std::string> sha1s = {{ContentWorld::sha1("old a"), "pa"},
                                                {ContentWorld::sha1("old b"), "pb"}};
    Json known = Json::object();
    for (const auto& [sha1, project] : sha1s) known[sha1] = world.content.version(project + "-old", project, "x", "x");
    std::string hashes_body;
    world.content.api.server.post("/v2/version_files", [&](const httplib::Request& request, httplib::Response& out) {
        hashes_body = request.body;
        out.set_content(known.dump(), "application/json");
    });
    world.content.publish("pa", world.content.version("pa-1", "pa", "pa-1.jar", "new a"));
    // "pb" has no build for this Minecraft version: reported after the unknown files.

    NewInstanceRequest request{{NewInstanceKind::folder, folder}, "Moved", "1.21.4", {}, {}, 4096};
    auto created = create(request);
    ASSERT_TRUE(created) << created.error().text();
    fs::path dir = data / "instances" / "moved";
    EXPECT_EQ(created->meta.preset, "import");
    EXPECT_EQ(created->report.unmatched_files, (std::vector<std::string>{"c.jar", "pb"}));
    std::vector<std::string> sorted = {ContentWorld::sha1("old a"), ContentWorld::sha1("old b"),
                                       ContentWorld::sha1("old c")};
    std::sort(sorted.begin(), sorted.end());
    Json asked = Json::parse(hashes_body);
    EXPECT_EQ(asked["hashes"], Json(sorted));
    EXPECT_EQ(asked["algorithm"], "sha1");
    EXPECT_EQ(read_text(dir / "mods" / "pa-1.jar"), "new a");
    EXPECT_FALSE(fs::exists(dir / "mods" / "a.jar")) << "the jars themselves are never copied";
    EXPECT_EQ(load_instance_meta(dir)->content.size(), 1u);
}

TEST_F(NewInstanceTest, AnUnreadableModsFolderFailsWithoutAFolderLeft) {
    NewInstanceRequest request{{NewInstanceKind::folder, scratch / "missing"}, "Moved", "1.21.4", {}, {}, 4096};
    auto created = create(request);
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().outermost(), "read " + (scratch / "missing").string());
    EXPECT_EQ(instance_folders(), std::vector<std::string>{});
}

TEST(NewInstanceSource, PresetsAreMatchedExactly) {
    EXPECT_EQ(new_instance_source("optimized", {})->kind, NewInstanceKind::optimized);
    EXPECT_EQ(new_instance_source("blank", "ignored")->kind, NewInstanceKind::blank);
    EXPECT_EQ(new_instance_source("mrpack", "")->path, fs::path());
    EXPECT_EQ(new_instance_source("folder", "/m")->kind, NewInstanceKind::folder);
    for (auto [preset, path] : std::vector<std::pair<std::string, std::optional<std::string>>>{
             {"mrpack", std::nullopt}, {"folder", std::nullopt}, {"Optimized", std::nullopt}, {"fancy", "/x"}}) {
        SCOPED_TRACE(preset);
        EXPECT_EQ(new_instance_source(preset, path).error().text(), "Pick a file or folder to import.");
    }
}

}  // namespace
}  // namespace corvanel
