// The crash commands: opening what the last crash analysis read, and
// switching off the mod it blamed before starting the game again. Both read
// the crash from the instance's record, never from memory.
#include <string>

#include "app/command_tables.hpp"
#include "app/launch/instance_guard.hpp"
#include "app/launch/launch.hpp"
#include "core/instances/list.hpp"
#include "core/launch/crash_analysis.hpp"
#include "core/launch/crash_retry.hpp"

namespace corvanel {
namespace {

// What open_crash_report hands to the opener. A recorded path counts only when
// it is one of the instance's own crash files: the record may have come with
// an imported instance.
fs::path crash_report_target(const fs::path& dir, const InstanceMeta& meta) {
    if (meta.last_crash && meta.last_crash->source) {
        fs::path source(*meta.last_crash->source);
        if (is_instance_crash_file(dir, source)) return source;
    }
    if (auto latest = latest_crash_report(dir); latest && is_instance_crash_file(dir, *latest)) return *latest;
    return dir / "logs";
}

// The one place the retry starts the game again, the same start as Play.
Async<Result<Json>> relaunch_after_disable(CommandContext& ctx, std::string id) {
    auto launching = launch(ctx, std::move(id), false);
    CO_CHECK_AWAIT(std::move(launching));
    co_return Json(nullptr);
}

// Opens the recorded crash's file, else the newest crash report, else the
// logs folder, with the desktop's default application.
Result<Json> open_crash_report(CommandContext& ctx, const std::string& id) {
    fs::path dir = instance_dir(ctx.app.data_dir, id);
    auto meta = TRY(load_instance_meta(dir));
    TRY(ctx.shell.open_path(crash_report_target(dir, meta)));
    return Json(nullptr);
}

// Switches off the jar a "high" crash named and starts the game again; the
// reply is the launch's.
Async<Result<Json>> disable_mod_and_retry(CommandContext& ctx, std::string id, std::string file) {
    CO_TRY(ensure_instance_closed(ctx.app, id, "changing mods"));
    App& app = ctx.app;
    fs::path dir = instance_dir(app.data_dir, id);
    auto job = [&app, dir, file] { return disable_blamed_mod(app.instance_meta_locks, dir, file); };
    auto disabling = offload(ctx.runtime.blocking(), std::move(job));
    CO_CHECK_AWAIT(std::move(disabling));
    auto relaunch = relaunch_after_disable(ctx, id);
    co_return co_await std::move(relaunch);
}

const CommandSpec crash_command_list[] = {
    {"open_crash_report", Group::main, args("id"), bind(open_crash_report)},
    {"disable_mod_and_retry", Group::blocking, args("id", "file"), bind(disable_mod_and_retry)},
};

}  // namespace

CommandTable crash_commands() { return crash_command_list; }

}  // namespace corvanel
