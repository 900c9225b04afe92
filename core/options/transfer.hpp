// Carrying chosen groups of game settings (key binds, other options, the
// server list, mod configs, the client mod's settings) into an instance from
// another instance or any game folder. What would be replaced is first saved
// in a dated folder under the instance's .backups; login data never moves.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/error.hpp"
#include "core/support/record.hpp"

namespace corvanel {

namespace fs = std::filesystem;

struct TransferResult {
    std::vector<std::string> copied;    // labels in the fixed order of the parts
    std::vector<std::string> missing;   // requested parts the source does not have
    std::optional<std::string> backup;  // the backup folder, when something was saved
    std::vector<std::string> notes;     // what was left out on purpose, and why
};

// "keys" → "Key binds", …; any other text unchanged.
std::string transfer_part_label(std::string_view part);

// Copies the parts from `source` into the instance folder `destination`.
// `now_ms` names the backup folder. Holds the instance's options lock throughout.
Result<TransferResult> transfer_instance_settings(const fs::path& source, const fs::path& destination,
                                                  const std::vector<std::string>& parts, std::uint64_t now_ms);

// Receives a file's path relative to the source root; true leaves it out.
using SkipTest = std::function<bool(const fs::path&)>;

// The backup of one transfer: its folder is made on the first file, with a
// name no other backup has ("settings-<ms>", then "-2", "-3"…).
struct SettingsBackup {
    fs::path parent;  // the instance's .backups folder
    std::uint64_t at_ms = 0;
    std::optional<fs::path> folder;  // set once made
    std::uint64_t count = 0;         // files saved
};

// Any component of the relative path is login data.
bool path_has_login_data(const fs::path& relative);
// The client mod's own folder, or login data.
bool skip_config_entry(const fs::path& relative);

template <>
inline constexpr auto fields<TransferResult> = record_fields("TransferResult",
                                                             field("copied", &TransferResult::copied, required),
                                                             field("missing", &TransferResult::missing, required),
                                                             field("backup", &TransferResult::backup),
                                                             field("notes", &TransferResult::notes));

}  // namespace corvanel
