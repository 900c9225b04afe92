/*
 * Keeps the last reported track and preferences in memory and answers questions about them. A
 * report is stored with its time, and readers work out the present position from that, so no timer
 * has to update the store. music_now_json takes the two locks one after the other through the two
 * readers, so its track and preferences may come from different reports.
 */
#include "core/media/player.hpp"

#include <algorithm>
#include <limits>

namespace corvanel {

namespace {

// The position `elapsed` after a report: paused, it stays; playing, it runs on
// but never past the larger of the reported position and the length.
std::uint64_t advanced_position(const OwnPlayer& player, std::chrono::steady_clock::duration elapsed) {
    std::uint64_t start = player.position_ms;
    if (!player.playing) return start;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    // A clock that reads earlier than the report counts as no time passed.
    std::uint64_t passed = ms > 0 ? std::uint64_t(ms) : 0;
    // Compares against the room left so that the sum cannot wrap around; it stops at the largest
    // value.
    std::uint64_t moved = passed > std::numeric_limits<std::uint64_t>::max() - start
                              ? std::numeric_limits<std::uint64_t>::max()
                              : start + passed;
    // Reported at 5,000 of 200,000 ms, it gives 8,000 after three seconds and stops at 200,000.
    // With a length of 0 the position stays where it was reported.
    return std::min(moved, std::max(start, player.duration_ms));
}

}  // namespace

void report_own_player(PlayerStore& store, std::optional<OwnPlayer> player, std::optional<PlayerPrefs> prefs) {
    {
        std::lock_guard guard(store.player_lock);
        if (player) {
            store.player.emplace(std::move(*player), store.clock());
        } else {
            store.player.reset();
        }
    }
    if (prefs) {
        std::lock_guard guard(store.prefs_lock);
        store.prefs = std::move(*prefs);
    }
}

std::optional<OwnPlayer> current_own_player(PlayerStore& store) {
    std::lock_guard guard(store.player_lock);
    if (!store.player) return std::nullopt;
    OwnPlayer player = store.player->first;
    // Only the copy is advanced. The stored position must stay as reported, or the next call would
    // add the same elapsed time again.
    player.position_ms = advanced_position(player, store.clock() - store.player->second);
    return player;
}

Json read_player_prefs(PlayerStore& store) {
    std::lock_guard guard(store.prefs_lock);
    if (!store.prefs) return Json(nullptr);
    Json prefs = Json::object();
    prefs["volume"] = store.prefs->volume;
    prefs["shuffle"] = store.prefs->shuffle;
    prefs["repeat"] = store.prefs->repeat;
    return prefs;
}

Json music_now_json(PlayerStore& store) {
    auto player = current_own_player(store);
    if (!player) return Json(nullptr);
    // nlohmann's own object keeps its keys sorted; the game reads them in that order.
    nlohmann::json prefs(read_player_prefs(store));
    // "volume" here is a fixed true; the level itself is inside "prefs", which is null until
    // preferences are reported.
    nlohmann::json now = {
        {"source", "Corvanel"},
        {"title", player->title},
        {"artist", player->artist},
        {"album", player->album},
        {"playing", player->playing},
        {"position_ms", player->position_ms},
        {"duration_ms", player->duration_ms},
        {"volume", true},
        {"key", "own|" + player->path},
        {"path", player->path},
        {"prefs", std::move(prefs)},
    };
    return Json(now);
}

}  // namespace corvanel
