/*
 * Checks how a player report is stored, moved on with time and read back. The tests write into a
 * PlayerStore through report_own_player and read it through current_own_player, music_now_json and
 * read_player_prefs. Time comes from the store's clock, which the tests replace, so the expected
 * positions are exact. The last test leaves the store out and pins how the JSON of a report is
 * accepted or refused, with the wording of the errors.
 */
#include "core/media/player.hpp"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A store on a clock the test moves by hand.
struct ClockedStore {
    ClockedStore() {
        // The lambda holds this, so the object has to stay where it was built: the clock of a copy
        // would still read the first object's now.
        store.clock = [this] { return now; };
    }
    Clock::time_point now = Clock::time_point(1h);
    PlayerStore store;
};

OwnPlayer track(bool playing, std::uint64_t position, std::uint64_t duration) {
    return OwnPlayer{"/m/a.mp3", "T", "Ar", "Al", playing, position, duration};
}

TEST(OwnPlayer, PositionRunsOnWhilePlayingUpToTheEnd) {
    // The first row gives 10'000 + 5'500 = 15'500. The second would reach 204'000 and is cut to
    // its length of 200'000.
    struct Case {
        bool playing;
        std::uint64_t position, duration;
        Clock::duration later;
        std::uint64_t expected;
    };
    for (const Case& c : std::vector<Case>{
             {true, 10'000, 200'000, 5500ms, 15'500},
             {true, 199'000, 200'000, 5s, 200'000},
             {true, 5'000, 0, 10h, 5'000},            // no length: it does not advance
             {false, 10'000, 200'000, 5s, 10'000},    // paused
             {true, 300'000, 200'000, 5s, 300'000},   // already past the stated length
             {true, 10'000, 200'000, 999us, 10'000},  // whole milliseconds only
         }) {
        SCOPED_TRACE(c.expected);
        ClockedStore s;
        report_own_player(s.store, track(c.playing, c.position, c.duration), std::nullopt);
        // The position is worked out on reading: nothing is reported between this step and the
        // read below.
        s.now += c.later;
        auto now = current_own_player(s.store);
        ASSERT_TRUE(now);
        EXPECT_EQ(now->position_ms, c.expected);
        EXPECT_EQ(now->path, "/m/a.mp3");
    }
}

TEST(OwnPlayer, NowPlayingRecordForTheGame) {
    ClockedStore s;
    EXPECT_TRUE(music_now_json(s.store).is_null());
    EXPECT_TRUE(read_player_prefs(s.store).is_null());

    report_own_player(s.store, track(true, 10'000, 200'000), PlayerPrefs{0.5, false, "all"});
    s.now += 5500ms;
    // The text is compared whole, so key order counts: here the keys come sorted, while the
    // preferences alone keep the order volume, shuffle, repeat.
    EXPECT_EQ(music_now_json(s.store).dump(),
              R"({"album":"Al","artist":"Ar","duration_ms":200000,"key":"own|/m/a.mp3","path":"/m/a.mp3",)"
              R"("playing":true,"position_ms":15500,"prefs":{"repeat":"all","shuffle":false,"volume":0.5},)"
              R"("source":"Corvanel","title":"T","volume":true})");
    EXPECT_EQ(read_player_prefs(s.store).dump(), R"({"volume":0.5,"shuffle":false,"repeat":"all"})");

    // Null preferences keep the stored ones; a null player empties its store.
    report_own_player(s.store, std::nullopt, std::nullopt);
    EXPECT_TRUE(music_now_json(s.store).is_null());
    EXPECT_FALSE(current_own_player(s.store));
    EXPECT_EQ(read_player_prefs(s.store)["repeat"], "all");

    // The new report brings no preferences, so the 0.5 checked below can come only from the first
    // report, kept while no player was stored.
    report_own_player(s.store, track(false, 1, 2), std::nullopt);
    EXPECT_EQ(music_now_json(s.store)["prefs"]["volume"], 0.5);
}

TEST(OwnPlayer, ReportsAreReadStrictly) {
    // An array fills the fields by position, an object by name. An unknown key such as "extra" is
    // passed over, and the integer 1 is taken for a floating point volume.
    auto player = read_json_text<OwnPlayer>(R"(["/m/a.mp3","T","Ar","Al",true,1500,3000])");
    ASSERT_TRUE(player) << player.error().text();
    EXPECT_EQ(player->position_ms, 1500u);
    auto prefs = read_json_text<PlayerPrefs>(R"({"volume":1,"shuffle":true,"repeat":"one","extra":0})");
    ASSERT_TRUE(prefs) << prefs.error().text();
    EXPECT_EQ(prefs->volume, 1.0);

    const std::string base = R"("path":"/m","title":"T","artist":"","album":"","playing":true,)";
    // A row breaks one rule at a time. Just the start of the message is compared, which leaves
    // room for what the reader adds after it.
    for (auto [text, message] : std::vector<std::pair<std::string, std::string>>{
             {"{" + base + R"("position_ms":1500.5,"duration_ms":0})",
              "invalid type: floating point `1500.5`, expected u64"},
             {"{" + base + R"("position_ms":-1,"duration_ms":0})", "invalid value: integer `-1`, expected u64"},
             {"{" + base + R"("position_ms":1,"duration_ms":0,"title":"again"})", "duplicate field `title`"},
             {"{" + base + R"("position_ms":1})", "missing field `duration_ms`"},
             {R"(["/m","T","Ar","Al",true,1500])", "invalid length 6, expected struct OwnPlayer with 7 elements"},
             {R"("/m")", "invalid type: string \"/m\", expected struct OwnPlayer"},
         }) {
        SCOPED_TRACE(text);
        auto read = read_json_text<OwnPlayer>(text);
        ASSERT_FALSE(read);
        EXPECT_TRUE(read.error().text().starts_with(message)) << read.error().text();
    }
    auto short_prefs = read_json_text<PlayerPrefs>(R"([0.5,true])");
    ASSERT_FALSE(short_prefs);
    EXPECT_TRUE(
        short_prefs.error().text().starts_with("invalid length 2, expected struct PlayerPrefs with 3 elements"));
}

}  // namespace
}  // namespace corvanel
