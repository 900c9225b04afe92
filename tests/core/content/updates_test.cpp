#include "core/content/updates.hpp"

#include <gtest/gtest.h>

#include "core/support/digest.hpp"
#include "tests/core/content/modrinth_fake.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using testing::ModrinthFake;
using testing::TempDir;
using testing::write_text;

VersionFile file_with(std::string filename, bool primary, std::map<std::string, std::string> hashes) {
    return VersionFile{"https://cdn/" + filename, std::move(filename), primary, 10, std::move(hashes)};
}

Version version_of(std::string id, std::vector<VersionFile> files) {
    return Version{std::move(id), "p", "2.0", "release", std::move(files), {}, {}, {}};
}

ContentItem identified(std::string file, std::string sha1) {
    ContentItem item;
    item.file = std::move(file);
    item.sha1 = std::move(sha1);
    item.project_id = "p";
    return item;
}

TEST(UpdateCandidate, OffersOnlyAVersionThatIsNeitherReferencedNorInstalled) {
    InstanceMeta meta;
    meta.content["mods/known.jar"] = ContentRef{"p", "v2", "2.0", "K", std::nullopt, ContentKind::mod};
    meta.content["mods/old.jar"] = ContentRef{"p", "v1", "1.0", "O", std::nullopt, ContentKind::mod};
    struct Case {
        const char* name;
        ContentItem item;
        Version newer;
        bool offered;
    };
    const Case cases[] = {
        {"hash not in the reply", identified("old.jar", "other"), version_of("v2", {}), false},
        {"reference names the newer version", identified("known.jar", "aaa"),
         version_of("v2", {file_with("n.jar", true, {{"sha1", "bbb"}})}), false},
        {"switched off, reference names it", identified("known.jar.disabled", "aaa"),
         version_of("v2", {file_with("n.jar", true, {{"sha1", "bbb"}})}), false},
        {"older reference, file already the primary", identified("old.jar", "aaa"),
         version_of("v2", {file_with("x.jar", false, {{"sha1", "zzz"}}), file_with("n.jar", true, {{"sha1", "aaa"}})}),
         false},
        {"first file counts without a primary", identified("old.jar", "aaa"),
         version_of("v2", {file_with("n.jar", false, {{"sha1", "aaa"}}), file_with("x.jar", false, {})}), false},
        {"a non-primary file matching is not enough", identified("old.jar", "aaa"),
         version_of("v2", {file_with("x.jar", false, {{"sha1", "aaa"}}), file_with("n.jar", true, {{"sha1", "b"}})}),
         true},
        {"no files at all", identified("old.jar", "aaa"), version_of("v2", {}), true},
        {"main file without sha1", identified("old.jar", "aaa"),
         version_of("v2", {file_with("n.jar", true, {{"sha512", "aaa"}})}), true},
        {"no reference at all", identified("unknown.jar", "aaa"),
         version_of("v2", {file_with("n.jar", true, {{"sha1", "bbb"}})}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VersionsByHash reply{{"aaa", c.newer}};
        const Version* offered = update_candidate(c.item, reply, meta);
        EXPECT_EQ(offered != nullptr, c.offered);
        if (offered) {
            EXPECT_EQ(*offered, c.newer);
        }
    }
}

TEST(PendingUpdatesFor, SelectsEachMatchingUpdateOnceInStoredOrder) {
    auto update = [](const char* file, ContentKind kind) {
        PendingUpdate u;
        u.file = file;
        u.kind = kind;
        return u;
    };
    std::vector<PendingUpdate> stored{update("a.jar", ContentKind::mod), update("same.zip", ContentKind::resourcepack),
                                      update("b.jar.disabled", ContentKind::mod),
                                      update("same.zip", ContentKind::shader)};
    struct Case {
        std::vector<std::string> files;
        std::vector<std::size_t> picked;
    };
    const Case cases[] = {
        {{"b.jar.disabled", "a.jar", "a.jar"}, {0, 2}},
        {{"same.zip"}, {1, 3}},
        {{"b.jar", "A.jar", "nothing"}, {}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        std::vector<PendingUpdate> expected;
        for (auto i : c.picked) expected.push_back(stored[i]);
        EXPECT_EQ(pending_updates_for(stored, c.files), expected);
    }
}

class UpdateCheck : public ::testing::Test {
protected:
    ModrinthFake fake;
    TempDir temp;
    fs::path dir = temp / "inst";
    InstanceMeta meta;

    void SetUp() override {
        meta.id = "inst", meta.name = "I", meta.minecraft = "1.21.4", meta.fabric_loader = "0.16.9";
        meta.preset = "blank";
        fs::create_directories(dir);
    }
    std::string sha1_of(const fs::path& file) { return *file_digest_hex(HashKind::sha1, dir / file); }
    Result<std::vector<PendingUpdate>> check() {
        EXPECT_TRUE(save_instance_meta(dir, meta));
        return block_on(check_updates(fake.http->blocking_pool(), fake.client(), dir));
    }
};

TEST_F(UpdateCheck, AsksOncePerKindWithOnlyTheIdentifiedUnfrozenHashes) {
    write_text(dir / "mods" / "a.jar", "a");
    write_text(dir / "mods" / "frozen.jar", "f");
    write_text(dir / "mods" / "unknown.jar", "u");
    write_text(dir / "mods" / "twin.jar.disabled", "a");
    write_text(dir / "resourcepacks" / "r.zip", "r");
    meta.content["mods/a.jar"] = ContentRef{"pa", "va", "1.0", "Alpha", std::nullopt, ContentKind::mod};
    meta.content["mods/twin.jar"] = ContentRef{"pt", "vt", "1.1", "Twin", std::nullopt, ContentKind::mod};
    meta.content["mods/frozen.jar"] = ContentRef{"pf", "vf", "1.0", "Frozen", std::nullopt, ContentKind::mod};
    meta.content["resourcepacks/r.zip"] =
        ContentRef{"pr", "vr", "1.0", "Pack", std::nullopt, ContentKind::resourcepack};
    meta.frozen = {"pf"};
    std::string a = sha1_of("mods/a.jar");
    fake.reply(
        "POST", "/version_files/update",
        "{\"" + a + R"(":{"id":"va2","project_id":"pa","version_number":"2.0","version_type":"release","files":[]}})");

    auto found = check();
    ASSERT_TRUE(found) << found.error().text();
    auto requests = fake.server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].body, R"({"algorithm":"sha1","game_versions":["1.21.4"],"hashes":[")" + a + R"(",")" + a +
                                    R"("],"loaders":["fabric"]})");
    EXPECT_EQ(requests[1].body, R"({"algorithm":"sha1","game_versions":["1.21.4"],"hashes":[")" +
                                    sha1_of("resourcepacks/r.zip") + R"("],"loaders":["minecraft"]})");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    ASSERT_EQ(found->size(), 2u);
    EXPECT_EQ(dump_compact(*to_json_value(update_item((*found)[0]))),
              R"({"kind":"mod","file":"a.jar","title":"Alpha","current":"1.0","latest":"2.0"})");
    EXPECT_EQ((*found)[1].file, "twin.jar.disabled");
    EXPECT_EQ((*found)[1].version.id, "va2");
}

TEST_F(UpdateCheck, MakesNoRequestWithoutEligibleItems) {
    write_text(dir / "mods" / "unknown.jar", "u");
    write_text(dir / "shaderpacks" / "s.zip", "s");
    meta.content["shaderpacks/s.zip"] = ContentRef{"ps", "vs", "1.0", "S", std::nullopt, ContentKind::shader};
    meta.frozen = {"ps"};
    auto found = check();
    ASSERT_TRUE(found) << found.error().text();
    EXPECT_TRUE(found->empty());
    EXPECT_EQ(fake.request_count(), 0u);
}

}  // namespace
}  // namespace corvanel
