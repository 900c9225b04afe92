/*
 * Tests how settings are normalised, stored in memory and saved to settings.json. A change goes
 * through normalising and saving before it replaces the record in memory, so a refusal or a failed
 * save leaves the old record in force. The tests set up state directly on the App, call commands
 * through the harness, then compare the memory copy with the file. Two further themes are the
 * instant lock, which set_settings waits for when it turns instant play off, and writers on
 * several threads that must not overwrite one another.
 */
#include "app/commands/settings.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "app/discord.hpp"
#include "app/dispatch.hpp"
#include "core/support/files.hpp"
#include "tests/support/command_harness.hpp"
#include "tests/support/hang_guard.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using testing::CommandHarness;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// The folder is declared first and so destroyed last, after the harness that saves into it.
struct Fixture {
    TempDir dir;
    CommandHarness h;
    Fixture() { h.app.data_dir = dir.path(); }
    App& app() { return h.app; }
};

// Text that does not parse marks the test as failed but still yields default settings, so the
// caller can go on.
Settings from_json(const char* text) {
    auto parsed = read_json_node<Settings>(json_node_from(Json::parse(text)));
    EXPECT_TRUE(parsed) << (parsed ? "" : parsed.error().text());
    return parsed.value_or(Settings{});
}

// A file that does not parse reads as the defaults, so a comparison with any other record fails
// instead of crashing.
Settings saved_file(const fs::path& dir) {
    return parse_settings(read_text(dir / "settings.json")).value_or(Settings{});
}

TEST(NormaliseSettings, ClampsMemory) {
    // Values are clamped to 1024 through 32768 with no rounding in between: 1025 stays 1025, while
    // 512 rises to 1024 and 40000 drops to 32768.
    std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {0, 1024}, {512, 1024}, {1024, 1024}, {1025, 1025}, {32767, 32767}, {32768, 32768}, {40000, 32768},
    };
    for (auto [given, stored] : cases) {
        SCOPED_TRACE(given);
        Settings s;
        s.default_memory_mb = given;
        EXPECT_EQ(normalise_settings(s)->default_memory_mb, stored);
    }
}

TEST(NormaliseSettings, KnownThemesAndChannelsOnly) {
    // Names match by exact case, so "Dark" falls back to "system" just as an empty name does.
    std::pair<const char*, const char*> themes[] = {
        {"system", "system"}, {"dark", "dark"},   {"oled", "oled"},
        {"light", "light"},   {"Dark", "system"}, {"", "system"},
    };
    for (auto [given, stored] : themes) {
        Settings s;
        s.theme = given;
        EXPECT_EQ(normalise_settings(s)->theme, stored) << given;
    }
    std::pair<const char*, const char*> channels[] = {{"beta", "beta"}, {"Beta", "stable"}, {"nightly", "stable"}};
    for (auto [given, stored] : channels) {
        Settings s;
        s.update_channel = given;
        EXPECT_EQ(normalise_settings(s)->update_channel, stored) << given;
    }
}

TEST(NormaliseSettings, UpdateServerIsTrimmedAndMustBeHttps) {
    // Surrounding white space goes first, the no-break space included, then the trailing slashes.
    // Input made of nothing else becomes empty, and that is accepted.
    std::pair<const char*, const char*> stored[] = {
        {"", ""},
        {"   ", ""},
        {"///", ""},
        {"  https://u.example/releases//  ", "https://u.example/releases"},
        {"\u00a0https://u.example\t", "https://u.example"},
    };
    for (auto [given, expected] : stored) {
        Settings s;
        s.update_repo = given;
        auto out = normalise_settings(s);
        ASSERT_TRUE(out) << given;
        EXPECT_EQ(out->update_repo, expected);
    }
    // Refused are another scheme, a scheme in capitals, a missing scheme, and a scheme with no
    // host behind it. Unlike an unknown theme, a bad address is an error and is not replaced by a
    // default.
    for (const char* refused : {"http://u.example", "HTTPS://u.example", "https://", "https:///", "u.example"}) {
        Settings s;
        s.update_repo = refused;
        auto out = normalise_settings(s);
        ASSERT_FALSE(out) << refused;
        EXPECT_EQ(out.error().text(), "The update server must be an https:// address.");
    }
}

TEST(NormaliseSettings, TermsKeepTheirFirst64CharactersAndTheDecisionIsMarkedMade) {
    Settings s;
    s.accepted_terms = std::string(100, 'a');
    EXPECT_EQ(normalise_settings(s)->accepted_terms, std::string(64, 'a'));
    // The limit counts characters, not bytes. The leading space takes one place, so 63 Cyrillic
    // letters of two bytes fit, 127 bytes in all; a cut at 64 bytes would split a letter.
    std::string cyrillic;
    for (int i = 0; i < 100; ++i) cyrillic += "\u0436";  // two bytes each
    s.accepted_terms = " " + cyrillic;
    auto out = normalise_settings(s);
    EXPECT_EQ(out->accepted_terms, " " + cyrillic.substr(0, 63 * 2));  // nothing trimmed
    EXPECT_TRUE(out->instant_play_checked);
}

TEST(SetSettings, StoresAndSavesTheNormalisedRecordButKeepsTheStoredLists) {
    Fixture f;
    // These lists are placed straight into the record. The request below sends different ones,
    // which must be ignored.
    f.app().settings.music_folders = {"/music"};
    f.app().settings.spotify_links = {{"track", "1", "Song", std::nullopt}};
    auto reply = f.h.call("set_settings", Json::parse(R"({"settings":{"default_memory_mb":512,"theme":"Dark",
        "discord_status":false,"music_folders":["/elsewhere"],"spotify_links":[],
        "update_repo":" https://u.example/ "}})"));
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_TRUE(reply->is_null());

    auto shown = f.h.call("get_settings");
    ASSERT_TRUE(shown) << shown.error();
    // A new field in the settings changes this count.
    EXPECT_EQ(shown->size(), 13u);
    EXPECT_EQ((*shown)["default_memory_mb"], 1024);
    EXPECT_EQ((*shown)["theme"], "system");
    EXPECT_EQ((*shown)["update_repo"], "https://u.example");
    EXPECT_EQ((*shown)["instant_play_checked"], true);
    EXPECT_EQ((*shown)["music_folders"], Json::array({"/music"}));
    EXPECT_EQ((*shown)["spotify_links"][0]["title"], "Song");
    // Comparing text checks the order of the keys as well, which the lookups above do not.
    EXPECT_EQ(shown->dump(), *write_json_compact(current_settings(f.app())));
    EXPECT_EQ(saved_file(f.dir.path()), current_settings(f.app()));
    // The request turned the Discord status off, and the running presence has to follow the stored
    // value.
    EXPECT_FALSE(f.app().presence.enabled.load());
}

TEST(SetSettings, TakesTheArrayForm) {
    Fixture f;
    // The array fills the fields by position: memory, theme, update check. Fields past its end
    // take their defaults, as minimize_on_play shows.
    ASSERT_TRUE(f.h.call("set_settings", Json::parse(R"({"settings":[2048,"oled",false]})")));
    Settings s = current_settings(f.app());
    EXPECT_EQ(s.default_memory_mb, 2048u);
    EXPECT_EQ(s.theme, "oled");
    EXPECT_FALSE(s.check_updates);
    EXPECT_TRUE(s.minimize_on_play);
}

TEST(SetSettings, AnEmptyObjectReturnsEveryKeyButTheListsToItsDefault) {
    Fixture f;
    f.app().settings = from_json(R"({"theme":"dark","check_updates":false,"accepted_terms":"v1","instant_play":true,
        "music_folders":["/m"]})");
    // A key missing from the request means its default, not "leave as it is": the dark theme and
    // the accepted terms are both lost. A caller has to send the full record to keep its values.
    ASSERT_TRUE(f.h.call("set_settings", Json::parse(R"({"settings":{}})")));
    Settings expected = default_settings();
    // Normalising sets this flag on every stored record, so it differs from the plain defaults.
    expected.instant_play_checked = true;
    expected.music_folders = {"/m"};
    EXPECT_EQ(current_settings(f.app()), expected);
    EXPECT_EQ(saved_file(f.dir.path()), expected);
}

TEST(SetSettings, ArgumentsThatDoNotFitChangeNothing) {
    Fixture f;
    // In turn: no settings at all, text in place of an object, null for a string, a link without a
    // title, and a negative number for an unsigned field. Each fails while the arguments are read,
    // so nothing is saved.
    for (const char* args :
         {R"({})", R"({"settings":"dark"})", R"({"settings":{"theme":null}})",
          R"({"settings":{"spotify_links":[{"kind":"t","id":"1"}]}})", R"({"settings":{"default_memory_mb":-5}})"}) {
        SCOPED_TRACE(args);
        auto reply = f.h.call("set_settings", Json::parse(args));
        ASSERT_FALSE(reply);
        EXPECT_TRUE(reply.error().starts_with("invalid args `settings` for command `set_settings`")) << reply.error();
    }
    EXPECT_FALSE(fs::exists(f.dir / "settings.json"));
}

TEST(SetSettings, ARefusedServerOrAFailedSaveChangesNothing) {
    Fixture f;
    f.app().settings.theme = "dark";
    // Both switches start on, so the last check would notice if the failed request had turned the
    // Discord status off.
    set_presence_switches(f.app(), true, true);

    EXPECT_EQ(f.h.call("set_settings", Json::parse(R"({"settings":{"update_repo":"http://u.example"}})")),
              tl::unexpected(std::string("The update server must be an https:// address.")));

    // The save fails: a folder stands where the temporary file would be written.
    fs::create_directories(replace_temp_path(f.dir / "settings.json") / "x");
    auto failed = f.h.call("set_settings", Json::parse(R"({"settings":{"discord_status":false}})"));
    ASSERT_FALSE(failed);
    // The temporary path in the message shows that it was the save that failed, not an earlier
    // step.
    EXPECT_NE(failed.error().find(replace_temp_path(f.dir / "settings.json").string()), std::string::npos);

    EXPECT_EQ(current_settings(f.app()).theme, "dark");
    EXPECT_FALSE(fs::exists(f.dir / "settings.json"));
    EXPECT_TRUE(f.app().presence.enabled.load());  // the presence was not touched
}

TEST(SetSettings, TurningInstantPlayOffStopsThePreStartedGameBeforeReplying) {
    Fixture f;
    f.app().games.put_warm(WarmGame{"inst", "{}", nullptr, nullptr, 1});
    ASSERT_TRUE(f.h.call("set_settings", Json::parse(R"({"settings":{"instant_play":true}})")));
    EXPECT_TRUE(f.app().games.has_warm());  // a warm game is left running
    // The check follows directly on the reply, so the game must be stopped before the command
    // answers; stopping it in the background would make this fail at random.
    ASSERT_TRUE(f.h.call("set_settings", Json::parse(R"({"settings":{"instant_play":false}})")));
    EXPECT_FALSE(f.app().games.has_warm());
    EXPECT_FALSE(f.app().instant_lock.is_locked());
}

TEST(SetSettings, WaitsForTheInstantLockWithoutHoldingAWorker) {
    Fixture f;
    // The promise carries the guard out of the callback, so this thread owns the lock until it
    // releases it further down.
    std::promise<AsyncMutex::Guard> taken;
    f.app().instant_lock.lock_async(f.h.runtime, [&](AsyncMutex::Guard guard) { taken.set_value(std::move(guard)); });
    auto warm_start = taken.get_future().get();  // a warm start holds the lock

    // Guards the counter, which the callbacks raise from other threads.
    std::mutex lock;
    std::condition_variable arrived;
    int replied = 0;
    for (int i = 0; i < 8; ++i)  // twice as many as there are workers
        ASSERT_TRUE(dispatch(f.h.ctx(), "set_settings", Json::parse(R"({"settings":{"instant_play":false}})"),
                             [&](Result<Json> reply) {
                                 EXPECT_TRUE(reply) << reply.error().text();
                                 std::lock_guard guard(lock);
                                 ++replied;
                                 arrived.notify_all();
                             }));
    // If the eight waiting calls each blocked a worker, none would be free and this call would
    // hang. Its answer proves that they wait without a thread.
    auto settings = f.h.call("get_settings", Json::object());
    ASSERT_TRUE(settings) << settings.error();
    {
        // The inner scope lets go of the mutex again, so the callbacks can count once the instant
        // lock is free.
        std::lock_guard guard(lock);
        EXPECT_EQ(replied, 0) << "each waits for its turn";
    }
    warm_start.release();
    std::unique_lock guard(lock);
    // The predicate is tested before sleeping, so replies that came in before this line are not
    // missed. The time limit turns a lost wake-up into a failure instead of a hang.
    EXPECT_TRUE(arrived.wait_for(guard, testing::hang_guard, [&] { return replied == 8; }));
    // The last caller has to give the lock back before it replies, or this could still find it
    // held.
    EXPECT_FALSE(f.app().instant_lock.is_locked());
}

TEST(AcceptTerms, StoresTheFirst64CharactersAndSaves) {
    Fixture f;
    f.app().settings.theme = "oled";
    // Cut by the same limit as in the normalising test, here through the command, which leaves the
    // other settings alone.
    ASSERT_TRUE(f.h.call("accept_terms", Json{{"version", std::string(100, 't')}}));
    EXPECT_EQ(current_settings(f.app()).accepted_terms, std::string(64, 't'));
    EXPECT_EQ(current_settings(f.app()).theme, "oled");
    EXPECT_EQ(saved_file(f.dir.path()).accepted_terms, std::string(64, 't'));
    // A number or a missing version is refused, and the terms stored before stay.
    EXPECT_FALSE(f.h.call("accept_terms", Json{{"version", 5}}));
    EXPECT_FALSE(f.h.call("accept_terms", Json::object()));
    EXPECT_EQ(current_settings(f.app()).accepted_terms, std::string(64, 't'));
}

TEST(AcceptTerms, AFailedSaveKeepsTheStoredRecord) {
    Fixture f;
    write_text(f.dir / "file", "x");
    // A regular file stands where a folder is needed, so the data folder cannot be created and the
    // save fails.
    f.app().data_dir = f.dir / "file" / "data";
    EXPECT_FALSE(f.h.call("accept_terms", Json{{"version", "v2"}}));
    EXPECT_EQ(current_settings(f.app()).accepted_terms, "");
}

TEST(UpdateSettings, ConcurrentWritersNeverLoseEachOthersChange) {
    Fixture f;
    constexpr int writers = 16;
    std::vector<std::thread> threads;
    for (int i = 0; i < writers; ++i) {
        threads.emplace_back([&, i] {
            // Writers 0, 4, 8 and 12 accept terms and the other twelve each add a folder. Mixing
            // both ways of writing shows that they exclude each other: if one worked from an old
            // copy, a folder would vanish and the count fall below 16 - 4 = 12.
            if (i % 4 == 0) {
                EXPECT_TRUE(f.h.call("accept_terms", Json{{"version", "v" + std::to_string(i)}}));
                return;
            }
            EXPECT_TRUE(update_settings(f.app(), [i](Settings& s) -> Status {
                s.music_folders.push_back("/music/" + std::to_string(i));
                return {};
            }));
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(current_settings(f.app()).music_folders.size(), std::size_t(writers - writers / 4));
    // Saves must also reach the disk in the order of the changes, or the file could end up with an
    // older record than memory.
    EXPECT_EQ(saved_file(f.dir.path()), current_settings(f.app()));
}

}  // namespace
}  // namespace corvanel
