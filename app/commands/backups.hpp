// Mods rollback, and the guard that keeps two changes of one instance's mods
// folder (a rollback, an update run) from overlapping.
#pragma once

#include <string>

#include "app/command.hpp"

namespace corvanel {

inline constexpr std::string_view mods_change_busy_text = "Another change to this instance's mods is still running.";

// Held for the whole of a change to an instance's mods; releases on destruction.
class ModsChangeGuard {
public:
    ModsChangeGuard(App& app, std::string id) : app_(&app), id_(std::move(id)) {}
    ModsChangeGuard(ModsChangeGuard&& other) noexcept : app_(other.app_), id_(std::move(other.id_)) {
        other.app_ = nullptr;
    }
    ModsChangeGuard(const ModsChangeGuard&) = delete;
    ModsChangeGuard& operator=(const ModsChangeGuard&) = delete;
    ModsChangeGuard& operator=(ModsChangeGuard&&) = delete;
    ~ModsChangeGuard();

private:
    App* app_;
    std::string id_;
};

// The instance's guard, or mods_change_busy_text while another holder has it.
Result<ModsChangeGuard> begin_mods_change(App& app, const std::string& id);

Result<Json> rollback_mods(CommandContext& ctx, const std::string& id, const std::string& backup_id);

CommandTable backup_commands();

}  // namespace corvanel
