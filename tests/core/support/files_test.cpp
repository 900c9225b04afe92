#include "core/support/files.hpp"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.hpp"
#include "tests/support/unprivileged.hpp"

namespace corvanel {
namespace {

using testing::open_to_everyone;
using testing::pid_of_no_process;
using testing::read_text;
using testing::run_unprivileged;
using testing::TempDir;
using testing::write_text;

mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

TEST(WriteFileAtomic, UsesTheDotNamePidTemporaryAndLeavesOnlyTheTarget) {
    TempDir dir;
    auto target = dir / "settings.json";
    EXPECT_EQ(replace_temp_path(target), dir / (".settings.json." + std::to_string(::getpid()) + ".part"));
    // A leftover of an interrupted write, and a link where the temporary file
    // goes, are replaced rather than written through.
    write_text(dir / "elsewhere", "keep");
    fs::create_symlink(dir / "elsewhere", replace_temp_path(target));
    ASSERT_TRUE(write_file_atomic(target, "{}"));
    write_text(replace_temp_path(target), "stale");
    ASSERT_TRUE(write_file_atomic(target, "{\"a\":1}"));
    EXPECT_EQ(read_text(target), "{\"a\":1}");
    EXPECT_EQ(read_text(dir / "elsewhere"), "keep");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(WriteFileAtomic, OptionsSetTheModeFlushAndCreateTheFolders) {
    TempDir dir;
    auto program = dir / "a" / "b" / "Corvanel.AppImage";
    ASSERT_FALSE(write_file_atomic(program, "x"));  // the folders are not made unasked
    ASSERT_TRUE(
        write_file_atomic(program, "new program", {.mode = fs::perms(0755), .fsync = true, .create_parents = true}));
    EXPECT_EQ(read_text(program), "new program");
    EXPECT_EQ(mode_of(program), 0755u);

    auto plain = dir / "plain.txt";
    mode_t mask = ::umask(022);
    ASSERT_TRUE(write_file_atomic(plain, "x"));
    ::umask(mask);
    EXPECT_EQ(mode_of(plain), 0644u);
}

TEST(WriteFileAtomic, ReportsFailuresWithVerbAndPath) {
    TempDir dir;
    fs::create_directories(dir / "folder" / "inside");
    auto onto_folder = write_file_atomic(dir / "folder", "x");
    ASSERT_FALSE(onto_folder);
    EXPECT_EQ(onto_folder.error().outermost(), "replace " + (dir / "folder").string());
    EXPECT_FALSE(fs::exists(replace_temp_path(dir / "folder")));

    auto missing_parent = write_file_atomic(dir / "nope" / "a.json", "x");
    ASSERT_FALSE(missing_parent);
    EXPECT_EQ(missing_parent.error().text(),
              "write " + replace_temp_path(dir / "nope" / "a.json").string() + ": No such file or directory");

    EXPECT_EQ(write_file_atomic("", "x").error().text(), "no file name");
    EXPECT_EQ(write_file_atomic(dir / "..", "x").error().text(), "no file name");
}

// The temporary file's mode as seen from inside a write that the file-size
// limit stops: the kernel raises SIGXFSZ in the writing thread before the
// write returns, while the temporary file is still there.
char watched_temp[4096];
volatile sig_atomic_t temp_mode_in_write = -1;
void note_temp_mode(int) {
    struct stat info {};
    temp_mode_in_write = ::stat(watched_temp, &info) == 0 ? int(info.st_mode & 07777) : -2;
}

TEST(WriteFileAtomic, ATemporaryHasItsFinalModeBeforeItsFirstByte) {
    TempDir dir;
    auto target = dir / "accounts.dat";
    std::snprintf(watched_temp, sizeof watched_temp, "%s", replace_temp_path(target).c_str());
    struct sigaction on_limit {
    }, previous_action{};
    on_limit.sa_handler = note_temp_mode;
    ASSERT_EQ(::sigaction(SIGXFSZ, &on_limit, &previous_action), 0);
    struct rlimit previous_limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous_limit), 0);
    struct rlimit no_bytes = previous_limit;
    no_bytes.rlim_cur = 0;
    mode_t mask = ::umask(0);  // nothing in the way of a wide mode

    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &no_bytes), 0);
    auto written = write_file_atomic(target, "sealed", {.mode = fs::perms::owner_read | fs::perms::owner_write});
    ::setrlimit(RLIMIT_FSIZE, &previous_limit);
    ::umask(mask);
    ::sigaction(SIGXFSZ, &previous_action, nullptr);

    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().text(), "write " + replace_temp_path(target).string() + ": File too large");
    EXPECT_EQ(temp_mode_in_write, 0600);
    EXPECT_FALSE(fs::exists(replace_temp_path(target)));
}

TEST(RemoveStaleReplaceTemps, OnlyThisProgramsTemporariesOfProcessesThatAreGone) {
    // Process ids stay below pid_max: that number and the next are never a process.
    std::uint64_t pid_max = std::stoull(read_text("/proc/sys/kernel/pid_max"));
    const std::string gone = std::to_string(pid_max), gone_too = std::to_string(pid_max + 1);
    const std::string self = std::to_string(::getpid()), alive = std::to_string(::getppid());
    TempDir dir;
    const std::string removed[] = {
        ".settings.json." + gone + ".part",
        ".accounts.dat." + gone + ".part",
        ".options.txt." + gone + "." + gone_too + ".part",  // a numbered copy's
        ".client.jar." + gone + "-3.part",                  // a download's
        ".client.jar." + gone + "-0.part",
    };
    const std::string kept[] = {
        ".settings.json." + self + ".part",   // this run may be writing it
        ".settings.json." + alive + ".part",  // so may another running process
        ".options.txt." + alive + "." + gone + ".part",
        ".client.jar." + self + "-3.part",
        ".client.jar." + alive + "-0.part",
        ".client.jar." + gone + "-.part",
        ".client.jar." + gone + "-3x.part",
        ".client.jar.0" + gone + "-3.part",
        "settings.json." + gone + ".part",
        ".settings.json." + gone + ".partial",
        ".settings.json.0" + gone + ".part",
        ".." + gone + ".part",
        ".settings.json",
        "settings.json",
    };
    for (const auto& name : removed) write_text(dir / name, "x");
    for (const auto& name : kept) write_text(dir / name, "x");
    fs::create_directories(dir / (".saves." + gone + ".part"));
    fs::create_symlink(dir / "settings.json", dir / (".link." + gone + ".part"));

    remove_stale_replace_temps(dir.path());
    for (const auto& name : removed) EXPECT_FALSE(fs::exists(dir / name)) << name;
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(dir / name)) << name;
    EXPECT_TRUE(fs::is_directory(dir / (".saves." + gone + ".part")));
    EXPECT_TRUE(fs::is_symlink(dir / (".link." + gone + ".part")));
    remove_stale_replace_temps(dir / "missing");  // nothing to list: nothing happens
}

TEST(RemoveStaleReplaceTemps, BelowAFolderLinksAreNotFollowed) {
    const std::string gone = pid_of_no_process();
    TempDir dir, outside;
    const std::string part = ".a.jar." + gone + "-1.part";
    for (const fs::path& at : {dir / part, dir / "libraries/org/x/1.0" / part, outside / part}) write_text(at, "x");
    fs::create_directory_symlink(outside.path(), dir / "libraries/linked");
    remove_stale_temps_below(dir.path());
    EXPECT_FALSE(fs::exists(dir / part));
    EXPECT_FALSE(fs::exists(dir / "libraries/org/x/1.0" / part));
    EXPECT_TRUE(fs::exists(outside / part));
    EXPECT_TRUE(fs::is_directory(dir / "libraries/org/x/1.0"));
}

// A copy's and an archive's counter starts at 1 and 0 in every run, so it
// names a running process (init, a kernel thread) nearly always: the number
// before it is the owner.
TEST(RemoveStaleReplaceTemps, ACopysTemporaryGoesWhateverItsCounter) {
    const std::string gone = pid_of_no_process();
    const std::string self = std::to_string(::getpid());
    TempDir dir;
    const fs::path below = dir / "instances/pack/resourcepacks";
    const fs::path removed[] = {
        dir / (".options.txt." + gone + ".1.part"), dir / (".Pack.zip." + gone + ".0.part"),
        below / (".Pack.zip." + gone + ".2.part"),
        below / (".Faithful." + gone + ".1.part") / "pack.mcmeta",  // a folder copy's
    };
    const fs::path kept[] = {
        dir / (".options.txt." + self + ".1.part"),     dir / (".Pack.zip." + gone + ".01.part"),
        below / (".Pack.zip." + self + ".2.part"),      below / (".Faithful." + self + ".1.part") / "pack.mcmeta",
        below / (".Faithful.zip." + gone + ".1.partx"),
    };
    for (const auto& path : removed) write_text(path, "x");
    for (const auto& path : kept) write_text(path, "x");
    fs::create_directories(dir / (".Faithful." + gone + ".1.part"));

    remove_stale_replace_temps(dir.path());
    remove_stale_temps_below(dir / "instances");
    for (const auto& path : removed) EXPECT_FALSE(fs::exists(path)) << path;
    for (const auto& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
    EXPECT_FALSE(fs::exists(below / (".Faithful." + gone + ".1.part")));
    // Only below a folder does a folder go: at the top only files are swept.
    EXPECT_TRUE(fs::is_directory(dir / (".Faithful." + gone + ".1.part")));
}

TEST(RemoveStaleTempsBeside, OnlyThatFilesTemporariesOfProcessesThatAreGone) {
    const std::string gone = pid_of_no_process();
    const std::string self = std::to_string(::getpid());
    TempDir dir;
    const fs::path target = dir / "Corvanel.AppImage";
    const std::string removed[] = {
        ".Corvanel.AppImage." + gone + ".part",
        ".Corvanel.AppImage." + gone + "-2.part",
        ".Corvanel.AppImage." + gone + ".0.part",
    };
    const std::string kept[] = {
        "Corvanel.AppImage",
        ".Corvanel.AppImage." + self + ".part",
        ".Corvanel.AppImage.old." + gone + ".part",  // another file's
        ".Other.AppImage." + gone + ".part",
        ".Corvanel.AppImage." + gone + ".partial",
    };
    for (const auto& name : removed) write_text(dir / name, "x");
    for (const auto& name : kept) write_text(dir / name, "x");
    remove_stale_temps_beside(target);
    for (const auto& name : removed) EXPECT_FALSE(fs::exists(dir / name)) << name;
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(dir / name)) << name;
}

std::vector<std::string> journal_records(const fs::path& journal) {
    std::vector<std::string> records;
    std::string text = read_text(journal);
    for (std::size_t at = 0, end; (end = text.find('\0', at)) != std::string::npos; at = end + 1)
        records.push_back(text.substr(at, end - at));
    EXPECT_TRUE(text.empty() || text.back() == '\0');
    return records;
}

TEST(TempJournal, ARecordLastsAsLongAsItsEntryAndTheJournalAsItsLastRecord) {
    TempDir data, out;
    const fs::path journal = temp_journal_path(data.path());
    EXPECT_EQ(journal, data / ("temporaries-" + std::to_string(::getpid()) + ".journal"));
    std::optional<TempJournalEntry> first(std::in_place, data.path(), out / "pack.mrpack");
    {
        TempJournalEntry same(data.path(), out / "pack.mrpack");
        TempJournalEntry other(data.path(), out / "world.zip");
        EXPECT_TRUE(same && other);
        EXPECT_EQ(journal_records(journal),
                  (std::vector<std::string>{out / "pack.mrpack", out / "pack.mrpack", out / "world.zip"}));
        TempJournalEntry moved = std::move(other);
        EXPECT_FALSE(other);
    }
    EXPECT_EQ(journal_records(journal), (std::vector<std::string>{out / "pack.mrpack"}));
    first.reset();
    EXPECT_FALSE(fs::exists(journal));

    // Without a data folder to hold the journal, nothing is recorded.
    EXPECT_FALSE(TempJournalEntry(data / "missing", out / "pack.mrpack"));
    EXPECT_FALSE(fs::exists(data / "missing"));
}

// The leftover of a kill: a process that recorded an archive's target, made
// its temporaries and ended without a word.
TEST(TempJournal, TheStartAfterAKillRemovesTheRecordedTemporariesAndNothingElse) {
    TempDir data, out, elsewhere;
    const fs::path target = out / "My Pack.mrpack";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TempJournalEntry entry(data.path(), target);
        const std::string pid = std::to_string(::getpid());
        for (const char* counter : {"0", "7"})
            write_text(out / (".My Pack.mrpack." + pid + "." + counter + ".part"), "x");
        ::_exit(entry ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string pid = std::to_string(child), self = std::to_string(::getpid());
    const fs::path dead_journal = data / ("temporaries-" + pid + ".journal");
    ASSERT_EQ(journal_records(dead_journal), (std::vector<std::string>{target}));

    const fs::path kept[] = {
        target,  // an earlier export's finished file
        out / (".My Pack.mrpack." + self + ".0.part"),
        out / (".My Pack.mrpack." + pid + ".part"),  // another writer's name
        out / (".My Pack.mrpack." + pid + ".x.part"),
        out / (".Other.mrpack." + pid + ".0.part"),
        elsewhere / (".My Pack.mrpack." + pid + ".0.part"),
        out / (".My Pack.mrpack." + pid + ".1.part") / "inside",  // a folder is never an archive
    };
    for (const auto& path : kept) write_text(path, "x");
    TempJournalEntry running(data.path(), out / "Running.zip");
    write_text(out / (".Running.zip." + self + ".0.part"), "x");

    remove_journaled_temps(data.path());
    for (const char* counter : {"0", "7"})
        EXPECT_FALSE(fs::exists(out / (".My Pack.mrpack." + pid + "." + counter + ".part"))) << counter;
    EXPECT_FALSE(fs::exists(dead_journal));
    for (const auto& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
    EXPECT_TRUE(fs::exists(out / (".Running.zip." + self + ".0.part")));
    EXPECT_EQ(journal_records(temp_journal_path(data.path())), (std::vector<std::string>{out / "Running.zip"}));
}

TEST(WriteFileAtomic, ConcurrentWritersOfOneTargetEachLeaveAWholeFile) {
    TempDir dir;
    auto target = dir / "doc.json";
    const std::string a(200'000, 'a'), b(100'000, 'b');
    std::vector<std::thread> writers;
    std::atomic<int> failures{0};
    for (int i = 0; i < 8; ++i) {
        writers.emplace_back([&, i] {
            for (int n = 0; n < 20; ++n)
                if (!write_file_atomic(target, i % 2 ? a : b)) ++failures;
        });
    }
    for (auto& t : writers) t.join();
    EXPECT_EQ(failures, 0);
    auto text = read_text(target);
    EXPECT_TRUE(text == a || text == b);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(CopyDirRecursive, CopiesFilesAndFoldersWithModesSkippingLinksAndPipes) {
    TempDir dir;
    auto src = dir / "src";
    write_text(src / "a.txt", "A");
    write_text(src / "sub" / "b.sh", "B");
    ::chmod((src / "sub" / "b.sh").c_str(), 0750);
    fs::create_symlink(src / "a.txt", src / "link");
    ASSERT_EQ(::mkfifo((src / "pipe").c_str(), 0600), 0);
    write_text(dir / "dst" / "a.txt", "old");
    write_text(dir / "dst" / "kept.txt", "K");

    ASSERT_TRUE(copy_dir_recursive(src, dir / "dst"));
    EXPECT_EQ(read_text(dir / "dst" / "a.txt"), "A");
    EXPECT_EQ(read_text(dir / "dst" / "kept.txt"), "K");
    EXPECT_EQ(read_text(dir / "dst" / "sub" / "b.sh"), "B");
    EXPECT_EQ(fs::status(dir / "dst" / "sub" / "b.sh").permissions() & fs::perms::all, fs::perms(0750));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "dst" / "link")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "dst" / "pipe")));
}

TEST(CopyDirRecursive, AnUnreadableFileFailsWithCopyContext) {
    TempDir dir;
    write_text(dir / "src" / "secret", "S");
    ::chmod((dir / "src" / "secret").c_str(), 0);
    open_to_everyone(dir.path(), true);
    open_to_everyone(dir / "src");
    std::string outermost = run_unprivileged([&] {
        auto copied = copy_dir_recursive(dir / "src", dir / "dst");
        return copied ? std::string("<copied>") : copied.error().outermost();
    });
    EXPECT_EQ(outermost, "copy " + (dir / "src" / "secret").string());
}

TEST(ReadFile, NamesThePath) {
    TempDir dir;
    auto missing = read_file(dir / "none");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "read " + (dir / "none").string() + ": No such file or directory");
    EXPECT_EQ(read_file(dir.path()).error().root_cause(), "Is a directory");
}

}  // namespace
}  // namespace corvanel
