/*
 * Exercises backing up an instance's mods folder, pruning old backups, rolling back, and merging
 * the changes into the saved record, all on real files in a temporary folder. A backup copies the
 * mod files and their references into its own folder and adds an entry to the record passed in. A
 * restore first backs up the current mods, then puts the chosen backup's files and references in
 * place. Rollbacks read the record from disk instead, so tests of them save it beforehand. A clock
 * set by hand makes the backup ids predictable.
 */
#include "core/content/mods_backups.hpp"

#include <gtest/gtest.h>

#include <set>

#include "core/support/files.hpp"
#include "core/support/system.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

// Every field derives from the project name, so two calls with the same name compare equal and
// expected maps can be rebuilt on the spot.
ContentRef mod_ref(const std::string& project) {
    return ContentRef{project, "v-" + project, "1.0", "Title " + project, std::nullopt, ContentKind::mod};
}

// Names in a folder, sorted; empty when it cannot be listed.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> out;
    std::error_code ec;
    // The error_code overloads keep a missing folder from throwing, and an error while advancing
    // ends the loop. Sub-folders are listed by name too, without being entered.
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        out.insert(it->path().filename().string());
    return out;
}

// Keeps the record's order, which runs from the oldest backup to the newest.
std::vector<std::string> ids_of(const InstanceMeta& meta) {
    std::vector<std::string> out;
    for (const auto& b : meta.mods_backups) out.push_back(b.id);
    return out;
}

// Gives each test a fresh instance folder with a saved record. The mods folder is not created
// here, so a test that writes no mods covers the case where it is missing.
class ModsBackups : public ::testing::Test {
protected:
    // Must stay the first member: the paths below are initialised from it, and it is destroyed
    // after them.
    TempDir temp;
    fs::path dir = temp / "inst";
    fs::path mods = dir / "mods";
    InstanceMeta meta;

    void SetUp() override {
        meta.id = "inst";
        meta.name = "Inst";
        meta.minecraft = "1.21.4";
        meta.fabric_loader = "0.16.9";
        meta.preset = "blank";
        fs::create_directories(dir);
        ASSERT_TRUE(save_instance_meta(dir, meta));
    }
    // The clock the next backup reads.
    std::uint64_t clock_ms = 0;
    // Reads the member at each call, so changing clock_ms affects the next backup without building
    // a new clock.
    BackupClock clock = [this] { return clock_ms; };

    // Backs up into the shared meta, which gains the new entry. It returns a value, so the fatal
    // checks cannot be used here; a failure is recorded and a blank backup returned in place of
    // dereferencing the error.
    ModsBackup backup_at(std::uint64_t ms, const std::string& reason = "r") {
        clock_ms = ms;
        auto made = backup_mods(dir, meta, reason, std::nullopt, clock);
        EXPECT_TRUE(made) << made.error().text();
        return made ? *made : ModsBackup{};
    }
    fs::path folder_of(const std::string& id) { return mods_backups_dir(dir) / id; }
};

TEST_F(ModsBackups, TakesTheRegularFilesButNeverTheLaunchersOwnJarsOrSubFolders) {
    write_text(mods / "a.jar", "aaa");
    write_text(mods / "b.jar.disabled", "bb");
    write_text(mods / "notes.txt", "n");
    // The launcher's own jars are left out whether enabled or disabled.
    for (const char* own : {"corvanel-client-1.21.jar", "corvanel-client-1.21.jar.disabled", "corvanel-bench.jar",
                            "corvanel-bench.jar.disabled"})
        write_text(mods / own, "own");
    write_text(mods / "sub" / "x.jar", "x");
    // A link is not copied even though it points to a regular jar.
    fs::create_symlink(mods / "a.jar", mods / "link.jar");
    // References are chosen by their mods/ prefix, not by whether the file exists: gone.jar has no
    // file yet its reference is saved, while the resource pack's is not.
    meta.content["mods/a.jar"] = mod_ref("a");
    meta.content["mods/gone.jar"] = mod_ref("gone");
    meta.content["resourcepacks/p.zip"] = mod_ref("p");

    auto made = backup_at(1000, "Before updating 2 items");
    // Three files are counted, and their contents of 3, 2 and 1 bytes add up to 6.
    EXPECT_EQ(made, (ModsBackup{"mods-1000", 1000, "Before updating 2 items", 3, 6}));
    EXPECT_EQ(meta.mods_backups, std::vector<ModsBackup>{made});
    EXPECT_EQ(names_in(folder_of("mods-1000") / "mods"),
              (std::set<std::string>{"a.jar", "b.jar.disabled", "notes.txt"}));
    EXPECT_EQ(read_text(folder_of("mods-1000") / "mods" / "a.jar"), "aaa");
    // The exact text is pinned: two-space indentation, entries sorted by path, a null icon written
    // out and no newline at the end.
    EXPECT_EQ(read_text(folder_of("mods-1000") / "corvanel-content.json"),
              "{\n"
              "  \"mods/a.jar\": {\n"
              "    \"project_id\": \"a\",\n"
              "    \"version_id\": \"v-a\",\n"
              "    \"version_number\": \"1.0\",\n"
              "    \"title\": \"Title a\",\n"
              "    \"icon_url\": null,\n"
              "    \"kind\": \"mod\"\n"
              "  },\n"
              "  \"mods/gone.jar\": {\n"
              "    \"project_id\": \"gone\",\n"
              "    \"version_id\": \"v-gone\",\n"
              "    \"version_number\": \"1.0\",\n"
              "    \"title\": \"Title gone\",\n"
              "    \"icon_url\": null,\n"
              "    \"kind\": \"mod\"\n"
              "  }\n"
              "}");
}

TEST_F(ModsBackups, AnInstanceWithoutModsBacksUpAsEmpty) {
    // The instance has no mods folder at this point; that counts as zero files, not as an error.
    auto made = backup_at(7);
    EXPECT_EQ(made.files, 0u);
    EXPECT_EQ(made.bytes, 0u);
    EXPECT_TRUE(fs::is_directory(folder_of("mods-7") / "mods"));
    EXPECT_EQ(read_text(folder_of("mods-7") / "corvanel-content.json"), "{}");
}

TEST_F(ModsBackups, TheSixthBackupPrunesTheOldest) {
    // At most five backups are kept. The sixth removes the oldest from both the record and the
    // disk.
    for (std::uint64_t ms = 1; ms <= 6; ++ms) backup_at(ms);
    EXPECT_EQ(ids_of(meta), (std::vector<std::string>{"mods-2", "mods-3", "mods-4", "mods-5", "mods-6"}));
    EXPECT_FALSE(fs::exists(folder_of("mods-1")));
    EXPECT_TRUE(fs::exists(folder_of("mods-2")));
}

TEST_F(ModsBackups, BackupsOfOneMillisecondGetTheirOwnFolders) {
    // This folder is not in the record, so it shows that a name is taken when it exists on disk.
    fs::create_directories(folder_of("mods-500"));  // left by a backup that failed
    write_text(mods / "a.jar", "1");
    auto first = backup_at(500);
    write_text(mods / "a.jar", "22");
    auto second = backup_at(500);
    // The clock says 500 both times. The first backup finds 500 taken and moves to 501, the second
    // moves on to 502. The stored time moves with the id, so the two stay in step.
    EXPECT_EQ(first.id, "mods-501");
    EXPECT_EQ(first.at_ms, 501u);
    EXPECT_EQ(second.id, "mods-502");
    EXPECT_EQ(read_text(folder_of("mods-501") / "mods" / "a.jar"), "1");
    EXPECT_EQ(read_text(folder_of("mods-502") / "mods" / "a.jar"), "22");
}

TEST_F(ModsBackups, PruningNeverDeletesOutsideABackupFolder) {
    write_text(dir / ".corvanel" / "keep", "k");
    write_text(mods_backups_dir(dir) / "keep", "k");
    write_text(temp / "outside", "o");
    // Joined to the backups folder, these ids would name that folder itself, its parents, or a
    // folder with no number. They sit at the front of the record and so are the first to be
    // pruned.
    for (std::string id : {"", "..", "a/../..", "../..", "mods-"})
        meta.mods_backups.push_back({id, 0, "hand-made", 0, 0});
    // Five old entries and five new ones make ten. With a limit of five, each hand-made entry is
    // pushed out in turn.
    for (std::uint64_t ms = 10; ms < 15; ++ms) backup_at(ms);
    EXPECT_EQ(ids_of(meta), (std::vector<std::string>{"mods-10", "mods-11", "mods-12", "mods-13", "mods-14"}));
    // The bad entries leave the record, but nothing on disk may be deleted on their account,
    // neither beside the backups nor above them.
    EXPECT_TRUE(fs::exists(dir / ".corvanel" / "keep"));
    EXPECT_TRUE(fs::exists(mods_backups_dir(dir) / "keep"));
    EXPECT_TRUE(fs::exists(temp / "outside"));
    EXPECT_TRUE(fs::exists(folder_of("mods-10") / "corvanel-content.json"));
}

TEST_F(ModsBackups, RestorePutsTheBackupsFilesAndReferencesBack) {
    write_text(mods / "a.jar", "a1");
    write_text(mods / "b.jar.disabled", "b1");
    meta.content["mods/a.jar"] = mod_ref("a");
    meta.content["mods/gone.jar"] = mod_ref("gone");
    // Captures the state to return to. The lines below then remove, add and re-reference files so
    // that every kind of difference has to be undone.
    auto first = backup_at(100);

    fs::remove(mods / "a.jar");
    write_text(mods / "c.jar", "c");
    write_text(mods / "corvanel-client-1.21.jar", "own");
    write_text(mods / "sub" / "x.jar", "x");
    meta.content.erase("mods/a.jar");
    meta.content["mods/c.jar"] = mod_ref("c");
    meta.content["shaderpacks/s.zip"] = mod_ref("s");
    meta.hash_cache["mods/c.jar"] = HashEntry{1, 2, "c"};
    meta.hash_cache["resourcepacks/p.zip"] = HashEntry{3, 4, "p"};

    clock_ms = 200;
    auto made = restore_mods_backup(dir, meta, first.id, clock);
    ASSERT_TRUE(made) << made.error().text();
    // The copy made before restoring holds b.jar.disabled with 2 bytes and c.jar with 1, giving 2
    // files and 3 bytes. The launcher's jar and the sub-folder are not counted.
    EXPECT_EQ(*made, (ModsBackup{"mods-200", 200, "Before rollback", 2, 3}));
    EXPECT_EQ(ids_of(meta), (std::vector<std::string>{"mods-100", "mods-200"}));
    // c.jar was not in the backup and is removed. What backups leave out, the launcher's own jar
    // and the sub-folder, is not touched by a restore either.
    EXPECT_EQ(names_in(mods), (std::set<std::string>{"a.jar", "b.jar.disabled", "corvanel-client-1.21.jar", "sub"}));
    EXPECT_EQ(read_text(mods / "a.jar"), "a1");
    EXPECT_EQ(names_in(mods / "sub"), std::set<std::string>{"x.jar"});
    EXPECT_EQ(names_in(folder_of("mods-200") / "mods"), (std::set<std::string>{"b.jar.disabled", "c.jar"}));

    // References under mods/ are replaced as a set, so c.jar's goes and the one without a file
    // returns. The shader pack's, added after the backup, stays.
    ContentMap expected{
        {"mods/a.jar", mod_ref("a")}, {"mods/gone.jar", mod_ref("gone")}, {"shaderpacks/s.zip", mod_ref("s")}};
    EXPECT_EQ(meta.content, expected);
    // The cached hash of the replaced mod is dropped, since it no longer describes a file there.
    // Entries for other folders survive.
    EXPECT_EQ(meta.hash_cache, (HashCache{{"resourcepacks/p.zip", HashEntry{3, 4, "p"}}}));
}

TEST_F(ModsBackups, RestoreReplacesALinkInsteadOfWritingThroughIt) {
    write_text(mods / "a.jar", "a1");
    write_text(mods / "b.jar", "b1");
    auto first = backup_at(100);

    // The player shares one jar between instances, and points another at nothing yet.
    write_text(temp / "shared" / "a.jar", "shared");
    fs::remove(mods / "a.jar");
    fs::create_symlink(temp / "shared" / "a.jar", mods / "a.jar");
    fs::remove(mods / "b.jar");
    // The target does not exist, so writing through this link would create a file in the shared
    // folder. The first link covers the other danger, overwriting a file that is there.
    fs::create_symlink(temp / "shared" / "b.jar", mods / "b.jar");

    clock_ms = 200;
    auto made = restore_mods_backup(dir, meta, first.id, clock);
    ASSERT_TRUE(made) << made.error().text();
    EXPECT_EQ(read_text(temp / "shared" / "a.jar"), "shared");
    EXPECT_FALSE(fs::exists(temp / "shared" / "b.jar"));
    for (const char* name : {"a.jar", "b.jar"}) {
        SCOPED_TRACE(name);
        // Asks about the entry itself without following it, so it fails if the restore left the
        // link in place.
        EXPECT_FALSE(fs::is_symlink(mods / name));
    }
    EXPECT_EQ(read_text(mods / "a.jar"), "a1");
    EXPECT_EQ(read_text(mods / "b.jar"), "b1");
}

TEST_F(ModsBackups, RestoringTheOldestOfFiveDropsTheSecondOldest) {
    // The restore adds a sixth entry, so one has to go. The oldest is the one being restored and
    // must be spared, which is why mods-2 is dropped and mods-1 stays.
    for (std::uint64_t ms = 1; ms <= 5; ++ms) backup_at(ms);
    clock_ms = 10;
    auto made = restore_mods_backup(dir, meta, "mods-1", clock);
    ASSERT_TRUE(made) << made.error().text();
    EXPECT_EQ(ids_of(meta), (std::vector<std::string>{"mods-1", "mods-3", "mods-4", "mods-5", "mods-10"}));
    EXPECT_FALSE(fs::exists(folder_of("mods-2")));
    EXPECT_TRUE(fs::exists(folder_of("mods-1")));
}

TEST_F(ModsBackups, BrokenReferencesRestoreTheFilesWithoutReferences) {
    write_text(mods / "a.jar", "a1");
    meta.content["mods/a.jar"] = mod_ref("a");
    auto first = backup_at(100);
    // Cut off in the middle, so it cannot be parsed. The restore goes on as if the backup had no
    // references: the jar returns, but its entry in content does not.
    write_text(folder_of(first.id) / "corvanel-content.json", "{\"mods/a.jar\":");
    clock_ms = 200;
    ASSERT_TRUE(restore_mods_backup(dir, meta, first.id, clock));
    EXPECT_TRUE(meta.content.empty());
    EXPECT_EQ(read_text(mods / "a.jar"), "a1");
}

TEST_F(ModsBackups, RefusedRollbacksLeaveTheRecordAsItWas) {
    InstanceMetaLocks locks;
    write_text(mods / "a.jar", "a1");
    auto kept = backup_at(100);
    auto gone = backup_at(101);
    // The rollback below reads the record from disk, so both backups must be saved before one
    // loses its folder.
    ASSERT_TRUE(save_instance_meta(dir, meta));
    fs::remove_all(folder_of(gone.id));
    std::string before = read_text(dir / "corvanel.json");

    struct Case {
        std::string id, error;
    };
    // An id has to match a recorded one exactly, so mods-100/.. fails although it starts with a
    // real id. The last case is recorded but its folder is gone, and gets its own message.
    const Case cases[] = {
        {"mods-999", "That backup no longer exists."}, {"mods-100/..", "That backup no longer exists."},
        {"a:b", "That backup no longer exists."},      {"mods-100\\x", "That backup no longer exists."},
        {"..", "That backup no longer exists."},       {"", "That backup no longer exists."},
        {gone.id, "The backup folder is missing."},
    };
    clock_ms = 300;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        auto result = rollback_mods_backup(locks, dir, c.id, clock);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text(), c.error);
        EXPECT_EQ(read_text(dir / "corvanel.json"), before);
        // A refusal must come before the usual backup of the current mods; otherwise a folder
        // named mods-300 would appear here.
        EXPECT_EQ(names_in(mods_backups_dir(dir)), std::set<std::string>{kept.id});
        EXPECT_EQ(read_text(mods / "a.jar"), "a1");
    }
}

TEST_F(ModsBackups, ARollbackFailingAfterItsOwnBackupStillRecordsIt) {
    InstanceMetaLocks locks;
    write_text(mods / "a.jar", "a1");
    meta.content["mods/a.jar"] = mod_ref("a");
    auto first = backup_at(100);
    ASSERT_TRUE(save_instance_meta(dir, meta));
    // Swapping the saved jar for a directory of the same name makes the copy fail midway, after
    // the rollback has already made its own backup.
    fs::remove(folder_of(first.id) / "mods" / "a.jar");
    fs::create_directories(folder_of(first.id) / "mods" / "a.jar");

    clock_ms = 200;
    auto result = rollback_mods_backup(locks, dir, first.id, clock);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "restore a.jar: Is a directory");
    auto saved = load_instance_meta(dir);
    ASSERT_TRUE(saved);
    // The call failed, yet the new backup must be in the record on disk; without the entry, its
    // folder would not be known to the instance.
    EXPECT_EQ(ids_of(*saved), (std::vector<std::string>{"mods-100", "mods-200"}));
    EXPECT_EQ(saved->content.count("mods/a.jar"), 1u);
    // The replaced mods wait in the recorded backup.
    EXPECT_EQ(read_text(folder_of("mods-200") / "mods" / "a.jar"), "a1");
}

TEST_F(ModsBackups, SavingKeepsWhatOthersChangedMeanwhile) {
    InstanceMetaLocks locks;
    write_text(mods / "a.jar", "a1");
    // A working copy taken before the other writer changes the file. The reference, the hash and
    // the new backup below go into this copy.
    auto loaded = *load_instance_meta(dir);
    loaded.content["mods/a.jar"] = mod_ref("a");
    loaded.hash_cache["mods/a.jar"] = HashEntry{2, 3, "aa"};
    clock_ms = 100;
    ASSERT_TRUE(backup_mods(dir, loaded, "r", std::nullopt, clock));

    // Plays the part of someone else saving while the copy is being worked on.
    ASSERT_TRUE(update_instance_meta(locks, dir, [](InstanceMeta& m) -> Status {
        m.favorite = true;
        m.frozen.push_back("p");
        m.content["resourcepacks/new.zip"] = mod_ref("new");
        m.content["mods/old.jar"] = mod_ref("old");
        return {};
    }));
    // Merges instead of overwriting: the mods references, hashes and backups come from the working
    // copy, while the favorite flag, the frozen list and the content of other folders come from
    // disk.
    ASSERT_TRUE(save_mods_changes(locks, dir, loaded, true));
    auto saved = *load_instance_meta(dir);
    EXPECT_TRUE(saved.favorite);
    EXPECT_EQ(saved.frozen, std::vector<std::string>{"p"});
    EXPECT_EQ(ids_of(saved), std::vector<std::string>{"mods-100"});
    // old.jar was added on disk but is absent from the working copy, which decides everything
    // under mods/, so it disappears. The new resource pack is kept.
    EXPECT_EQ(saved.content, (ContentMap{{"mods/a.jar", mod_ref("a")}, {"resourcepacks/new.zip", mod_ref("new")}}));
    EXPECT_EQ(saved.hash_cache, (HashCache{{"mods/a.jar", HashEntry{2, 3, "aa"}}}));
}

TEST(ModsBackupJson, CompactRecordAndSortedValue) {
    ModsBackup backup{"mods-5", 5, "Before rollback", 2, 30};
    // The direct writer uses the record's own field order, while the JSON value sorts its keys.
    // The two texts differ but hold the same data, so they must not be compared as strings.
    EXPECT_EQ(write_mods_backup_json(backup),
              R"({"id":"mods-5","at_ms":5,"reason":"Before rollback","files":2,"bytes":30})");
    EXPECT_EQ(dump_compact(mods_backup_value(backup)),
              R"({"at_ms":5,"bytes":30,"files":2,"id":"mods-5","reason":"Before rollback"})");
}

}  // namespace
}  // namespace corvanel
