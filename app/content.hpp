// The content services that commands and sequences share: the run's Modrinth
// client, the start of a content install, the last update check of each
// instance, and the guard that keeps two changes of one instance's mods folder
// (a rollback, an update run) from overlapping.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/content/modrinth_requests.hpp"
#include "core/content/updates.hpp"
#include "core/instances/content.hpp"
#include "core/support/error.hpp"

namespace corvanel {

struct App;
struct CommandContext;

// The shared client and the Modrinth base of the run.
ModrinthClient app_modrinth(App& app);

// The common start of a content install (also a shared resource or shader
// pack): refused while the instance's game runs, stops a pre-started game,
// and returns the task id.
Result<std::string> start_content_install(CommandContext& ctx, const std::string& id, const std::string& project_id,
                                          const std::string& title, const std::optional<std::string>& version_id,
                                          ContentKind kind);

// The findings of the instance's last update check, in their order; none
// before a check.
std::vector<PendingUpdate> stored_update_checks(App& app, const std::string& id);
// Replaces the instance's findings with a new check's.
void store_update_checks(App& app, const std::string& id, std::vector<PendingUpdate> found);
// Drops the instance's findings: its mods are about to change, and the next
// check fills them again.
void forget_update_checks(App& app, const std::string& id);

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

}  // namespace corvanel
