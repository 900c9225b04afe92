// The game settings commands: graphics presets, comparing and copying video
// settings with another options.txt, carrying settings over from another
// instance or game folder, and the list of places to take settings from.
#include <optional>
#include <string>
#include <vector>

#include "app/command_tables.hpp"
#include "app/launch/instance_guard.hpp"
#include "core/instances/list.hpp"
#include "core/options/compare.hpp"
#include "core/options/presets.hpp"
#include "core/options/sources.hpp"
#include "core/options/transfer.hpp"
#include "core/support/system.hpp"

namespace corvanel {
namespace {

// The destination must be an instance: an unknown id fails here, before any
// folder is made or written (it would land in the spare folder otherwise).
Result<fs::path> existing_instance(App& app, const std::string& id) {
    fs::path dir = instance_dir(app.data_dir, id);
    TRY(load_instance_meta(dir));
    return dir;
}

Result<Json> apply_preset(CommandContext& ctx, const std::string& id, const std::string& preset) {
    App& app = ctx.app;
    TRY(ensure_instance_closed(app, id, "changing graphics settings (Minecraft saves its own on exit)"));
    fs::path dir = instance_dir(app.data_dir, id);
    PresetResult result;
    TRY(update_instance_meta(app.instance_meta_locks, dir, [&](InstanceMeta& meta) -> Status {
        result = TRY(apply_graphics_preset(dir, preset));
        meta.graphics_preset = preset;
        return {};
    }));
    return preset_result_json(result);
}

Result<Json> compare_settings(CommandContext& ctx, const std::string& id, const std::string& path,
                              const std::string& launcher) {
    fs::path dir = instance_dir(ctx.app.data_dir, id);
    fs::path other = TRY(check_options_file(path));
    return to_json_value(TRY(compare_options(dir / "options.txt", other, launcher)));
}

Result<Json> copy_settings(CommandContext& ctx, const std::string& id, const std::string& path,
                           const std::vector<std::string>& keys) {
    TRY(ensure_instance_closed(ctx.app, id, "changing settings"));
    fs::path dir = TRY(existing_instance(ctx.app, id));
    fs::path other = TRY(check_options_file(path));
    return preset_result_json(TRY(copy_options(dir, other, keys)));
}

Result<Json> transfer_settings(CommandContext& ctx, const std::string& id, const std::optional<std::string>& from_id,
                               const std::optional<std::string>& from_path, const std::vector<std::string>& parts) {
    App& app = ctx.app;
    TRY(ensure_instance_closed(app, id, "copying settings"));
    fs::path destination = TRY(existing_instance(app, id));
    fs::path source;
    if (from_id) {
        source = instance_dir(app.data_dir, *from_id);
    } else if (from_path) {
        // A NUL would cut the path short where the system reads it.
        if (from_path->find('\0') != std::string::npos) return fail("That folder does not exist.");
        source = *from_path;
    } else {
        return fail("Pick where to copy from.");
    }
    std::error_code ec;
    if (!fs::is_directory(fs::status(source, ec))) return fail("That folder does not exist.");
    return to_json_value(TRY(transfer_instance_settings(source, destination, parts, now_ms())));
}

Result<Json> settings_sources(CommandContext& ctx, const std::string& id) {
    Json list = Json::array();
    for (const auto& source : list_settings_sources(ctx.app.data_dir, id)) list.push_back(TRY(to_json_value(source)));
    return list;
}

const CommandSpec options_command_list[] = {
    {"apply_preset", Group::blocking, args("id", "preset"), bind(apply_preset)},
    {"compare_settings", Group::blocking, args("id", "path", "launcher"), bind(compare_settings)},
    {"copy_settings", Group::blocking, args("id", "path", "keys"), bind(copy_settings)},
    {"transfer_settings", Group::blocking, args("id", "fromId", "fromPath", "parts"), bind(transfer_settings)},
    {"settings_sources", Group::blocking, args("id"), bind(settings_sources)},
};

}  // namespace

CommandTable options_commands() { return options_command_list; }

}  // namespace corvanel
