/*
 * Runs the whole game installation against GameWorld's test server and checks the requests, the
 * resulting spec, the files on disk and the error texts. A test changes the world's documents,
 * calls `publish` and then `run`, which blocks until the installation ends. Passing a Java path to
 * `run` skips the runtime download; the first test leaves it out to cover that part too. The
 * failure table builds a new server, world and data folder for each case, so one case cannot
 * affect the next.
 */
#include "core/game/install.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <mutex>

#include "core/game/libraries.hpp"
#include "core/instances/instance.hpp"
#include "core/net/download.hpp"
#include "tests/core/game/archive_fixtures.hpp"
#include "tests/core/game/game_fixture.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_server.hpp"

namespace corvanel {
namespace {

using testing::GameWorld;
using testing::read_text;
using testing::TempDir;
using testing::TestServer;
using testing::write_text;

// The division cuts off the part below a millisecond: 5 s and 7,900,000 ns give 5007.
std::uint64_t mtime_ms(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
}

// A Java home on disk, for runs with a Java override.
fs::path fake_java(const fs::path& home, const std::string& version) {
    // This script prints nothing when run, so the Java version in a spec can come only from the
    // `release` file below.
    write_text(home / "bin" / "java", "#!/bin/sh\n");
    write_text(home / "lib" / "jvm.cfg", "-server KNOWN\n");
    write_text(home / "lib" / "modules", "m");
    write_text(home / "release", "JAVA_VERSION=\"" + version + "\"\n");
    return home / "bin" / "java";
}

// `world` keeps a reference to `server` and has to be declared after it.
class GameInstall : public ::testing::Test {
protected:
    // Without a loader the installation picks one from Fabric's list; without a Java path it
    // downloads a runtime.
    Result<InstanceSpec> run(std::optional<std::string> loader = {}, std::optional<fs::path> java = {}) {
        GameFilesRequest request{data.path(), instance, world.minecraft, std::move(loader), std::move(java)};
        return block_on(prepare_game_files(*client, request, progress, world.endpoints()));
    }
    // The result of maven_path is used unchecked, so the coordinate has to be well formed.
    fs::path lib(const std::string& coordinate) const { return data / "libraries" / *maven_path(coordinate); }
    // The same layout as on the server: for a hash "ab12…" the file is "ab/ab12…".
    fs::path object(const std::string& bytes) const {
        std::string hash = testing::sha1_of(bytes);
        return data / "assets" / "objects" / hash.substr(0, 2) / hash;
    }
    // Counts requests for files that a finished installation should not fetch again. The ".sha1"
    // test has to come first, since those paths also start with "/maven/".
    int file_hits() const {
        int total = 0;
        for (const auto& request : server.requests())
            if (request.path.ends_with(".sha1")) {
                continue;  // asked again on every run
            } else if (request.path.starts_with("/libraries/") || request.path.starts_with("/maven/") ||
                       request.path.starts_with("/client/") || request.path.starts_with("/resources/") ||
                       request.path.starts_with("/indexes/") || request.path.starts_with("/files/"))
                ++total;
        return total;
    }

    TempDir data;
    fs::path instance = data / "instances" / "my-world";
    TestServer server;
    GameWorld world{server};
    TaskProgress progress;
    // Declared last and so destroyed first: its kept-alive connections close before the server
    // shuts down.
    HttpClientPtr client = *build_http_client();
};

TEST_F(GameInstall, InstallsEverythingInOrderAndASecondRunFetchesNoFile) {
    // Java from a loopback Adoptium, as without an override.
    std::string jre = testing::make_tar_gz(testing::fake_java_home("jdk-21.0.5+11-jre", "21.0.5"));
    // Has to be in `files` before `publish`, which serves what the map holds at that moment.
    world.files["/files/jre.tar.gz"] = jre;
    world.publish();
    // The "/adoptium" prefix is the base that the world's endpoints name.
    std::string adoptium_path = "/adoptium/v3/assets/latest/21/hotspot";
    std::string adoptium_body = testing::adoptium_java_21_reply(jre, server.url("/files/jre.tar.gz"));
    // Each stage in turn, as the requests of that stage see it.
    std::mutex stages_lock;
    // Holds changes of stage: several requests in one stage leave a single entry.
    std::vector<std::string> stages;
    auto watch = [&](const std::string& path, std::string body) {
        // The handler outlives this call, so it takes its own copy of `body`. It runs on a server
        // thread, hence the lock around `stages`.
        server.get(path, [&, body](const httplib::Request&, httplib::Response& response) {
            {
                std::lock_guard guard(stages_lock);
                if (stages.empty() || stages.back() != progress.stage()) stages.push_back(progress.stage());
            }
            response.set_content(body, "application/octet-stream");
        });
    };
    // These come after `publish`, so that they take the place of the plain handlers. There is one
    // probe for each of the four stages.
    watch(world.manifest_path, world.manifest_text());
    watch(world.loader_list_path(), world.loaders.dump());
    watch(adoptium_path, adoptium_body);
    watch("/client/1.21.4.jar", world.files.at("/client/1.21.4.jar"));

    auto spec = run();
    ASSERT_TRUE(spec) << spec.error().text();
    EXPECT_EQ(stages, (std::vector<std::string>{"Reading Minecraft 1.21.4", "Reading Fabric", "Getting Java 21",
                                                "Downloading Minecraft 1.21.4"}));

    // Metadata first, one after another: the ".sha1" files only for libraries without a hash.
    std::vector<std::string> metadata;
    // The downloads of jars, objects and the runtime are filtered out, and what remains is
    // compared in exact order.
    for (const auto& request : server.requests()) {
        if (request.path.starts_with("/libraries/") || request.path.starts_with("/resources/") ||
            request.path.starts_with("/client/") || request.path.starts_with("/files/"))
            continue;
        // Under "/maven/" the jars are dropped and the ".sha1" files kept.
        if (request.path.starts_with("/maven/") && !request.path.ends_with(".sha1")) continue;
        metadata.push_back(request.path);
    }
    // sponge-mixin has its hash in the profile, so no ".sha1" is asked for it. The one for
    // fabric-loader is requested although the server has none.
    EXPECT_EQ(metadata, (std::vector<std::string>{
                            world.manifest_path,
                            world.version_path(),
                            world.loader_list_path(),
                            world.profile_path(),
                            "/maven/org/ow2/asm/asm/9.7/asm-9.7.jar.sha1",
                            "/maven/net/fabricmc/fabric-loader/0.16.10/fabric-loader-0.16.10.jar.sha1",
                            "/indexes/19.json",
                            adoptium_path,
                        }));

    // Fabric's libraries come first, in profile order, then those of the version. Of the three asm
    // builds only 9.7 is left, and logging gets in because its "disallow" rule does not match
    // here.
    std::vector<fs::path> classpath = {lib("net.fabricmc:sponge-mixin:0.15.4"),
                                       lib("org.ow2.asm:asm:9.7"),
                                       lib("net.fabricmc:fabric-loader:0.16.10"),
                                       lib("com.mojang:brigadier:1.3.10"),
                                       lib("org.lwjgl:lwjgl:3.3.3"),
                                       lib("com.mojang:logging:1.5.10")};
    fs::path jar = data / "versions" / "1.21.4" / "1.21.4.jar";
    fs::path index_file = data / "assets" / "indexes" / "19.json";
    EXPECT_EQ(spec->name, "my-world");
    EXPECT_EQ(spec->minecraft, "1.21.4");
    EXPECT_EQ(spec->version_type, "release");
    EXPECT_EQ(spec->fabric_loader, "0.16.10");  // the first stable one listed
    // The folder is "temurin-" plus the release name; below it comes the archive's own top folder,
    // "jdk-21.0.5+11-jre".
    EXPECT_EQ(spec->java, data / "runtimes" / "temurin-jdk-21.0.5+11" / "jdk-21.0.5+11-jre" / "bin" / "java");
    EXPECT_EQ(spec->java_version, "21.0.5");
    EXPECT_EQ(spec->main_class, "net.fabricmc.loader.impl.launch.knot.KnotClient");
    EXPECT_EQ(spec->classpath, classpath);
    EXPECT_EQ(spec->game_jar, jar);
    // The version's arguments come before Fabric's, and the macOS one is gone.
    EXPECT_EQ(spec->jvm_args, (std::vector<std::string>{"-Djava.library.path=${natives_directory}",
                                                        "-DFabricMcEmu= net.minecraft.client.main.Main "}));
    // The custom resolution counts as switched on and the demo user as off, so "--width" is in and
    // "--demo" is not.
    EXPECT_EQ(spec->game_args,
              (std::vector<std::string>{"--username", "${auth_player_name}", "--width", "${resolution_width}"}));
    EXPECT_EQ(spec->asset_index, "19");

    // The index: classpath, client jar, asset index, objects (one per hash), with stat's times.
    std::vector<fs::path> indexed = classpath;
    // The icon stands before the sound, as their names do in the asset index.
    indexed.insert(indexed.end(), {jar, index_file, object("icon bytes"), object("sound bytes")});
    // An assertion, because the loop below reads both lists by the same position.
    ASSERT_EQ(spec->index.size(), indexed.size());
    for (std::size_t i = 0; i < indexed.size(); ++i) {
        SCOPED_TRACE(indexed[i]);
        EXPECT_EQ(spec->index[i].path, indexed[i]);
        EXPECT_EQ(spec->index[i].size, fs::file_size(indexed[i]));
        EXPECT_EQ(spec->index[i].mtime_ms, mtime_ms(indexed[i]));
    }
    EXPECT_EQ(spec->index[0].sha1, testing::sha1_of("mixin"));
    EXPECT_EQ(spec->index[1].sha1, testing::sha1_of("asm"));  // from the upper-case ".sha1" file
    EXPECT_FALSE(spec->index[2].sha1);                        // no ".sha1" published
    // Positions 0 to 5 are the classpath and 6 is the client jar, so 7 is the asset index.
    // `publish` stored its final text in `files`.
    EXPECT_EQ(spec->index[7].sha1, testing::sha1_of(world.files.at("/indexes/19.json")));
    EXPECT_EQ(read_text(lib("org.ow2.asm:asm:9.7")), "asm");
    // Libraries that lost to another build or to a rule are not downloaded at all.
    EXPECT_FALSE(fs::exists(lib("org.ow2.asm:asm:9.3")));
    EXPECT_FALSE(fs::exists(lib("org.lwjgl:lwjgl:3.3.3:natives-windows")));

    // On disk: both documents as received, the spec compact, the default options.
    EXPECT_EQ(read_text(data / "versions" / "1.21.4" / "1.21.4.json"), world.version_text());
    EXPECT_EQ(read_text(data / "versions" / "fabric-loader-0.16.10-1.21.4" / "fabric-loader-0.16.10-1.21.4.json"),
              world.profile_text());
    EXPECT_EQ(read_text(instance / "instance.json"), *write_instance_spec(*spec));
    // The four default lines have 27, 18, 28 and 23 bytes with their newlines, 96 together.
    EXPECT_EQ(read_text(instance / "options.txt").size(), 96u);

    // Again over the complete installation: metadata again, no file, a new instance.json.
    int files_before = file_hits();
    // Both files are marked before the second run: the spec has to be written over, the player's
    // options have to stay.
    write_text(instance / "instance.json", "stale");
    write_text(instance / "options.txt", "fov:1.0\n");
    auto again = run();
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_EQ(file_hits(), files_before);
    EXPECT_EQ(server.hits(world.manifest_path), 2);
    EXPECT_EQ(server.hits(world.profile_path()), 2);
    EXPECT_EQ(server.hits(adoptium_path), 2);
    // Equality covers the modification times in the index, so the second run did not rewrite the
    // files either.
    EXPECT_EQ(*again, *spec);
    EXPECT_EQ(read_text(instance / "instance.json"), *write_instance_spec(*again));
    EXPECT_EQ(read_text(instance / "options.txt"), "fov:1.0\n");
}

TEST_F(GameInstall, AGivenLoaderAndAJavaOverrideAreUsedAsTheyAre) {
    // This moves the path of the served profile. The profile itself was built in the constructor,
    // so its id has to be changed by hand.
    world.loader = "0.16.9";
    world.profile["id"] = "fabric-loader-0.16.9-1.21.4";
    // A version may lack both the Java version and the JVM arguments; the JVM arguments are then
    // Fabric's alone.
    world.version.erase("javaVersion");
    world.version["arguments"].erase("jvm");
    world.publish();
    fs::path java = fake_java(data / "my-java", "17.0.2");
    auto spec = run("0.16.9", java);
    ASSERT_TRUE(spec) << spec.error().text();
    EXPECT_EQ(spec->fabric_loader, "0.16.9");
    EXPECT_EQ(spec->java, java);
    EXPECT_EQ(spec->java_version, "17.0.2");  // not compared with the version's major
    EXPECT_EQ(spec->jvm_args, std::vector<std::string>{"-DFabricMcEmu= net.minecraft.client.main.Main "});
    // With a loader given, its profile is read directly and the list is not needed.
    EXPECT_EQ(server.hits(world.loader_list_path()), 0);
    EXPECT_FALSE(fs::exists(data / "runtimes"));
    EXPECT_EQ(progress.stage(), "Downloading Minecraft 1.21.4");
    // The asset index is fetched before the downloads start and is not part of this count.
    EXPECT_EQ(progress.total.load(), 9u);  // six libraries, the client jar, two objects
}

// Each case breaks one thing and expects the exact error text, no spec on disk and no file above
// the data folder.
TEST_F(GameInstall, FailuresNameTheirCauseAndWriteNoSpec) {
    // Shared by all cases, so none of them needs a runtime from Adoptium.
    fs::path java = fake_java(data / "my-java", "21");
    // `message` is a function because some texts contain the server's URL or the length of a
    // document, known only once the case's world exists.
    struct Case {
        std::string what;
        std::function<void(GameWorld&)> change;
        std::optional<std::string> loader;
        std::function<std::string(GameWorld&)> message;
        std::string minecraft = "";  // empty: the world's own
    };
    // The returned function outlives the call, so it holds the text by copy.
    auto text = [](std::string m) { return [m](GameWorld&) { return m; }; };
    // Ids, paths, coordinates and hashes from the documents all become parts of file paths, so
    // many cases put ".." in them. The coordinate "a:..:1" turns into "a/../1/..-1.jar". The plain
    // http case uses a foreign host, while the world's own URLs on the test server are accepted.
    const Case cases[] = {
        {"unknown version", [](GameWorld&) {}, {}, text("unknown Minecraft version 1.21"), "1.21"},
        {"hash mismatch",
         [](GameWorld& w) { w.version_sha1_override = std::string(40, '0'); },
         {},
         text("version JSON for 1.21.4 does not match the manifest hash")},
        {"no main class",
         [](GameWorld& w) { w.version.erase("mainClass"); },
         {},
         [](GameWorld& w) {
             // The document is a single line, and the missing field is noticed at its closing
             // brace, so the column equals the length of the text.
             return "unexpected version JSON: missing field `mainClass` at line 1 column " +
                    std::to_string(w.version_text().size());
         }},
        {"no stable loader",
         [](GameWorld& w) {
             w.loaders = Json::array({{{"loader", {{"version", "0.1"}, {"stable", false}}}}});
         },
         {},
         text("no stable Fabric loader for Minecraft 1.21.4")},
        {"unknown loader", [](GameWorld&) {}, "0.0.1",
         [](GameWorld& w) {
             // The world does not serve a profile for this loader, so the test server answers 404.
             return "GET " + w.server.url(w.loader_list_path() + "/0.0.1/profile/json") + ": HTTP status 404 Not Found";
         }},
        {"bad profile",
         [](GameWorld& w) { w.profile.erase("libraries"); },
         {},
         [](GameWorld& w) {
             return "unexpected Fabric profile JSON: missing field `libraries` at line 1 column " +
                    std::to_string(w.profile_text().size());
         }},
        {"version id leaves its folder",
         [](GameWorld& w) { w.version["id"] = "../../evil"; },
         {},
         text("bad version id: ../../evil")},
        {"profile id leaves its folder",
         [](GameWorld& w) { w.profile["id"] = ".."; },
         {},
         text("bad Fabric profile id: ..")},
        {"artifact path leaves libraries",
         [](GameWorld& w) { w.version["libraries"][0]["downloads"]["artifact"]["path"] = "../../x.jar"; },
         {},
         text("bad library path: ../../x.jar")},
        {"maven coordinate leaves libraries",
         [](GameWorld& w) { w.profile["libraries"][0]["name"] = "a:..:1"; },
         {},
         text("bad library path: a/../1/..-1.jar")},
        {"bad coordinate",
         [](GameWorld& w) { w.profile["libraries"][0]["name"] = "a:b"; },
         {},
         text("bad maven coordinate: a:b")},
        {"library over plain http",
         [](GameWorld& w) { w.profile["libraries"][0]["url"] = "http://maven.example/"; },
         {},
         text("Fabric library net.fabricmc:sponge-mixin:0.15.4 is not served over https: http://maven.example")},
        {"asset index without id",
         [](GameWorld& w) { w.version["assetIndex"].erase("id"); },
         {},
         text("asset index without id")},
        {"asset index id leaves its folder",
         [](GameWorld& w) { w.version["assetIndex"]["id"] = "../x"; },
         {},
         text("bad asset index id: ../x")},
        {"asset hash leaves objects",
         [](GameWorld& w) {
             // `publish` hashes the changed index again, so the run gets past the index check and
             // fails on the entry itself.
             w.asset_index["objects"]["x"] = {{"hash", "../../../../etc/passwd"}, {"size", 1}};
         },
         {},
         text("bad asset hash: ../../../../etc/passwd")},
        {"short asset hash",
         [](GameWorld& w) {
             // One character is too short for the two that name an object's folder.
             w.asset_index["objects"]["x"] = {{"hash", "a"}, {"size", 1}};
         },
         {},
         text("bad asset hash: a")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestServer case_server;
        // A client of its own, gone before its server: a connection kept alive
        // would hold the server's shutdown for its whole keep-alive time.
        HttpClientPtr case_client = *build_http_client();
        GameWorld case_world(case_server);
        // The change has to come before `publish`, which works out the hashes from the changed
        // documents.
        c.change(case_world);
        case_world.publish();
        TempDir case_data;
        std::string minecraft = c.minecraft.empty() ? case_world.minecraft : c.minecraft;
        GameFilesRequest request{case_data.path(), case_data / "instances" / "a", minecraft, c.loader, java};
        auto spec = block_on(prepare_game_files(*case_client, request, progress, case_world.endpoints()));
        ASSERT_FALSE(spec);
        EXPECT_EQ(spec.error().text(), c.message(case_world));
        EXPECT_FALSE(fs::exists(case_data / "instances" / "a" / "instance.json"));
        EXPECT_FALSE(fs::exists(case_data / "etc"));
        // A version id of "../../evil" below "versions" would climb past the data folder and end
        // up right beside it.
        EXPECT_FALSE(fs::exists(case_data.path().parent_path() / "evil"));
    }
}

// Fabric's meta answers what it does not know with 400 and a plain reason:
// an unknown game version is one without a loader, an unknown loader keeps
// the service's words.
TEST_F(GameInstall, FabricsRefusalsReadAsThePlayerNeedsThem) {
    world.publish();
    // Replaces the handler that `publish` set for the path. The reason is copied, since the
    // handler is used after this call returns.
    auto refuse = [this](const std::string& path, std::string reason) {
        server.get(path, [reason](const httplib::Request&, httplib::Response& out) {
            out.status = 400;
            out.set_content(reason, "text/plain");
        });
    };
    // A 400 for the loader list is read as an empty list, so the text is the same as when no
    // stable loader exists.
    refuse(world.loader_list_path(), "no mappings version found for " + world.minecraft);
    auto unknown_game = run();
    ASSERT_FALSE(unknown_game);
    EXPECT_EQ(unknown_game.error().text(), "no stable Fabric loader for Minecraft " + world.minecraft);

    // A given loader skips the list, so the refusal set up above plays no part in this run.
    refuse(world.loader_list_path() + "/0.0.1/profile/json", "no loader version found for 0.0.1");
    auto unknown_loader = run("0.0.1");
    ASSERT_FALSE(unknown_loader);
    EXPECT_EQ(unknown_loader.error().kind(), ErrorKind::refused);
    // The service's own sentence is kept apart from the request details, ready to be shown.
    EXPECT_EQ(unknown_loader.error().said(), "no loader version found for 0.0.1");
    EXPECT_EQ(unknown_loader.error().root_cause(), "no loader version found for 0.0.1");
    EXPECT_FALSE(fs::exists(instance / "instance.json"));
}

TEST_F(GameInstall, AFailedDownloadEndsTheRunAfterEveryItem) {
    world.publish();
    // Set after `publish`, so it takes the place of the working client jar.
    server.get("/client/1.21.4.jar",
               [](const httplib::Request&, httplib::Response& response) { response.status = 500; });
    HttpClientOptions options = default_http_options();
    // A step of one millisecond keeps the retries after each 500 from slowing down the test.
    options.download_retry_step = std::chrono::milliseconds(1);
    client = *build_http_client(options);
    auto spec = run({}, fake_java(data / "my-java", "21"));
    ASSERT_FALSE(spec);
    EXPECT_NE(spec.error().text().find("HTTP status 500"), std::string::npos) << spec.error().text();
    EXPECT_TRUE(fs::exists(object("sound bytes")));  // the rest was still fetched
    EXPECT_FALSE(fs::exists(instance / "instance.json"));
}

TEST(DefaultOptions, WrittenOnlyWhenMissing) {
    TempDir dir;
    // Neither "new" nor "instance" exists, so the missing folders are made as well.
    ASSERT_TRUE(write_default_options(dir / "new" / "instance"));
    EXPECT_EQ(read_text(dir / "new" / "instance" / "options.txt"),
              "onboardAccessibility:false\ntutorialStep:none\nskipMultiplayerWarning:true\njoinedFirstServer:true\n");
    // An existing file is left as it is, without adding the defaults it lacks.
    write_text(dir / "kept" / "options.txt", "lang:de_de\n");
    ASSERT_TRUE(write_default_options(dir / "kept"));
    EXPECT_EQ(read_text(dir / "kept" / "options.txt"), "lang:de_de\n");
}

TEST_F(GameInstall, InstallInstanceReadsTheRecord) {
    world.loader = "0.16.9";
    world.profile["id"] = "fabric-loader-0.16.9-1.21.4";
    world.publish();
    auto missing = block_on(install_instance(*client, data.path(), instance, progress, world.endpoints()));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().outermost(), "no corvanel.json in " + instance.string());
    // The record is read before anything else, so without one no request goes out.
    EXPECT_EQ(server.requests().size(), 0u);

    InstanceMeta meta;
    meta.id = "my-world";
    meta.name = "My world";
    meta.minecraft = "1.21.4";
    meta.fabric_loader = "0.16.9";
    // The override comes from the record here, so this run needs no runtime download.
    meta.java_override = fake_java(data / "my-java", "21.0.1");
    fs::create_directories(instance);
    ASSERT_TRUE(save_instance_meta(instance, meta));
    auto spec = block_on(install_instance(*client, data.path(), instance, progress, world.endpoints()));
    ASSERT_TRUE(spec) << spec.error().text();
    EXPECT_EQ(spec->fabric_loader, "0.16.9");
    EXPECT_EQ(spec->java_version, "21.0.1");
    // Installing does not write to the record: it loads back equal to what was saved.
    EXPECT_EQ(*load_instance_meta(instance), meta);

    // An empty loader counts as none: the first stable one listed.
    world.loader = "0.16.10";
    world.profile["id"] = "fabric-loader-0.16.10-1.21.4";
    // Both the profile path and its text changed, so the world has to be served again.
    world.publish();
    // The data folder is the one of the run before; only the loader in the record changes.
    meta.fabric_loader = "";
    ASSERT_TRUE(save_instance_meta(instance, meta));
    auto chosen = block_on(install_instance(*client, data.path(), instance, progress, world.endpoints()));
    ASSERT_TRUE(chosen) << chosen.error().text();
    EXPECT_EQ(chosen->fabric_loader, "0.16.10");
}

}  // namespace
}  // namespace corvanel
