#include "core/studio/local_packs.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/studio/pack_zip.hpp"
#include "core/studio/render.hpp"
#include "core/support/digest.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/zip_builder.hpp"

namespace corvanel {
namespace {

using testing::read_text;
using testing::write_text;
using testing::ZipEntries;

const ZipEntries texture_pack = {{"pack.mcmeta", "{}"}, {"assets/minecraft/textures/block/obsidian.png", "png"}};

void set_time(const fs::path& path, long seconds, long nanoseconds = 0) {
    struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

fs::path pack_zip(const fs::path& path, long seconds, const ZipEntries& entries = texture_pack) {
    fs::create_directories(path.parent_path());
    testing::write_zip(path, entries);
    set_time(path, seconds);
    return path;
}

std::string listed(const std::vector<LocalPack>& packs) {
    std::string out;
    for (const auto& pack : packs) out += pack.place + ":" + pack.name + "@" + std::to_string(pack.modified_ms) + " ";
    return out;
}

class LocalPacks : public ::testing::Test {
protected:
    testing::TempDir root;
    fs::path data = root / "data";
    fs::path home = root / "home";
    fs::path downloads = home / "Downloads";
    std::optional<std::string> home_value = home.string();
    EnvLookup env = [this](const char* name) -> std::optional<std::string> {
        if (std::string(name) == "HOME") return home_value;
        return std::nullopt;
    };
};

TEST_F(LocalPacks, UsualPlacesNewestFirst) {
    pack_zip(downloads / "Alpha.zip", 3000);
    pack_zip(downloads / "Corvanel Styles.zip", 9000);  // the pack the Studio writes itself
    pack_zip(downloads / "corvanel styles.zip", 2000);
    pack_zip(downloads / "x.ZIP", 1000);
    pack_zip(downloads / "x.zip.zip", 999);
    pack_zip(downloads / "plain.zip", 8000, {{"pack.mcmeta", "{}"}});
    pack_zip(downloads / "Deep.zip", 500, {{"Deep/assets/minecraft/textures/block/stone.png", "png"}});
    write_text(downloads / "text.zip", "not a zip");
    ASSERT_EQ(::mkfifo((downloads / "pipe.zip").c_str(), 0644), 0);  // opening it would wait for a writer
    fs::create_directories(downloads / "Folder/assets/minecraft");
    set_time(downloads / "Folder", 1500);
    fs::create_directory_symlink(downloads / "Folder", downloads / "Linked");
    fs::create_symlink(downloads / "Alpha.zip", downloads / "link.zip");
    set_time(downloads / "link.zip", 100);
    pack_zip(home / ".minecraft/resourcepacks/Game.zip", 3000);
    pack_zip(data / "instances/survival/resourcepacks/Mine.zip", 4000, texture_pack);
    pack_zip(root / "elsewhere/Not.zip", 5000);

    auto packs = list_local_packs(data, env);
    EXPECT_EQ(listed(packs),
              "survival:Mine@4000000 Downloads:Alpha@3000000 .minecraft:Game@3000000 "
              "Downloads:corvanel styles@2000000 Downloads:Folder@1500000 Downloads:x.ZIP@1000000 "
              "Downloads:x@999000 Downloads:Deep@500000 Downloads:link@100000 ");
    ASSERT_FALSE(packs.empty());
    EXPECT_EQ(packs[1].path, (downloads / "Alpha.zip").string());

    home_value = std::nullopt;
    EXPECT_EQ(listed(list_local_packs(data, env)), "survival:Mine@4000000 ");
    home_value = "";
    EXPECT_EQ(listed(list_local_packs(data, env)), "survival:Mine@4000000 ");
}

TEST_F(LocalPacks, OnlyTheSixtyNewestEntriesOfAFolderAreLookedAt) {
    pack_zip(downloads / "old.zip", 100);
    for (int i = 0; i < 60; ++i) {
        write_text(downloads / ("note" + std::to_string(i) + ".txt"), "x");
        set_time(downloads / ("note" + std::to_string(i) + ".txt"), 200 + i);
    }
    EXPECT_EQ(listed(list_local_packs(data, env)), "");
    fs::remove(downloads / "note0.txt");
    EXPECT_EQ(listed(list_local_packs(data, env)), "Downloads:old@100000 ");
}

TEST_F(LocalPacks, ASizeLimitThatHoldsItself) {
    fs::path zip = pack_zip(downloads / "a.zip", 100);
    auto size = fs::file_size(zip);
    EXPECT_EQ(list_local_packs(data, env, PackLimits{.max_bytes = size}).size(), 1u);
    EXPECT_EQ(list_local_packs(data, env, PackLimits{.max_bytes = size - 1}).size(), 0u);

    ASSERT_TRUE(import_studio_pack(data, zip, PackLimits{.max_bytes = size}));
    auto over = import_studio_pack(data, zip, PackLimits{.max_bytes = size - 1});
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().text(), "That file is too big for a resource pack.");
}

class ImportPack : public LocalPacks {
protected:
    fs::path cached(const std::string& sha1) const { return studio_pack_path(data, sha1); }
    std::vector<std::string> cache_files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(studio_cache_dir(data)))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(ImportPack, AZipLandsInTheCacheOnce) {
    fs::path zip = pack_zip(root / "My Pack.zip", 100);
    std::string sha1 = digest_hex(HashKind::sha1, read_text(zip));
    auto first = import_studio_pack(data, zip);
    ASSERT_TRUE(first) << first.error().text();
    EXPECT_EQ(write_json_compact(*first).value(), R"({"source":{"kind":"pack","project":"local","title":"My Pack",)"
                                                  R"("file":")" +
                                                      sha1 + R"("},"slots":["obsidian"]})");
    struct stat before;
    ASSERT_EQ(::stat(cached(sha1).c_str(), &before), 0);
    set_time(cached(sha1), 777);
    ASSERT_EQ(::stat(cached(sha1).c_str(), &before), 0);

    auto second = import_studio_pack(data, zip);
    ASSERT_TRUE(second);
    EXPECT_EQ(std::get<PackSource>(second->source.value).file, sha1);
    struct stat after;
    ASSERT_EQ(::stat(cached(sha1).c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, 777);
    EXPECT_EQ(cache_files(), std::vector<std::string>{sha1 + ".zip"});
}

TEST_F(ImportPack, FoldersAreZippedTheSameEachTime) {
    fs::path folder = root / "Folder Pack";
    write_text(folder / "pack.mcmeta", "{}");
    write_text(folder / "pack.png", "icon");
    write_text(folder / "assets/minecraft/textures/block/obsidian.png", "png");
    write_text(folder / "assets/minecraft/textures/block/stone.png.mcmeta", "{}");
    fs::create_directories(folder / "assets/minecraft/empty");
    write_text(root / "outside.png", "secret");
    fs::create_symlink(root / "outside.png", folder / "assets/minecraft/textures/block/glass.png");
    fs::create_directory_symlink(root.path(), folder / "assets/loop");

    auto zipped = zip_pack_folder(folder);
    ASSERT_TRUE(zipped) << zipped.error().text();
    write_text(root / "zipped.zip", *zipped);
    std::vector<std::string> names = open_zip_file(root / "zipped.zip", "read")->raw_entry_names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"assets/minecraft/textures/block/obsidian.png",
                                               "assets/minecraft/textures/block/stone.png.mcmeta"}));

    auto first = import_studio_pack(data, folder);
    ASSERT_TRUE(first) << first.error().text();
    auto second = import_studio_pack(data, folder.string() + "/");
    ASSERT_TRUE(second) << second.error().text();
    EXPECT_EQ(std::get<PackSource>(first->source.value), std::get<PackSource>(second->source.value));
    EXPECT_EQ(std::get<PackSource>(first->source.value).title, "Folder Pack");
    EXPECT_EQ(std::get<PackSource>(first->source.value).file, digest_hex(HashKind::sha1, *zipped));

    // The limit holds for the files' sizes together, that size itself passing.
    std::uint64_t total = 3 + 2;
    EXPECT_TRUE(zip_pack_folder(folder, PackLimits{.max_bytes = total}));
    auto over = import_studio_pack(data, folder, PackLimits{.max_bytes = total - 1});
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().text(), "That folder is too big for a resource pack.");
}

TEST_F(ImportPack, FailuresSayWhatIsWrong) {
    fs::path text = root / "notes.zip";
    write_text(text, "just text");
    std::string text_sha1 = digest_hex(HashKind::sha1, "just text");
    auto not_zip = import_studio_pack(data, text);
    ASSERT_FALSE(not_zip);
    EXPECT_EQ(not_zip.error().text(), "That is not a zip file.: read " + text.string() + ": Not a zip archive");

    fs::path bare = pack_zip(root / "bare.zip", 100, {{"pack.mcmeta", "{}"}});
    EXPECT_EQ(import_studio_pack(data, bare).error().text(),
              "That pack has nothing the Studio can use (no textures it knows).");
    // Nothing refused is kept.
    EXPECT_FALSE(fs::exists(cached(text_sha1)));
    EXPECT_FALSE(fs::exists(studio_cache_dir(data)) && !fs::is_empty(studio_cache_dir(data)));

    // Folders only: an archive with no entries, which holds nothing to use.
    fs::create_directories(root / "hollow/assets/minecraft/textures");
    EXPECT_EQ(import_studio_pack(data, root / "hollow").error().text(),
              "That pack has nothing the Studio can use (no textures it knows).");

    fs::create_directories(root / "no assets");
    EXPECT_EQ(import_studio_pack(data, root / "no assets").error().text(), "No such file or directory");
    EXPECT_EQ(import_studio_pack(data, root / "missing.zip").error().text(), "No such file or directory");
    EXPECT_EQ(import_studio_pack(data, std::string("a\0b", 3)).error().text(), "No such file or directory");

    fs::path pipe = root / "pipe.zip";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    EXPECT_EQ(import_studio_pack(data, pipe).error().text(), "read " + pipe.string() + ": not a regular file");
}

TEST_F(ImportPack, EntryNamesNeverBecomePaths) {
    fs::path zip = pack_zip(root / "sneaky.zip", 100,
                            {{"../../escaped.png", "x"},
                             {"/abs/escaped.png", "x"},
                             {"../assets/minecraft/textures/block/obsidian.png", "png"},
                             {"assets/minecraft/textures/block/obsidian.png", "png"}});
    auto imported = import_studio_pack(data, zip);
    ASSERT_TRUE(imported) << imported.error().text();
    EXPECT_EQ(cache_files(), std::vector<std::string>{std::get<PackSource>(imported->source.value).file + ".zip"});
    for (const auto& entry : fs::recursive_directory_iterator(root.path()))
        EXPECT_NE(entry.path().filename(), "escaped.png") << entry.path();
}

TEST(CopyRegularFileHashed, OnePassThatHoldsTheLimitAndLeavesNoTemporaryBehind) {
    testing::TempDir root;
    fs::create_directory(root / "cache");
    // Over one piece of the copy, and not a multiple of it.
    std::string bytes;
    for (std::size_t i = 0; bytes.size() < (3u << 20) / 2 + 17; ++i) bytes += std::to_string(i * 7919) + ",";
    write_text(root / "big.zip", bytes);
    auto leftovers = [&] { return std::distance(fs::directory_iterator(root / "cache"), fs::directory_iterator()); };

    auto copy = copy_regular_file_hashed(root / "big.zip", root / "cache", bytes.size());
    ASSERT_TRUE(copy) << copy.error().text();
    ASSERT_TRUE(*copy);
    EXPECT_EQ((*copy)->temp.parent_path(), root / "cache");
    EXPECT_EQ((*copy)->sha1, digest_hex(HashKind::sha1, bytes));
    EXPECT_EQ(read_text((*copy)->temp), bytes);
    fs::remove((*copy)->temp);

    auto over = copy_regular_file_hashed(root / "big.zip", root / "cache", bytes.size() - 1);
    ASSERT_TRUE(over);
    EXPECT_FALSE(*over);
    EXPECT_EQ(leftovers(), 0);

    write_text(root / "empty.zip", "");
    auto empty = copy_regular_file_hashed(root / "empty.zip", root / "cache", 0);
    ASSERT_TRUE(empty && *empty);
    EXPECT_EQ((*empty)->sha1, digest_hex(HashKind::sha1, ""));
    fs::remove((*empty)->temp);

    auto nowhere = copy_regular_file_hashed(root / "big.zip", root / "missing", bytes.size());
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(nowhere.error().text().rfind("write " + (root / "missing").string() + "/", 0), 0u)
        << nowhere.error().text();
    EXPECT_EQ(leftovers(), 0);
}

TEST(PackTitle, NamesWithoutZipCutToEighty) {
    testing::TempDir root;
    fs::path data = root / "data";
    std::string long_name(100, 'a');
    long_name.replace(0, 2, "\u00e9");  // one character of two bytes
    struct Case {
        fs::path path;
        std::string title;
    };
    std::vector<Case> cases = {
        {root / "My Pack.zip", "My Pack"},
        {root / "Pack.zip.zip", "Pack"},
        {root / "Pack.ZIP", "Pack.ZIP"},
        {root / (long_name + ".zip"), std::string(truncate_code_points(long_name, 80))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        pack_zip(c.path, 100);
        auto imported = import_studio_pack(data, c.path);
        ASSERT_TRUE(imported) << imported.error().text();
        EXPECT_EQ(std::get<PackSource>(imported->source.value).title, c.title);
    }
    EXPECT_EQ(pack_title(std::string(120, 'x')).size(), 80u);
}

}  // namespace
}  // namespace corvanel
