// The record of one backup of an instance's mods folder.
#pragma once

#include <cstdint>
#include <string>

#include "core/support/record.hpp"

namespace corvanel {

struct ModsBackup {
    std::string id;  // "mods-" + at_ms, also the backup's folder name
    std::uint64_t at_ms = 0;
    std::string reason;
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    friend bool operator==(const ModsBackup&, const ModsBackup&) = default;
};

template <>
inline constexpr auto fields<ModsBackup> = record_fields("ModsBackup", field("id", &ModsBackup::id, required),
                                                         field("at_ms", &ModsBackup::at_ms, required),
                                                         field("reason", &ModsBackup::reason, required),
                                                         field("files", &ModsBackup::files, required),
                                                         field("bytes", &ModsBackup::bytes, required));

}  // namespace corvanel
