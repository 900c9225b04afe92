// The worn-skin notes of the running launcher: what each account wears since
// the launcher (or the in-game client) last changed its skin, kept in memory
// for the in-game client's look request.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvanel {

struct App;

// The uuid without "-" and with ASCII capitals made small, so every way of
// writing one uuid names one note.
std::string skin_override_key(std::string_view uuid);

// Replaces the note of this uuid. A reset keeps no file; a change without a
// file keeps the file of the note it replaces; the variant never carries over.
void set_skin_override(App& app, std::string_view uuid, std::optional<std::filesystem::path> file,
                       std::optional<std::string> variant, bool reset);

}  // namespace corvanel
