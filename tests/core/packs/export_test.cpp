#include "core/packs/export.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/archive/zip_writer.hpp"
#include "core/packs/inspect_file.hpp"
#include "core/packs/pack_kind.hpp"
#include "core/support/digest.hpp"
#include "core/support/files.hpp"
#include "tests/core/content/modrinth_fake.hpp"
#include "tests/support/hang_guard.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

// One central directory record, read from the raw bytes: libzip's own stat
// converts the time through the local time zone.
struct RawEntry {
    std::string name;
    std::uint16_t made_by = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t time = 0;
    std::uint16_t date = 0;
    std::uint32_t external = 0;
    bool zip64_extra = false;
};

std::uint16_t u16(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}
std::uint32_t u32(const std::string& b, std::size_t at) { return u16(b, at) | std::uint32_t(u16(b, at + 2)) << 16; }

std::vector<RawEntry> central_directory(const std::string& bytes) {
    EXPECT_EQ(bytes.find("PK\x06\x06"), std::string::npos) << "Zip64 end record";
    EXPECT_EQ(bytes.find("PK\x06\x07"), std::string::npos) << "Zip64 locator";
    std::size_t end = bytes.rfind("PK\x05\x06");
    if (end == std::string::npos) return {};
    std::uint16_t count = u16(bytes, end + 10);
    std::size_t at = u32(bytes, end + 16);
    std::vector<RawEntry> entries;
    for (std::uint16_t i = 0; i < count; ++i) {
        EXPECT_EQ(u32(bytes, at), 0x02014b50u);
        RawEntry entry;
        entry.made_by = u16(bytes, at + 4);
        entry.flags = u16(bytes, at + 8);
        entry.method = u16(bytes, at + 10);
        entry.time = u16(bytes, at + 12);
        entry.date = u16(bytes, at + 14);
        std::size_t name_length = u16(bytes, at + 28), extra_length = u16(bytes, at + 30),
                    comment_length = u16(bytes, at + 32);
        entry.external = u32(bytes, at + 38);
        entry.name = bytes.substr(at + 46, name_length);
        for (std::size_t x = at + 46 + name_length; x + 4 <= at + 46 + name_length + extra_length;
             x += 4 + u16(bytes, x + 2)) {
            if (u16(bytes, x) == 0x0001) entry.zip64_extra = true;
        }
        entries.push_back(entry);
        at += 46 + name_length + extra_length + comment_length;
    }
    return entries;
}

std::vector<std::string> names_of(const std::vector<RawEntry>& entries) {
    std::vector<std::string> names;
    for (const auto& entry : entries) names.push_back(entry.name);
    return names;
}

std::string entry_text(const fs::path& archive, const std::string& name) {
    auto opened = open_zip_file(archive, "not an archive");
    if (!opened) return "<no archive>";
    return read_zip_entry(*opened, name).value_or("<missing>");
}

ExportOptions all_switches(std::string format) {
    ExportOptions options;
    options.format = std::move(format);
    options.mods = options.resourcepacks = options.shaderpacks = options.config = true;
    options.options = options.servers = options.screenshots = true;
    options.worlds = {"World", "..", ".", "", "a/b", "c:d", "Missing"};
    options.version = "  2.0 ";
    options.summary = " My pack ";
    return options;
}

InstanceMeta fixture_meta() {
    InstanceMeta meta;
    meta.id = "pack";
    meta.name = "My: Pack! 1.0/x";
    meta.minecraft = "1.21.4";
    meta.fabric_loader = "0.16.9";
    meta.memory_mb = 6144;
    meta.graphics_preset = "fast";
    return meta;
}

// An instance with every kind of file an export meets.
struct Fixture {
    TempDir temp;
    fs::path dir = temp / "instance";
    TempDir data;  // the data folder, apart: its journal is no file beside an export
    testing::ModrinthFake modrinth{testing::TestServer::Tls::on};

    Fixture() {
        write_text(dir / "mods/sodium.jar", "sodium bytes");
        write_text(dir / "mods/own.jar", "own bytes");
        write_text(dir / "mods/off.jar.disabled", "x");
        write_text(dir / "mods/corvanel-client-1.jar", "x");
        write_text(dir / "mods/corvanel-bench.jar", "x");
        write_text(dir / "resourcepacks/faithful.zip", "pack bytes");
        write_text(dir / "config/mod.toml", "a = 1");
        write_text(dir / "config/blank.cfg", "");
        write_text(dir / "config/sub/online.json", "{}");
        write_text(dir / "config/MyAccount.txt", "name");
        write_text(dir / "config/..\\..\\x", "escape");
        fs::create_directories(dir / "config/empty");
        fs::create_symlink(dir / "config/mod.toml", dir / "config/link.toml");
        fs::create_directory_symlink(dir / "mods", dir / "config/linked-folder");
        write_text(dir / "options.txt", "fov:1");
        write_text(dir / "servers.dat", "servers");
        write_text(dir / "saves/World/level.dat", "level");
        write_text(dir / "saves/World/account.dat", "kept: worlds are not filtered");
        write_text(dir / "saves/Other/level.dat", "not chosen");
        write_text(dir / "screenshots/shot.png", "png");
    }

    Result<ExportResult> run(const ExportOptions& options, const fs::path& output) {
        return block_on(export_instance(dir, fixture_meta(), options, output, modrinth.client(), data.path()));
    }
};

// The rank of an entry's part of the archive: content, config, options,
// servers, worlds, screenshots, documents.
int section(const std::string& name) {
    std::string rest = name;
    for (std::string prefix : {"overrides/", "My Pack 10x/.minecraft/"}) {
        if (rest.rfind(prefix, 0) == 0) rest = rest.substr(prefix.size());
    }
    const std::vector<std::string> order{"mods/",       "resourcepacks/", "config/",     "options.txt",
                                         "servers.dat", "saves/",         "screenshots/"};
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (rest.rfind(order[i], 0) == 0) return static_cast<int>(i);
    }
    return static_cast<int>(order.size());
}

TEST(Export, EveryFormatWritesTheSameFixedEntries) {
    struct Case {
        std::string format;
        std::string prefix;
        std::vector<std::string> documents;
    };
    const std::vector<Case> cases{
        {"corvanel", "", {"corvanel-pack.json"}},
        {"curseforge", "overrides/", {"manifest.json"}},
        {"multimc", "My Pack 10x/.minecraft/", {"My Pack 10x/mmc-pack.json", "My Pack 10x/instance.cfg"}},
        {"zip", "", {}},
        {"Zip", "", {}},
    };
    const std::vector<std::string> files{"mods/sodium.jar",     "mods/own.jar",          "resourcepacks/faithful.zip",
                                         "config/mod.toml",     "config/blank.cfg",      "options.txt",
                                         "servers.dat",         "saves/World/level.dat", "saves/World/account.dat",
                                         "screenshots/shot.png"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        Fixture fixture;
        fs::path output = fixture.temp / "out.zip";
        auto result = fixture.run(all_switches(c.format), output);
        ASSERT_TRUE(result) << result.error().text();
        std::string bytes = read_text(output);
        auto entries = central_directory(bytes);

        std::vector<std::string> expected;
        for (const auto& file : files) expected.push_back(c.prefix + file);
        std::vector<std::string> names = names_of(entries);
        std::vector<std::string> stored(names.begin(), names.end() - static_cast<long>(c.documents.size()));
        std::vector<std::string> documents(names.end() - static_cast<long>(c.documents.size()), names.end());
        EXPECT_EQ(documents, c.documents);
        std::sort(stored.begin(), stored.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(stored, expected);
        EXPECT_TRUE(std::is_sorted(names.begin(), names.end(),
                                   [](const auto& a, const auto& b) { return section(a) < section(b); }));

        for (const auto& entry : entries) {
            SCOPED_TRACE(entry.name);
            EXPECT_EQ(entry.method, 8);  // deflate
            EXPECT_EQ(entry.date, 0x0021);
            EXPECT_EQ(entry.time, 0);
            EXPECT_EQ(entry.made_by >> 8, 3);  // Unix
            EXPECT_EQ(entry.external >> 16, 0100644u);
            EXPECT_EQ(entry.flags & 1, 0);  // not encrypted
            EXPECT_FALSE(entry.zip64_extra);
        }
        EXPECT_EQ(result->bundled, files.size());
        EXPECT_EQ(result->linked, 0u);
        EXPECT_TRUE(result->bundled_mods.empty());
        EXPECT_EQ(result->path, output.string());
        EXPECT_EQ(result->bytes, bytes.size());
        EXPECT_EQ(entry_text(output, c.prefix + "saves/World/account.dat"), "kept: worlds are not filtered");
        EXPECT_EQ(fixture.modrinth.request_count(), 0u);
    }
}

TEST(Export, DocumentsAreWrittenExactly) {
    Fixture fixture;
    ExportOptions options = all_switches("multimc");
    ASSERT_TRUE(fixture.run(options, fixture.temp / "mmc.zip"));
    EXPECT_EQ(entry_text(fixture.temp / "mmc.zip", "My Pack 10x/instance.cfg"),
              "InstanceType=OneSix\nname=My: Pack! 1.0/x\nMaxMemAlloc=6144\n");
    EXPECT_EQ(entry_text(fixture.temp / "mmc.zip", "My Pack 10x/mmc-pack.json"), R"({
  "components": [
    {
      "important": true,
      "uid": "net.minecraft",
      "version": "1.21.4"
    },
    {
      "uid": "net.fabricmc.intermediary",
      "version": "1.21.4"
    },
    {
      "uid": "net.fabricmc.fabric-loader",
      "version": "0.16.9"
    }
  ],
  "formatVersion": 1
})");

    options.format = "curseforge";
    ASSERT_TRUE(fixture.run(options, fixture.temp / "cf.zip"));
    EXPECT_EQ(entry_text(fixture.temp / "cf.zip", "manifest.json"), R"({
  "author": "",
  "files": [],
  "manifestType": "minecraftModpack",
  "manifestVersion": 1,
  "minecraft": {
    "modLoaders": [
      {
        "id": "fabric-0.16.9",
        "primary": true
      }
    ],
    "version": "1.21.4"
  },
  "name": "My: Pack! 1.0/x",
  "overrides": "overrides",
  "version": "2.0"
})");

    options.format = "corvanel";
    ASSERT_TRUE(fixture.run(options, fixture.temp / "own.corvanelpack"));
    EXPECT_EQ(entry_text(fixture.temp / "own.corvanelpack", "corvanel-pack.json"), R"({
  "corvanel_client": true,
  "fabric_loader": "0.16.9",
  "format": 1,
  "graphics_preset": "fast",
  "memory_mb": 6144,
  "minecraft": "1.21.4",
  "name": "My: Pack! 1.0/x",
  "version": "2.0",
  "window_mode": "windowed"
})");
}

TEST(Export, ExportsAreRecognisedAsTheirKind) {
    Fixture fixture;
    for (auto [format, kind] : std::vector<std::pair<std::string, PackFormat>>{{"corvanel", PackFormat::corvanel},
                                                                               {"mrpack", PackFormat::modrinth},
                                                                               {"curseforge", PackFormat::curseforge},
                                                                               {"multimc", PackFormat::prism},
                                                                               {"zip", PackFormat::game_folder}}) {
        SCOPED_TRACE(format);
        fs::path output = fixture.temp / ("out-" + format);
        ASSERT_TRUE(fixture.run(all_switches(format), output));
        auto source = inspect_file(output, InspectFileOptions{});
        ASSERT_TRUE(source) << source.error().text();
        EXPECT_EQ(source->launcher, pack_format_label(kind));
    }
}

std::string version_reply(const std::string& id, const std::string& files) {
    return R"({"id":")" + id + R"(","project_id":"p-)" + id +
           R"(","version_number":"1.0","version_type":"release","files":[)" + files + "]}";
}
std::string file_json(const std::string& url, const std::string& sha1, const std::string& sha512, bool primary,
                      std::uint64_t size) {
    std::string hashes = R"("sha1":")" + sha1 + "\"";
    if (!sha512.empty()) hashes += R"(,"sha512":")" + sha512 + "\"";
    return R"({"url":")" + url + R"(","filename":"f","primary":)" + (primary ? "true" : "false") + R"(,"size":)" +
           std::to_string(size) + R"(,"hashes":{)" + hashes + "}}";
}

TEST(Export, ModrinthPackLinksKnownFilesAndStoresTheRest) {
    Fixture fixture;
    std::string sodium = digest_hex(HashKind::sha1, "sodium bytes");
    std::string faithful = digest_hex(HashKind::sha1, "pack bytes");
    // Sodium's match is not the primary file and lists no SHA-512.
    std::string reply = "{\"" + sodium + "\":" +
                        version_reply("s", file_json("https://cdn/other.jar", std::string(40, 'a'), "ff", true, 1) +
                                               "," + file_json("https://cdn/sodium.jar", sodium, "", false, 12)) +
                        ",\"" + faithful +
                        "\":" + version_reply("f", file_json("https://cdn/faithful.zip", faithful, "abc", true, 10)) +
                        "}";
    fixture.modrinth.reply("POST", "/version_files", reply);
    fs::path output = fixture.temp / "pack.mrpack";
    auto result = fixture.run(all_switches("mrpack"), output);
    ASSERT_TRUE(result) << result.error().text();

    EXPECT_EQ(fixture.modrinth.targets().size(), 2u);  // mods and resource packs; shader packs are empty
    EXPECT_EQ(result->linked, 2u);
    EXPECT_EQ(result->bundled_mods, std::vector<std::string>{"own.jar"});
    auto names = names_of(central_directory(read_text(output)));
    EXPECT_EQ(std::count(names.begin(), names.end(), "overrides/mods/own.jar"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "overrides/mods/sodium.jar"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "overrides/resourcepacks/faithful.zip"), 0);
    EXPECT_EQ(names.back(), "modrinth.index.json");

    std::string sodium512 = digest_hex(HashKind::sha512, "sodium bytes");
    EXPECT_EQ(entry_text(output, "modrinth.index.json"), R"({
  "dependencies": {
    "fabric-loader": "0.16.9",
    "minecraft": "1.21.4"
  },
  "files": [
    {
      "downloads": [
        "https://cdn/sodium.jar"
      ],
      "env": {
        "client": "required",
        "server": "optional"
      },
      "fileSize": 12,
      "hashes": {
        "sha1": ")" + sodium + R"(",
        "sha512": ")" + sodium512 + R"("
      },
      "path": "mods/sodium.jar"
    },
    {
      "downloads": [
        "https://cdn/faithful.zip"
      ],
      "env": {
        "client": "required",
        "server": "unsupported"
      },
      "fileSize": 10,
      "hashes": {
        "sha1": ")" + faithful + R"(",
        "sha512": "abc"
      },
      "path": "resourcepacks/faithful.zip"
    }
  ],
  "formatVersion": 1,
  "game": "minecraft",
  "name": "My: Pack! 1.0/x",
  "summary": " My pack ",
  "versionId": "2.0"
})");
}

TEST(Export, ModrinthDownStoresEverything) {
    Fixture fixture;
    fixture.modrinth.reply("POST", "/version_files", "{}", 503);
    auto result = fixture.run(all_switches("mrpack"), fixture.temp / "pack.mrpack");
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ(result->linked, 0u);
    std::vector<std::string> mods = result->bundled_mods;
    std::sort(mods.begin(), mods.end());
    EXPECT_EQ(mods, (std::vector<std::string>{"own.jar", "sodium.jar"}));
    EXPECT_NE(entry_text(fixture.temp / "pack.mrpack", "modrinth.index.json").find("\"files\": []"), std::string::npos);
}

TEST(Export, FailuresLeaveTheOldArchiveAndNoTemporaryFile) {
    Fixture fixture;
    auto missing = fixture.run(all_switches("zip"), fixture.temp / "no-folder/out.zip");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(),
              "create " + (fixture.temp / "no-folder/out.zip").string() + ": No such file or directory");

    // Files are read when the archive is finished: one made a folder by then.
    fs::path target = fixture.temp / "out.zip";
    write_text(target, "old archive");
    auto writer = ZipWriter::create(target);
    ASSERT_TRUE(writer) << writer.error().text();
    ExportResult result;
    fs::path source = fixture.dir / "options.txt";
    ASSERT_TRUE(zip_add_file(*writer, fixture.dir / "servers.dat", "servers.dat", result));
    ASSERT_TRUE(zip_add_file(*writer, source, "options.txt", result));
    EXPECT_EQ(result.bundled, 2u);
    fs::remove(source);
    fs::create_directory(source);
    auto finished = writer->finish();
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error().text(), "read " + source.string() + ": Is a directory");
    EXPECT_EQ(read_text(target), "old archive");
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(fixture.temp.path())) left.insert(entry.path().filename());
    EXPECT_EQ(left, (std::set<std::string>{"instance", "out.zip"}));

    // A missing file fails when it is added, and is not counted.
    auto again = ZipWriter::create(target);
    ASSERT_TRUE(again);
    auto gone = zip_add_file(*again, fixture.dir / "gone.txt", "gone.txt", result);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().text(), "read " + (fixture.dir / "gone.txt").string() + ": No such file or directory");
    EXPECT_EQ(result.bundled, 2u);
}

TEST(Export, NothingChosenStillWritesAnArchive) {
    Fixture fixture;
    ExportOptions options;
    options.format = "zip";
    auto result = fixture.run(options, fixture.temp / "empty.zip");
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ(result->bytes, 22u);
    EXPECT_TRUE(open_zip_file(fixture.temp / "empty.zip", "not an archive"));
}

TEST(ExportRules, EntryNamesNeverLeaveTheirFolder) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"config/a\\b.txt", "config/a/b.txt"}, {"config/..\\..\\x", std::nullopt}, {"config/./x", std::nullopt},
        {"config//x", std::nullopt},           {"config/x\\", std::nullopt},       {"saves/.../x", "saves/.../x"},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(export_entry_name(name), expected);
    }
}

TEST(ExportRules, ContentListDropsSwitchedOffAndOwnFiles) {
    auto names = [](std::vector<std::string> names, std::string_view folder) {
        std::vector<FolderFile> files;
        for (auto& name : names) files.push_back({fs::path(name), name});
        std::vector<std::string> kept;
        for (auto& file : export_content_list(files, folder)) kept.push_back(file.name);
        return kept;
    };
    std::vector<std::string> all{
        "sodium.jar",         "sodium.jar.disabled", "Corvanel-Client-1.jar", "corvanel-client-1.jar",
        "corvanel-bench.jar", "a.DISABLED"};
    EXPECT_EQ(names(all, "mods"), (std::vector<std::string>{"sodium.jar", "Corvanel-Client-1.jar", "a.DISABLED"}));
    EXPECT_EQ(names(all, "resourcepacks"),
              (std::vector<std::string>{"sodium.jar", "Corvanel-Client-1.jar", "corvanel-client-1.jar",
                                        "corvanel-bench.jar", "a.DISABLED"}));
}

TEST(ExportRules, PackFolderNameVersionAndWorlds) {
    for (auto [name, folder] : std::vector<std::pair<std::string, std::string>>{
             {"My: Pack! 1.0/x", "My Pack 10x"},
             {"  Été_2-Ω ", "Été_2-Ω"},
             {"Ⅻ ½ ٣", "Ⅻ ½ ٣"},  // letter, other and decimal numbers in other scripts
             {":./!", "instance"},
             {"", "instance"}}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(pack_folder_name(name), folder);
    }
    for (auto [version, written] : std::vector<std::pair<std::string, std::string>>{
             {" 2.0 ", "2.0"}, {"\u00a0\u20031.2\u3000", "1.2"}, {"", "1.0.0"}, {" \t\n", "1.0.0"}}) {
        SCOPED_TRACE(version);
        EXPECT_EQ(pack_version(version), written);
    }
    for (std::string world : {"World", "My World", "...", "é"}) EXPECT_TRUE(is_exportable_world(world)) << world;
    for (std::string world : {"", ".", "..", "a/b", "a\\b", "c:d"}) EXPECT_FALSE(is_exportable_world(world)) << world;
}

std::vector<std::string> journal_records(const fs::path& journal) {
    std::vector<std::string> records;
    std::string text = read_text(journal);
    for (std::size_t at = 0, end; (end = text.find('\0', at)) != std::string::npos; at = end + 1)
        records.push_back(text.substr(at, end - at));
    return records;
}

// The archive grows beside the file the player chose; while it does, the
// data folder's journal names that file, so a start after a kill finds it.
TEST(Export, TheJournalNamesTheArchiveWhileItsTemporaryExists) {
    Fixture fixture;
    std::promise<void> arrived, release;
    std::shared_future<void> released = release.get_future().share();
    fixture.modrinth.server.post("/v2/version_files", [&](const httplib::Request&, httplib::Response& out) {
        arrived.set_value();
        released.wait();
        out.set_content("{}", "application/json");
    });
    fs::path output = fixture.temp / "exports" / "pack.mrpack";
    fs::create_directories(output.parent_path());
    fs::path journal = temp_journal_path(fixture.data.path());
    ExportOptions options = all_switches("mrpack");
    options.resourcepacks = false;  // one lookup: the mods'

    Result<ExportResult> result = fail("not run");
    std::thread exporting([&] { result = fixture.run(options, output); });
    bool held = arrived.get_future().wait_for(testing::hang_guard) == std::future_status::ready;
    EXPECT_TRUE(held);
    if (held) {
        EXPECT_EQ(journal_records(journal), std::vector<std::string>{output.string()});
        std::vector<std::string> beside;
        for (const auto& entry : fs::directory_iterator(output.parent_path()))
            beside.push_back(entry.path().filename().string());
        const std::string temp_prefix = ".pack.mrpack." + std::to_string(::getpid()) + ".";
        EXPECT_EQ(beside.size(), 1u);
        for (const auto& name : beside) EXPECT_TRUE(name.starts_with(temp_prefix) && name.ends_with(".part")) << name;
    }
    release.set_value();
    exporting.join();
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_FALSE(fs::exists(journal));

    // A failed export drops its record with its temporary.
    auto failed = fixture.run(all_switches("zip"), fixture.temp / "missing" / "pack.zip");
    EXPECT_FALSE(failed);
    EXPECT_FALSE(fs::exists(journal));
}

// A kill while the archive is closed (libzip writing it through a file of its
// own beside the temporary): the next start leaves nothing beside the
// player's file. The archive's one entry is a pipe nobody writes to, so the
// close holds there until the kill.
TEST(Export, AKillWhileTheArchiveClosesLeavesNothingAfterTheNextStart) {
    TempDir data, out;
    const fs::path output = out / "My Pack.mrpack";
    const fs::path pipe = data / "held";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TempJournalEntry journal(data.path(), output);
        auto writer = ZipWriter::create(output);
        if (!journal || !writer || !writer->add_file("options.txt", pipe, 5)) ::_exit(1);
        (void)writer->finish();
        ::_exit(2);
    }
    auto names_beside = [&] {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(out.path(), ec)) names.push_back(entry.path().filename());
        return names;
    };
    // libzip's own file: the temporary's name and six more letters.
    bool closing = testing::wait_until([&] {
        auto names = names_beside();
        return std::any_of(names.begin(), names.end(),
                           [](const std::string& name) { return !name.ends_with(".part"); });
    });
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(closing) << "the close never began";
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(names_beside().size(), 2u);

    remove_journaled_temps(data.path());
    EXPECT_EQ(names_beside(), std::vector<std::string>{});
}

}  // namespace
}  // namespace corvanel
