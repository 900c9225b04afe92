/*
 * Checks the listing, switching and removal of an instance's mods, resource packs and shader
 * packs, with real files in a temporary folder. The fixture saves a corvanel.json first, because
 * the calls that load and save metadata by folder need one there. Most tests write files, hand the
 * folder and an in-memory `meta` to the function, then look at the result, the disk and the
 * metadata together. Metadata keys have the form folder/file without the ".disabled" suffix, so an
 * item keeps its record and cached hash when it is switched off.
 */
#include "core/content/contents.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <future>
#include <thread>

#include "core/support/digest.hpp"
#include "tests/core/content/jar_builder.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_mod_jar;
using testing::write_text;
using testing::write_zip;

ContentRef ref_of(const std::string& project, const std::string& title, ContentKind kind = ContentKind::mod) {
    return ContentRef{project, "v-" + project, "2.0", title, "https://cdn/icon.png", kind};
}

class InstalledContent : public ::testing::Test {
protected:
    TempDir temp;
    // Built from `temp`, so it has to be declared after it: members are initialised in declaration
    // order.
    fs::path dir = temp / "inst";
    InstanceMeta meta;
    std::atomic<int> hashed{0};
    // Hashes for real but counts the calls, so a test can tell a cache hit from a new digest. The
    // count starts at 0 in each test, since GoogleTest builds a new fixture object for each.
    ContentListOptions counting{[this](const fs::path& path) {
        ++hashed;
        return file_digest_hex(HashKind::sha1, path);
    }};

    void SetUp() override {
        meta.id = "inst", meta.name = "I", meta.minecraft = "1.21.4", meta.fabric_loader = "0.16.9";
        meta.preset = "blank";
        fs::create_directories(dir);
        ASSERT_TRUE(save_instance_meta(dir, meta));
    }

    std::vector<std::string> files_of(const std::vector<ContentItem>& items) {
        std::vector<std::string> out;
        for (const auto& item : items) out.push_back(item.file);
        return out;
    }
};

TEST_F(InstalledContent, ListsWhatEachFolderHolds) {
    // The record added to `meta.content` below wins over the jar's own name: the title becomes
    // "Sodium", not "Ignored". The record's key has no ".disabled", yet it is matched to this
    // switched-off file.
    write_mod_jar(dir / "mods" / "sodium.jar.disabled", R"({"id":"sodium","name":"Ignored"})");
    // A name that is not a string is passed over, and the id "foo" becomes the title.
    write_mod_jar(dir / "mods" / "named.jar", R"({"id":"foo","name":5,"version":"1.2"})");
    write_mod_jar(dir / "mods" / "noversion.jar", R"({"id":"nv","name":"No Version"})");
    write_zip(dir / "mods" / "mymod-1.0.jar", {{"readme.txt", "x"}});
    // The byte 0xFF is not valid UTF-8, so the name is reported with U+FFFD in its place. As the
    // content is no zip either, the title falls back to that repaired file name.
    write_text(dir / "mods" / "caf\xff.jar", "not a zip");
    // None of these may show up in the list: the mods folder takes only names ending in lower-case
    // ".jar", with or without ".disabled", and leaves out the launcher's own corvanel-client and
    // corvanel-bench jars.
    for (const char* skipped :
         {"a.zip", "X.JAR", "corvanel-client-1.21.1.jar", "corvanel-client-x.jar.disabled", "corvanel-bench.jar"})
        write_text(dir / "mods" / skipped, "x");
    // A folder and a symbolic link are both left out although their names end in ".jar", and the
    // link even points at a jar that is listed.
    fs::create_directories(dir / "mods" / "folder.jar");
    fs::create_symlink(dir / "mods" / "named.jar", dir / "mods" / "link.jar");
    write_text(dir / "resourcepacks" / "Faithful.zip.disabled", "p");
    write_text(dir / "resourcepacks" / "pack.zip.zip", "p");
    // The corvanel-client prefix is held back only in mods; in resourcepacks the same prefix is an
    // ordinary pack and is listed.
    write_text(dir / "resourcepacks" / "corvanel-client-x.zip", "p");
    write_text(dir / "resourcepacks" / "a.jar", "p");
    write_text(dir / "shaderpacks" / "x.zip", "s");
    meta.content["mods/sodium.jar"] = ref_of("AANobbMI", "Sodium");
    // An entry in `frozen` matches either a project id or a file name: the first freezes
    // sodium.jar.disabled through its record, the second x.zip, which has no record.
    meta.frozen = {"AANobbMI", "x.zip"};

    auto items = list_content(dir, meta);
    ASSERT_TRUE(items) << items.error().text();
    // The order follows the lower-cased titles, not the file names: named.jar sorts as "foo", so
    // it stands between "faithful" and "mymod-1.0.jar".
    EXPECT_EQ(
        files_of(*items),
        (std::vector<std::string>{"caf\xEF\xBF\xBD.jar", "corvanel-client-x.zip", "Faithful.zip.disabled", "named.jar",
                                  "mymod-1.0.jar", "noversion.jar", "pack.zip.zip", "sodium.jar.disabled", "x.zip"}));
    std::map<std::string, ContentItem> by_file;
    for (const auto& item : *items) by_file[item.file] = item;
    // Keying by file name would merge duplicates, so nine keys show that no file was listed twice.
    ASSERT_EQ(by_file.size(), 9u);
    // Compares the whole JSON text, which pins the member names and their order as well as the
    // values. Size and digest are taken from the file on disk, because the bytes of a freshly
    // written zip are not fixed in the test.
    EXPECT_EQ(
        *write_json_compact(by_file.at("sodium.jar.disabled")),
        R"({"kind":"mod","file":"sodium.jar.disabled","enabled":false,"size":)" +
            std::to_string(fs::file_size(dir / "mods" / "sodium.jar.disabled")) + R"(,"sha1":")" +
            *file_digest_hex(HashKind::sha1, dir / "mods" / "sodium.jar.disabled") +
            R"(","title":"Sodium","version":"2.0","icon_url":"https://cdn/icon.png","project_id":"AANobbMI","frozen":true})");
    EXPECT_EQ(by_file.at("named.jar").title, "foo");
    EXPECT_EQ(by_file.at("named.jar").version, "1.2");
    EXPECT_EQ(by_file.at("noversion.jar").version, "");
    // A jar without fabric.mod.json keeps its full file name as title, while packs lose their
    // endings: "pack.zip.zip" drops both and becomes "pack".
    EXPECT_EQ(by_file.at("mymod-1.0.jar").title, "mymod-1.0.jar");
    EXPECT_EQ(by_file.at("caf\xEF\xBF\xBD.jar").title, "caf\xEF\xBF\xBD.jar");
    EXPECT_EQ(by_file.at("Faithful.zip.disabled").title, "Faithful");
    EXPECT_EQ(by_file.at("pack.zip.zip").title, "pack");
    EXPECT_EQ(by_file.at("x.zip").kind, ContentKind::shader);
    EXPECT_TRUE(by_file.at("x.zip").frozen);
    EXPECT_FALSE(by_file.at("named.jar").frozen);
    EXPECT_EQ(by_file.at("x.zip").project_id, std::nullopt);
    EXPECT_EQ(by_file.at("x.zip").sha1, "a0f1490a20d0211c997b44bc357e1972deab8ae3");
    EXPECT_EQ(meta.hash_cache.at("mods/sodium.jar").sha1, by_file.at("sodium.jar.disabled").sha1);
}

TEST_F(InstalledContent, SortsByLowerCaseTitleKeepingFoundOrderForTies) {
    write_text(dir / "resourcepacks" / "beta.zip", "1");
    write_text(dir / "shaderpacks" / "Alpha.zip", "2");
    write_text(dir / "shaderpacks" / "\xC3\x84rger.zip", "3");  // Ärger sorts as ärger, after the letters
    write_text(dir / "shaderpacks" / "zeta.zip", "4");
    // Written last but found first: ties go by the order in which folders are walked, mods before
    // shaderpacks, so "alpha" from this jar precedes "Alpha".
    write_mod_jar(dir / "mods" / "m.jar", R"({"id":"x","name":"alpha"})");
    auto items = list_content(dir, meta);
    ASSERT_TRUE(items);
    std::vector<std::string> titles;
    for (const auto& item : *items) titles.push_back(item.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"alpha", "Alpha", "beta", "zeta", "\xC3\x84rger"}));
}

TEST_F(InstalledContent, UnchangedFilesAreNotHashedAgain) {
    write_text(dir / "resourcepacks" / "a.zip", "aaa");
    write_text(dir / "resourcepacks" / "b.zip", "bbb");
    ASSERT_TRUE(list_content(dir, meta, counting));
    EXPECT_EQ(hashed, 2);
    // The first call left its digests in `meta.hash_cache`, and passing the same `meta` again lets
    // both files be answered from there, so the count stays at 2.
    ASSERT_TRUE(list_content(dir, meta, counting));
    EXPECT_EQ(hashed, 2);
    auto old_sha1 = meta.hash_cache.at("resourcepacks/a.zip").sha1;
    // The text grows from 3 to 7 bytes, so the change shows in the size even if the timestamp
    // stays equal. Only this file is hashed again, taking the count from 2 to 3.
    write_text(dir / "resourcepacks" / "a.zip", "changed");
    ASSERT_TRUE(list_content(dir, meta, counting));
    EXPECT_EQ(hashed, 3);
    EXPECT_NE(meta.hash_cache.at("resourcepacks/a.zip").sha1, old_sha1);
}

TEST_F(InstalledContent, AnUnreadableFileFailsTheListingAndSavesNothing) {
    InstanceMetaLocks locks;
    write_text(dir / "mods" / "a.jar", "a");
    // Kept as raw text, so even a rewrite with equal meaning but other bytes would be noticed
    // after the failed listing.
    std::string before = read_text(dir / "corvanel.json");
    ContentListOptions refusing{[](const fs::path&) -> Result<std::string> { return fail("Permission denied"); }};
    auto items = list_and_save_content(locks, dir, refusing);
    ASSERT_FALSE(items);
    EXPECT_EQ(items.error().text(), "Permission denied");
    EXPECT_EQ(read_text(dir / "corvanel.json"), before);
}

TEST_F(InstalledContent, AFreezeSavedDuringASlowListingIsKept) {
    InstanceMetaLocks locks;
    write_text(dir / "mods" / "a.jar", "a");
    // Two promises fix the order of the threads: the listing reports that it is hashing, then
    // waits until the freeze has been saved. A promise can be set only once, so the folder must
    // hold exactly one file to hash.
    std::promise<void> hashing_started, may_finish;
    auto finish = may_finish.get_future().share();
    ContentListOptions slow{[&](const fs::path& path) {
        hashing_started.set_value();
        finish.wait();
        return file_digest_hex(HashKind::sha1, path);
    }};
    auto listing = std::async(std::launch::async, [&] { return list_and_save_content(locks, dir, slow); });
    hashing_started.get_future().wait();
    // Uses the same `locks` while the listing is held inside its hash callback, so it can return
    // only if the listing does not keep the instance locked during hashing.
    ASSERT_TRUE(update_instance_meta(locks, dir, [](InstanceMeta& m) -> Status {
        m.frozen.push_back("a.jar");
        return {};
    }));
    may_finish.set_value();
    ASSERT_TRUE(listing.get());
    auto saved = *load_instance_meta(dir);
    // Both changes must survive: the listing has to add its hashes to the metadata as it now
    // stands on disk, since writing back the copy it started from would lose the freeze.
    EXPECT_EQ(saved.frozen, std::vector<std::string>{"a.jar"});
    EXPECT_EQ(saved.hash_cache.count("mods/a.jar"), 1u);
}

TEST_F(InstalledContent, SwitchesRenameWithinTheFolderAndNeverOverwrite) {
    struct Case {
        std::string existing;  // the one file in mods before the switch, if any
        std::string file;
        bool enabled;
        std::string result;  // the new name, or the error
        std::string after;   // the one file in mods after it
    };
    // A name already in the wanted state is returned without a look at the disk, which is why
    // switching on the absent gone.jar succeeds. Otherwise the name without ".disabled" must be a
    // plain file name: "..disabled" leaves "." and ".disabled" leaves nothing, and both are
    // refused.
    const Case cases[] = {
        {"a.jar", "a.jar", true, "a.jar", "a.jar"},
        {"", "gone.jar", true, "gone.jar", ""},
        {"a.jar", "a.jar", false, "a.jar.disabled", "a.jar.disabled"},
        {"a.jar.disabled", "a.jar.disabled", false, "a.jar.disabled", "a.jar.disabled"},
        {"a.jar.disabled", "a.jar.disabled", true, "a.jar", "a.jar"},
        {"a.jar", "..disabled", true, "bad file name: .", "a.jar"},
        {"a.jar", ".disabled", false, "bad file name: ", "a.jar"},
        {"a.jar", "x/a.jar", false, "bad file name: x/a.jar", "a.jar"},
        {"a.jar", "gone.jar", false, "rename gone.jar: No such file or directory", "a.jar"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + (c.enabled ? " on" : " off"));
        fs::remove_all(dir / "mods");
        fs::create_directories(dir / "mods");
        if (!c.existing.empty()) write_text(dir / "mods" / c.existing, "a");
        auto renamed = set_content_enabled(dir, ContentKind::mod, c.file, c.enabled);
        EXPECT_EQ(renamed ? *renamed : renamed.error().text(), c.result);
        // Joins all names found in the folder, so a leftover second file would make the text
        // differ from the one expected name.
        std::string present;
        for (const auto& entry : fs::directory_iterator(dir / "mods")) present += entry.path().filename().string();
        EXPECT_EQ(present, c.after);
    }

    fs::remove_all(dir / "mods");
    // With both forms present, switching off would have to replace x.jar.disabled. The call fails
    // instead, and the differing contents show that neither file was touched.
    write_text(dir / "mods" / "x.jar", "on");
    write_text(dir / "mods" / "x.jar.disabled", "off");
    auto clash = set_content_enabled(dir, ContentKind::mod, "x.jar", false);
    ASSERT_FALSE(clash);
    EXPECT_EQ(clash.error().text(), "rename x.jar: File exists");
    EXPECT_EQ(read_text(dir / "mods" / "x.jar"), "on");
    EXPECT_EQ(read_text(dir / "mods" / "x.jar.disabled"), "off");
}

TEST_F(InstalledContent, RemovalDeletesTheFileThenItsKey) {
    write_text(dir / "resourcepacks" / "b.zip.disabled", "b");
    meta.content["resourcepacks/b.zip"] = ref_of("p", "B", ContentKind::resourcepack);
    meta.hash_cache["resourcepacks/b.zip"] = HashEntry{1, 2, "s"};
    // The same file name under mods, with a record but no file. It must outlive the removal of the
    // resource pack, and the next call uses it to show that a failed delete keeps the record.
    meta.content["mods/b.zip"] = ref_of("q", "Q");
    ASSERT_TRUE(remove_content(dir, meta, ContentKind::resourcepack, "b.zip.disabled"));
    EXPECT_FALSE(fs::exists(dir / "resourcepacks" / "b.zip.disabled"));
    EXPECT_EQ(meta.content.count("resourcepacks/b.zip"), 0u);
    EXPECT_EQ(meta.hash_cache.count("resourcepacks/b.zip"), 0u);
    EXPECT_EQ(meta.content.count("mods/b.zip"), 1u);

    InstanceMeta kept = meta;
    auto gone = remove_content(dir, meta, ContentKind::mod, "b.zip");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().text(), "remove b.zip: No such file or directory");
    EXPECT_EQ(meta, kept);
    EXPECT_EQ(remove_content(dir, meta, ContentKind::mod, "..").error().text(), "bad file name: ..");
}

}  // namespace
}  // namespace corvanel
