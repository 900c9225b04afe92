#include "core/studio/modrinth_pack.hpp"

#include <gtest/gtest.h>

#include "core/studio/render.hpp"
#include "core/support/digest.hpp"
#include "tests/core/content/modrinth_fake.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/zip_builder.hpp"

namespace corvanel {
namespace {

using testing::ModrinthFake;
using testing::TestServer;
using testing::ZipEntries;

std::string zip_bytes(const fs::path& scratch, const ZipEntries& entries) {
    testing::write_zip(scratch, entries);
    std::string bytes = testing::read_text(scratch);
    fs::remove(scratch);
    return bytes;
}

std::string file_json(const std::string& url, const std::string& filename, bool primary, std::size_t size,
                      const std::string& hashes) {
    return R"({"url":")" + url + R"(","filename":")" + filename + R"(","primary":)" + (primary ? "true" : "false") +
           R"(,"size":)" + std::to_string(size) + R"(,"hashes":)" + hashes + "}";
}

std::string version_with(const std::string& id, const std::string& type, const std::string& files) {
    return R"({"id":")" + id + R"(","project_id":"p1","version_number":"1","version_type":")" + type +
           R"(","files":[)" + files + "]}";
}

std::string to_upper(std::string text) {
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

class ModrinthPack : public ::testing::Test {
protected:
    testing::TempDir root;
    fs::path data = root / "data";
    // The file servers outlive the client's pooled connections to them.
    TestServer cdn{TestServer::Tls::on};
    TestServer elsewhere{TestServer::Tls::on};
    ModrinthFake modrinth{TestServer::Tls::on};
    asio::thread_pool blocking{2};

    std::string pack = zip_bytes(root / "scratch.zip", {{"assets/minecraft/textures/block/obsidian.png", "png"}});
    std::string sha1 = digest_hex(HashKind::sha1, pack);

    ~ModrinthPack() override { blocking.join(); }

    Result<PackSlots> fetch(const std::string& project, const std::string& title) {
        return block_on(download_studio_pack(data, modrinth.client(), cdn.url("/"), blocking, project, title));
    }
    std::string cdn_file(const std::string& name) const { return cdn.url("/data/" + name); }
};

TEST_F(ModrinthPack, TheReleaseFileLandsInTheCacheOnce) {
    cdn.serve("/data/pack.zip", pack);
    std::string other = file_json(cdn_file("other.zip"), "other.zip", false, 1, R"({"sha1":"00"})");
    std::string chosen = file_json(cdn_file("pack.zip"), "Pack.ZIP", true, pack.size(),
                                   R"({"sha512":"x","sha1":")" + to_upper(sha1) + "\"}");
    modrinth.get("/project/fancy-pack/version",
                 "[" + version_with("b", "beta", "") + "," + version_with("r", "release", other + "," + chosen) + "]");

    std::string title(120, 't');
    auto first = fetch("fancy-pack", title);
    ASSERT_TRUE(first) << first.error().text();
    EXPECT_EQ(write_json_compact(*first).value(), R"({"source":{"kind":"pack","project":"fancy-pack","title":")" +
                                                      std::string(80, 't') + R"(","file":")" + sha1 +
                                                      R"("},"slots":["obsidian"]})");
    EXPECT_EQ(testing::read_text(studio_pack_path(data, sha1)), pack);
    EXPECT_EQ(modrinth.targets(),
              std::vector<std::string>{"/v2/project/fancy-pack/version?loaders=%5B%22minecraft%22%5D"});

    // Cached with its size and digest: the versions are asked again, the file is not.
    auto second = fetch("fancy-pack", "Fancy");
    ASSERT_TRUE(second) << second.error().text();
    EXPECT_EQ(modrinth.targets().size(), 2u);
    EXPECT_EQ(cdn.hits("/data/pack.zip"), 1);

    // An import of the same zip names the same cache file.
    testing::write_text(root / "Fancy.zip", pack);
    auto imported = import_studio_pack(data, root / "Fancy.zip");
    ASSERT_TRUE(imported);
    EXPECT_EQ(std::get<PackSource>(imported->source.value).file, sha1);
}

TEST_F(ModrinthPack, NoPrimaryTakesTheFirstAndNoSlotsIsNoError) {
    std::string bare = zip_bytes(root / "scratch.zip", {{"pack.mcmeta", "{}"}});
    std::string bare_sha1 = digest_hex(HashKind::sha1, bare);
    cdn.serve("/data/bare.zip", bare);
    modrinth.get("/project/p/version",
                 "[" +
                     version_with("v", "alpha",
                                  file_json(cdn_file("bare.zip"), "bare.zip", false, bare.size(),
                                            R"({"sha1":")" + bare_sha1 + "\"}") +
                                      "," + file_json(cdn_file("x.zip"), "x.zip", false, 1, R"({"sha1":"00"})")) +
                     "]");
    auto fetched = fetch("p", "Bare");
    ASSERT_TRUE(fetched) << fetched.error().text();
    EXPECT_TRUE(fetched->slots.empty());
    EXPECT_EQ(std::get<PackSource>(fetched->source.value).file, bare_sha1);
}

TEST_F(ModrinthPack, ChecksComeInOrderBeforeAnyDownload) {
    std::string good_hash = R"({"sha1":")" + sha1 + "\"}";
    struct Case {
        const char* what;
        std::string versions;
        std::string error;
    };
    std::vector<Case> cases = {
        {"no version", "[]", "p has no build for Minecraft "},
        {"no file", "[" + version_with("v", "release", "") + "]", "This pack has no file on Modrinth."},
        {"sha512 only, elsewhere",
         "[" +
             version_with("v", "release", file_json(elsewhere.url("/p.zip"), "p.zip", true, 3, R"({"sha512":"ab"})")) +
             "]",
         "Modrinth lists no SHA-1 for this pack."},
        {"no hashes", "[" + version_with("v", "release", file_json(cdn_file("p.zip"), "p.zip", true, 3, "{}")) + "]",
         "Modrinth lists no SHA-1 for this pack."},
        {"another host",
         "[" + version_with("v", "release", file_json(elsewhere.url("/data/p.zip"), "p.zip", true, 3, good_hash)) + "]",
         "This project's file is not a resource pack zip."},
        {"not a zip name",
         "[" + version_with("v", "release", file_json(cdn_file("p.rar"), "Pack.rar", true, 3, good_hash)) + "]",
         "This project's file is not a resource pack zip."},
        {"not a digest",
         "[" + version_with("v", "release", file_json(cdn_file("p.zip"), "p.zip", true, 3, R"({"sha1":"../x"})")) + "]",
         "not a pack file name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ModrinthFake api{TestServer::Tls::on};
        api.get("/project/p/version", c.versions);
        auto fetched = block_on(download_studio_pack(data, api.client(), cdn.url("/"), blocking, "p", "P"));
        ASSERT_FALSE(fetched);
        EXPECT_EQ(fetched.error().text(), c.error);
    }
    EXPECT_TRUE(cdn.requests().empty());
    EXPECT_TRUE(elsewhere.requests().empty());
    EXPECT_FALSE(fs::exists(studio_cache_dir(data)));
}

TEST_F(ModrinthPack, ATamperedFileLeavesNothing) {
    cdn.serve("/data/pack.zip", pack + "x");
    modrinth.get("/project/p/version", "[" +
                                           version_with("v", "release",
                                                        file_json(cdn_file("pack.zip"), "pack.zip", true,
                                                                  pack.size() + 1, R"({"sha1":")" + sha1 + "\"}")) +
                                           "]");
    auto fetched = fetch("p", "P");
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error().text(), "download failed: " + cdn_file("pack.zip") + ": hash mismatch");
    EXPECT_FALSE(fs::exists(studio_pack_path(data, sha1)));
    if (fs::exists(studio_cache_dir(data))) {
        EXPECT_TRUE(fs::is_empty(studio_cache_dir(data)));
    }
}

TEST_F(ModrinthPack, AFileThatIsNoZipStaysAndSaysSo) {
    std::string text = "not a zip";
    std::string text_sha1 = digest_hex(HashKind::sha1, text);
    cdn.serve("/data/t.zip", text);
    modrinth.get("/project/p/version", "[" +
                                           version_with("v", "release",
                                                        file_json(cdn_file("t.zip"), "t.zip", true, text.size(),
                                                                  R"({"sha1":")" + text_sha1 + "\"}")) +
                                           "]");
    auto fetched = fetch("p", "P");
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error().text(), "read " + studio_pack_path(data, text_sha1).string() + ": Not a zip archive");
    EXPECT_EQ(testing::read_text(studio_pack_path(data, text_sha1)), text);
}

}  // namespace
}  // namespace corvanel
