#include "core/content/install.hpp"

#include <gtest/gtest.h>

#include "tests/core/content/content_world.hpp"
#include "tests/core/content/jar_builder.hpp"
#include "tests/support/instance_fixture.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using testing::ContentWorld;
using testing::read_text;
using testing::TempDir;

class ContentInstall : public ::testing::Test {
protected:
    // Blocks until the install is done and leaves new records in the fixture's `meta`. With `skip`
    // set, items that have no fitting version are returned by name; without it, the first such
    // item fails the call.
    Result<std::vector<std::string>> install(std::vector<std::string> items, ContentKind kind = ContentKind::mod,
                                             bool skip = false) {
        return block_on(install_content(dir, world.api.client(), meta, std::move(items), kind, skip, progress));
    }

    ContentWorld world;
    TempDir data;
    InstanceMeta meta = testing::sample_meta("inst");
    // Needs `data` and `meta` to exist already, so it has to stay below them.
    fs::path dir = testing::save_instance(data.path(), meta);
    TaskProgress progress;
};

TEST_F(ContentInstall, InstallsRequiredDependenciesOnceInTheirKindsFolders) {
    // Two items need "lib" and one names "opt" only as optional. That makes four files in all:
    // extra, other, lib and pack. The optional project is neither installed nor reported as
    // skipped.
    world.publish("extra", world.version("e1", "extra", "extra.jar", "extra bytes",
                                         Json::array({ContentWorld::requires_project("lib"),
                                                      ContentWorld::requires_project("opt", "optional")})));
    world.publish("other", world.version("o1", "other", "other.jar", "other bytes",
                                         Json::array({ContentWorld::requires_project("lib")})));
    world.publish("lib", world.version("l1", "lib", "lib.jar", "lib bytes"));
    world.publish("opt", world.version("p1", "opt", "opt.jar", "opt bytes"));
    // A resource pack goes to its own folder whatever the call's kind; a
    // project the lookup does not return keeps its file name as title.
    world.publish("pack", world.version("r1", "pack", "pack.zip", "pack bytes"));
    world.project("extra", "Extra", "mod");
    world.project("pack", "Pack", "resourcepack");

    // The "version:" prefix asks for one exact version by its id, while a bare name lets the
    // install pick the project's version.
    auto skipped = install({"extra", "other", "version:r1"}, ContentKind::mod, true);
    ASSERT_TRUE(skipped) << skipped.error().text();
    EXPECT_TRUE(skipped->empty());
    EXPECT_EQ(read_text(dir / "mods" / "extra.jar"), "extra bytes");
    EXPECT_EQ(read_text(dir / "mods" / "lib.jar"), "lib bytes");
    EXPECT_EQ(read_text(dir / "resourcepacks" / "pack.zip"), "pack bytes");
    EXPECT_FALSE(fs::exists(dir / "mods" / "opt.jar"));
    // One download although two items require it: dependencies are merged before files are
    // fetched.
    EXPECT_EQ(world.cdn.hits("/data/lib.jar"), 1);

    ASSERT_EQ(meta.content.size(), 4u);
    EXPECT_EQ(meta.content.at("mods/extra.jar"),
              (ContentRef{"extra", "e1", "e1-n", "Extra", "https://cdn.example/extra.png", ContentKind::mod}));
    // "lib" was never registered with `world.project`, so its record takes the file name as title
    // and has no icon.
    EXPECT_EQ(meta.content.at("mods/lib.jar"), (ContentRef{"lib", "l1", "l1-n", "lib.jar", {}, ContentKind::mod}));
    EXPECT_EQ(meta.content.at("resourcepacks/pack.zip").kind, ContentKind::resourcepack);
    EXPECT_EQ(progress.stage(), "Downloading content");
    EXPECT_EQ(progress.done.load(), 4u);
}

TEST_F(ContentInstall, AnInstalledProjectIsNeverFetchedAgain) {
    world.publish("lib", world.version("l2", "lib", "lib-2.jar", "lib 2"));
    // Only a record, with no jar on disk: the record alone decides that the project is installed.
    // It holds l1 while l2 is on offer, so neither the plain name nor a request for exactly l2
    // acts as an update.
    meta.content["mods/lib.jar"] = ContentRef{"lib", "l1", "1", "Lib", {}, ContentKind::mod};
    ContentMap before = meta.content;
    ASSERT_TRUE(install({"lib"}));
    ASSERT_TRUE(install({"version:l2"}));
    EXPECT_EQ(meta.content, before);
    EXPECT_EQ(world.file_hits(), 0);
}

TEST_F(ContentInstall, UnresolvedItemsAreSkippedOrFailTheWholeCall) {
    world.publish("good", world.version("g1", "good", "good.jar", "good"));
    auto skipped = install({"missing", "good"}, ContentKind::mod, true);
    ASSERT_TRUE(skipped) << skipped.error().text();
    EXPECT_EQ(*skipped, std::vector<std::string>{"missing"});
    EXPECT_TRUE(fs::exists(dir / "mods" / "good.jar"));

    // Without this, "good" would still count as installed and would not be fetched, and the
    // missing file below would prove nothing.
    meta.content.clear();
    fs::remove(dir / "mods" / "good.jar");
    // "good" resolves and comes first, yet its file must not appear: one unresolved item stops the
    // call before anything is kept.
    EXPECT_FALSE(install({"good", "missing"}));
    EXPECT_FALSE(fs::exists(dir / "mods" / "good.jar"));
}

// A lookup Modrinth could not answer is no "no build for this version": the
// call fails with the service's kind, and nothing is fetched or recorded.
TEST_F(ContentInstall, ALookupModrinthCouldNotAnswerFailsRatherThanSkips) {
    world.publish("good", world.version("g1", "good", "good.jar", "good"));
    world.api.server.get("/v2/project/sodium/version", [](const httplib::Request&, httplib::Response& out) {
        out.status = 500;
        out.set_content("", "text/plain");
    });
    // The headers and the message agree on the wait, 30 seconds or 30000 milliseconds, so the
    // expected `wait_s` is 30 whichever of them is read.
    world.api.server.get("/v2/project/lithium/version", [](const httplib::Request&, httplib::Response& out) {
        out.status = 429;
        out.set_header("Retry-After", "30");
        out.set_header("X-Ratelimit-Limit", "300");
        out.set_header("X-Ratelimit-Remaining", "0");
        out.set_header("X-Ratelimit-Reset", "30");
        out.set_content(R"({"error":"ratelimited","description":"You are being rate-limited. Please wait 30000 )"
                        R"(milliseconds. 0/300 remaining."})",
                        "application/json");
    });
    struct Case {
        const char* item;
        ErrorKind kind;
        std::optional<std::uint32_t> wait_s;
    };
    for (const Case& c :
         {Case{"sodium", ErrorKind::service_failing, std::nullopt}, Case{"lithium", ErrorKind::rate_limited, 30}}) {
        SCOPED_TRACE(c.item);
        // Skipping is switched on here, which shows that it covers only projects without a fitting
        // version and not lookups that got no proper answer.
        auto installed = install({"good", c.item}, ContentKind::mod, true);
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error().kind(), c.kind) << installed.error().text();
        EXPECT_EQ(installed.error().wait_s(), c.wait_s);
        EXPECT_TRUE(meta.content.empty());
        EXPECT_EQ(world.file_hits(), 0);
    }
}

TEST_F(ContentInstall, FilesWithoutAChecksOrASafeNameAreRefused) {
    // Starts from a complete version and takes away one thing, so that each case can fail for a
    // single reason. A sha1 is still present here, which shows that it is not accepted in place of
    // the sha512.
    Json only_sha1 = world.version("s1", "s", "s.jar", "s");
    only_sha1["files"][0]["hashes"].erase("sha512");
    // An empty digest has to count as a missing one and gives the same error.
    Json empty_sha512 = world.version("e1", "e", "e.jar", "e");
    empty_sha512["files"][0]["hashes"]["sha512"] = "";
    Json no_files = world.version("n1", "n", "n.jar", "n");
    no_files["files"] = Json::array();
    // The name climbs out of the target folder, so it is refused as a whole rather than shortened
    // to "x.jar".
    Json escaping = world.version("b1", "b", "x.jar", "b");
    escaping["files"][0]["filename"] = "../x.jar";
    Json plain_http = world.version("h1", "h", "h.jar", "h");
    plain_http["files"][0]["url"] = "http://127.0.0.1:1/h.jar";
    struct Case {
        std::string slug;
        Json version;
        std::string error;
    };
    const Case cases[] = {
        {"s", only_sha1, "s.jar has no sha512"},
        {"e", empty_sha512, "e.jar has no sha512"},
        {"n", no_files, "Modrinth version n1 has no files"},
        {"b", escaping, "bad file name: ../x.jar"},
        {"h", plain_http, "refusing a download that is not over https: http://127.0.0.1:1/h.jar"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slug);
        world.publish(c.slug, c.version);
        auto installed = install({c.slug});
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error().text(), c.error);
    }
    // Checked once after the loop, so it covers all five cases: each refusal came before any
    // request to the file host.
    EXPECT_EQ(world.file_hits(), 0);
    EXPECT_FALSE(fs::exists(data / "instances" / "x.jar"));
}

TEST_F(ContentInstall, SkippedProjectsGoByTheirTitles) {
    // No build for this version: one project Modrinth knows (asked by slug), one it does not.
    world.publish("good", world.version("g1", "good", "good.jar", "good"));
    // Registered as a project but without a published version, so the lookup knows its title while
    // nothing can be installed. Its id differs from the slug that is asked for, so the title has
    // to be found through the slug.
    world.projects.push_back(
        {{"id", "AANobbMI"}, {"slug", "ferrite-core"}, {"title", "FerriteCore"}, {"project_type", "mod"}});
    world.project("good", "Good", "mod");
    auto skipped = install({"ferrite-core", "good", "gone"}, ContentKind::mod, true);
    ASSERT_TRUE(skipped) << skipped.error().text();
    // A project that the lookup does not know is reported by the name it was asked for.
    EXPECT_EQ(*skipped, (std::vector<std::string>{"FerriteCore", "gone"}));
}

TEST_F(ContentInstall, AVersionWithoutAPrimaryFileUsesItsFirst) {
    Json version = world.version("v1", "p", "first.jar", "first");
    // With no file marked as primary, the first entry of `files` is used instead of failing.
    version["files"][0]["primary"] = false;
    world.publish("p", version);
    ASSERT_TRUE(install({"p"}));
    EXPECT_EQ(read_text(dir / "mods" / "first.jar"), "first");
}

class ProjectTask : public ContentInstall {
protected:
    // The fixture's `meta` plays no part here, since the task works from the corvanel.json in
    // `dir`. A given `version` decides what is installed.
    Result<Json> run(const std::string& project, ContentKind kind, std::optional<std::string> version = {}) {
        auto progress_ptr = std::make_shared<TaskProgress>();
        return block_on(install_project_task(locks, dir, world.api.client(), project, version, kind, progress_ptr));
    }
    InstanceMetaLocks locks;
};

TEST_F(ProjectTask, AShaderPackBringsIrisFirstAndOnlyOnce) {
    world.publish("iris", world.version("i1", "iris", "iris.jar", "iris"));
    world.publish("shade", world.version("s1", "shade", "shade.zip", "shade"));
    world.publish("shade2", world.version("s2", "shade2", "shade2.zip", "shade 2"));
    // The shader's version lists no dependencies: Iris is added because of the kind, and it goes
    // to mods while the pack goes to shaderpacks.
    auto result = run("shade", ContentKind::shader);
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ(*result, (Json{{"instance_id", "inst"}, {"skipped", Json::array()}}));
    EXPECT_EQ(read_text(dir / "mods" / "iris.jar"), "iris");
    EXPECT_EQ(read_text(dir / "shaderpacks" / "shade.zip"), "shade");

    // The project name is not used once a version id is given, so "ignored" need not exist. Iris
    // is already in the saved metadata from the first run, so its download count stays at 1 and
    // the records come to three.
    ASSERT_TRUE(run("ignored", ContentKind::shader, "s2"));
    EXPECT_EQ(world.cdn.hits("/data/iris.jar"), 1);
    auto saved = load_instance_meta(dir);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->content.size(), 3u);
    EXPECT_EQ(saved->content.at("shaderpacks/shade2.zip").kind, ContentKind::shader);
}

TEST_F(ProjectTask, AnInstallSavedMeanwhileKeepsItsEntries) {
    // While this install resolves, another one saves its reference.
    Json version = world.version("a1", "a", "a.jar", "a");
    // Saves another install's record from inside the version lookup, at a moment when the task is
    // waiting for this reply. It takes the same `locks`, so the task must not hold them across
    // network calls, or neither side could go on. The task then has to add its record to the newer
    // metadata rather than write back what it loaded at the start.
    world.api.server.get("/v2/project/a/version", [&](const httplib::Request&, httplib::Response& out) {
        auto other = update_instance_meta(locks, dir, [](InstanceMeta& fresh) -> Status {
            fresh.content["mods/b.jar"] = ContentRef{"b", "b1", "1", "B", {}, ContentKind::mod};
            return {};
        });
        EXPECT_TRUE(other);
        out.set_content(Json::array({version}).dump(), "application/json");
    });
    ASSERT_TRUE(run("a", ContentKind::mod));
    auto saved = load_instance_meta(dir);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->content.contains("mods/a.jar"));
    EXPECT_TRUE(saved->content.contains("mods/b.jar"));
}

TEST_F(ProjectTask, AModWhoseIdIsAlreadyInTheFolderIsRefusedAndNothingStays) {
    // Builds a real jar in memory, because the clash is found through the id inside
    // fabric.mod.json and not through file names or project ids.
    auto jar = [](const std::string& id, const std::string& name) {
        return testing::zip_bytes({{"fabric.mod.json", R"({"schemaVersion":1,"id":")" + id + R"(","name":")" + name +
                                                           R"(","version":"1"})"}});
    };
    // The new mod brings a library: both go again when the mod is refused.
    world.publish("sodium", world.version("s2", "sodium", "sodium-0.6.jar", jar("sodium", "Sodium"),
                                          Json::array({ContentWorld::requires_project("lib")})));
    world.publish("lib", world.version("l1", "lib", "lib.jar", jar("lib", "Lib")));
    const std::string refused =
        "Sodium is already in this instance's mods folder as sodium-old.jar. Nothing was added: remove that copy "
        "from the instance's Content tab first to install this one.";
    struct Case {
        std::string name;
        std::string file;               // the copy already there
        std::optional<ContentRef> ref;  // its record, when an install made it
        bool refused;
    };
    // The clash depends on an enabled jar with the same id, whether or not it has a record and
    // whichever project that record names. A switched-off copy does not stand in the way, and the
    // new version is installed beside it.
    const Case cases[] = {
        {"placed by hand", "sodium-old.jar", {}, true},
        {"installed from a fork's project", "sodium-old.jar",
         ContentRef{"fork", "f1", "1", "Sodium Fork", {}, ContentKind::mod}, true},
        {"switched off", "sodium-old.jar.disabled", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a folder with just the old copy, so files from the case before
        // cannot affect the comparison.
        fs::remove_all(dir / "mods");
        testing::write_mod_jar(dir / "mods" / c.file,
                               R"({"schemaVersion":1,"id":"sodium","name":"Sodium","version":"0.5"})");
        ASSERT_TRUE(update_instance_meta(locks, dir, [&](InstanceMeta& fresh) -> Status {
            fresh.content.clear();
            if (c.ref) fresh.content["mods/" + c.file] = *c.ref;
            return {};
        }));
        auto result = run("sodium", ContentKind::mod);
        std::set<std::string> files;
        for (const auto& entry : fs::directory_iterator(dir / "mods")) files.insert(entry.path().filename().string());
        auto saved = load_instance_meta(dir);
        ASSERT_TRUE(saved);
        if (c.refused) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().text(), refused);
            // Exactly the old file is left: the new jar and the library it brought are both gone
            // again.
            EXPECT_EQ(files, std::set<std::string>{c.file});
            // The fork's own record stays, and without one the metadata stays empty, so a refusal
            // neither adds nor removes records.
            EXPECT_EQ(saved->content.size(), c.ref ? 1u : 0u);
        } else {
            ASSERT_TRUE(result) << result.error().text();
            EXPECT_EQ(files, (std::set<std::string>{c.file, "lib.jar", "sodium-0.6.jar"}));
            EXPECT_TRUE(saved->content.contains("mods/sodium-0.6.jar"));
        }
    }
}

TEST_F(ProjectTask, AFailedInstallSavesNothing) {
    auto result = run("missing", ContentKind::mod);
    ASSERT_FALSE(result);
    EXPECT_EQ(load_instance_meta(dir)->content.size(), 0u);
    auto gone = block_on(install_project_task(locks, data / "instances" / "nope", world.api.client(), "x", {},
                                              ContentKind::mod, std::make_shared<TaskProgress>()));
    ASSERT_FALSE(gone);
    // Compares only the outermost message of the error, which names the folder whose corvanel.json
    // is missing.
    EXPECT_EQ(gone.error().outermost(), "no corvanel.json in " + (data / "instances" / "nope").string());
}

}  // namespace
}  // namespace corvanel
