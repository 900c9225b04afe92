#include "app/commands/studio.hpp"

#include "core/studio/game_jars.hpp"
#include "core/studio/render.hpp"
#include "core/studio/slots.hpp"

namespace corvanel {

Result<Json> studio_state(CommandContext& ctx) {
    Json slots = Json::array();
    for (const auto& slot : STYLE_SLOTS)
        slots.push_back({{"id", slot.id}, {"label", slot.label}, {"group", slot.group}, {"looks", slot.looks}});
    Json state = Json::object();
    state["slots"] = std::move(slots);
    state["choices"] = TRY(to_json_value(load_studio_choices(ctx.app.data_dir)));
    return state;
}

Result<StudioChoices> studio_choose(CommandContext& ctx, const std::string& slot, const std::optional<Source>& source) {
    return choose_studio_source(ctx.app.data_dir, slot, source);
}

Result<std::optional<std::string>> studio_preview(CommandContext& ctx, const std::string& slot, const Source& source) {
    return render_studio_preview(ctx.app.data_dir, slot, source);
}

Result<std::map<std::string, std::string>> brand_textures(CommandContext& ctx) {
    return extract_brand_textures(ctx.app.data_dir);
}

namespace {

const CommandSpec studio_command_list[] = {
    {"studio_state", Group::main, args(), bind(studio_state)},
    {"studio_choose", Group::main, args("slot", "source"), bind(studio_choose)},
    {"studio_preview", Group::blocking, args("slot", "source"), bind(studio_preview)},
    {"brand_textures", Group::blocking, args(), bind(brand_textures)},
};

}  // namespace

CommandTable studio_commands() { return studio_command_list; }

}  // namespace corvanel
