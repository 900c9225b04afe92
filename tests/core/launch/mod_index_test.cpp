#include "core/launch/mod_index.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <string>

#include "tests/support/temp_dir.hpp"
#include "tests/support/zip_builder.hpp"

namespace corvanel {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;
using testing::write_zip;
using testing::zip_file_bytes;

std::string mod_json(const std::string& id, const std::string& name, const std::string& jars = "[]") {
    return R"({"schemaVersion": 1, "id": ")" + id + R"(", "name": ")" + name + R"(", "jars": )" + jars + "}";
}

// A jar whose one entry is stored uncompressed, so the jar is as large as the entry.
std::string stored_jar_bytes(const TempDir& tmp, const std::string& json, std::size_t padding) {
    fs::path path = tmp / "stored.tmp";
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    std::string pad(padding, '\0');
    zip_source_t* json_source = zip_source_buffer(archive, json.data(), json.size(), 0);
    zip_file_add(archive, "fabric.mod.json", json_source, 0);
    zip_source_t* pad_source = zip_source_buffer(archive, pad.data(), pad.size(), 0);
    zip_int64_t index = zip_file_add(archive, "pad.bin", pad_source, 0);
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    EXPECT_EQ(zip_close(archive), 0);
    std::string bytes = read_text(path);
    fs::remove(path);
    return bytes;
}

TEST(ModIndex, TopLevelIdsWinOverNestedOnesInEitherOrder) {
    // The same two jars under names that list either way round.
    for (auto [nesting, declaring] : {std::pair{"a-outer.jar", "z-own.jar"}, std::pair{"z-outer.jar", "a-own.jar"}}) {
        SCOPED_TRACE(nesting);
        TempDir tmp;
        fs::path mods = tmp / "mods";
        fs::create_directories(mods);
        std::string shared = zip_file_bytes({{"fabric.mod.json", mod_json("shared", "Shared (nested)")}});
        std::string only = zip_file_bytes({{"fabric.mod.json", R"({"id": "onlynested"})"}});
        std::string deeper = zip_file_bytes({{"fabric.mod.json", mod_json("deeper", "Deeper")}});
        std::string inner = zip_file_bytes(
            {{"fabric.mod.json", mod_json("inner", "Inner", R"([{"file": "META-INF/jars/deeper.jar"}])")},
             {"META-INF/jars/deeper.jar", deeper}});
        write_zip(mods / nesting, {{"fabric.mod.json",
                                    mod_json("outer", "Outer",
                                             R"([{"file": "META-INF/jars/shared.jar"}, {"nofile": 1}, {"file": 5}, "x",
                                 {"file": "META-INF/jars/missing.jar"}, {"file": "META-INF/jars/broken.jar"},
                                 {"file": "META-INF/jars/only.jar"}, {"file": "META-INF/jars/inner.jar"}])")},
                                   {"META-INF/jars/shared.jar", shared},
                                   {"META-INF/jars/broken.jar", "not a zip"},
                                   {"META-INF/jars/only.jar", only},
                                   {"META-INF/jars/inner.jar", inner}});
        write_zip(mods / declaring, {{"fabric.mod.json", mod_json("shared", "Shared")}});

        ModIndex expected = {
            {"inner", {"Inner", nesting}},
            {"onlynested", {"onlynested", nesting}},
            {"outer", {"Outer", nesting}},
            {"shared", {"Shared", declaring}},
        };
        // A jar nested two deep is not looked at.
        EXPECT_EQ(build_mod_index(mods), expected);
    }
}

TEST(ModIndex, OnlyReadableLowerCaseJarsCount) {
    TempDir tmp;
    fs::path mods = tmp / "mods";
    fs::create_directories(mods);
    write_zip(mods / "good.jar", {{"fabric.mod.json", R"({"id": "good", "name": 7})"}});
    write_zip(mods / "upper.JAR", {{"fabric.mod.json", mod_json("upper", "Upper")}});
    write_zip(mods / "off.jar.disabled", {{"fabric.mod.json", mod_json("off", "Off")}});
    write_zip(mods / "nojson.jar", {{"readme.txt", "hi"}});
    write_zip(mods / "badjson.jar", {{"fabric.mod.json", "{\"id\": \"bad\","}});
    write_zip(mods / "noid.jar", {{"fabric.mod.json", R"({"id": 12, "name": "No id"})"}});
    write_zip(mods / "array.jar", {{"fabric.mod.json", R"(["id", "x"])"}});
    write_text(mods / "text.jar", "not a zip");
    fs::create_directories(mods / "folder.jar");
    ASSERT_EQ(::mkfifo((mods / "pipe.jar").c_str(), 0600), 0);  // would block a plain open

    ModIndex expected = {{"good", {"good", "good.jar"}}};
    EXPECT_EQ(build_mod_index(mods), expected);
    EXPECT_TRUE(build_mod_index(tmp / "no-such-folder").empty());
}

TEST(ModIndex, OversizedDescriptionsAndNestedJarsAreSkipped) {
    TempDir tmp;
    fs::path mods = tmp / "mods";
    fs::create_directories(mods);
    // A description padded past the cap, and one just under it.
    std::string big = R"({"id": "big", "description": ")" + std::string(mod_json_limit, 'x') + "\"}";
    std::string fits = R"({"id": "fits", "description": ")" + std::string(mod_json_limit - 40, 'x') + "\"}";
    write_zip(mods / "big.jar", {{"fabric.mod.json", big}});
    write_zip(mods / "fits.jar", {{"fabric.mod.json", fits}});
    // A nested jar just over its cap (it deflates to almost nothing inside the
    // outer jar), and a small one beside it.
    std::string huge = stored_jar_bytes(tmp, mod_json("huge", "Huge"), nested_jar_limit);
    ASSERT_GT(huge.size(), nested_jar_limit);
    std::string small = zip_file_bytes({{"fabric.mod.json", mod_json("small", "Small")}});
    write_zip(mods / "outer.jar",
              {{"fabric.mod.json", mod_json("outer", "Outer", R"([{"file": "huge.jar"}, {"file": "small.jar"}])")},
               {"huge.jar", huge},
               {"small.jar", small}});

    ModIndex index = build_mod_index(mods);
    EXPECT_FALSE(index.contains("big"));
    EXPECT_FALSE(index.contains("huge"));
    EXPECT_TRUE(index.contains("fits"));
    EXPECT_TRUE(index.contains("small"));
    EXPECT_TRUE(index.contains("outer"));
}

}  // namespace
}  // namespace corvanel
