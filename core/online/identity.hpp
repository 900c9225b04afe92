// The player's token for the online service. The in-game client mod writes it
// into config/corvanel/online.json of the instance it ran in, one entry per
// player; the launcher only reads those files, anew at every request, so a
// token written by a game that still runs is found at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvanel {

namespace fs = std::filesystem;

inline constexpr std::string_view online_sign_in_text =
    "Sign in with your Microsoft account first (Friends need your Minecraft name).";
inline constexpr std::string_view online_play_once_text =
    "Play once with Corvanel Client (online features on) to connect Friends.";

// A token must stay valid this much longer to be used.
inline constexpr std::int64_t online_token_margin_ms = 3'600'000;

// The key of a player in online.json: dashes removed, lower case, dashed again
// 8-4-4-4-12 when 32 bytes long (else left undashed).
std::string online_identity_key(std::string_view uuid);

// The token under `key` that stays valid longest beyond now + the margin,
// among every entry of the instances folder; the first listed wins a tie.
// Unreadable files, other JSON and unusable entries are skipped.
std::optional<std::string> best_online_token(const fs::path& data_dir, const std::string& key, std::uint64_t now_ms);

}  // namespace corvanel
