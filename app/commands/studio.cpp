// The Studio's commands: the slots and choices, a slot's preview, the brand
// pictures, the texture search, packs from disk and Modrinth, and the styles
// pack itself.
#include <map>
#include <optional>
#include <string>
#include <system_error>

#include "app/command_tables.hpp"
#include "app/launch/instance_guard.hpp"
#include "core/content/modrinth_requests.hpp"
#include "core/instances/list.hpp"
#include "core/studio/game_jars.hpp"
#include "core/studio/local_packs.hpp"
#include "core/studio/modrinth_pack.hpp"
#include "core/studio/render.hpp"
#include "core/studio/slots.hpp"
#include "core/studio/source.hpp"
#include "core/studio/styles_pack.hpp"
#include "core/studio/texture_search.hpp"

namespace corvanel {
namespace {

// Connects the Studio's screens to the functions that keep, draw and apply texture choices, nearly
// all of them working on the data directory. The state reply pairs the fixed list of slots with
// the stored choices, and choosing a source for a slot goes through the same data directory.
// Applying loads those choices afresh and hands them to the styles pack code for one instance,
// which must be closed. Packs come in from disk or by a Modrinth download, the one command here
// that is a coroutine.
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

// The result has two layers: an error means the rendering failed, while an empty optional is a
// success without a preview.
Result<std::optional<std::string>> studio_preview(CommandContext& ctx, const std::string& slot, const Source& source) {
    return render_studio_preview(ctx.app.data_dir, slot, source);
}

Result<std::map<std::string, std::string>> brand_textures(CommandContext& ctx) {
    return extract_brand_textures(ctx.app.data_dir);
}

Status studio_apply(CommandContext& ctx, const std::string& id) {
    // Checked before anything else, so a refusal leaves the instance's files as they were. The
    // phrase is passed along to name the action being refused.
    TRY(ensure_instance_closed(ctx.app, id, "changing its styles"));
    fs::path dir = instance_dir(ctx.app.data_dir, id);
    std::error_code ec;
    // With an error code, fs::status reports a problem through its return value instead of
    // throwing. A missing file, an unreadable path or a directory of that name all fail the
    // regular-file test, so `ec` need not be looked at and all of them count as a missing
    // instance.
    if (!fs::is_regular_file(fs::status(dir / "corvanel.json", ec)))
        return fail("That instance is gone.", ErrorKind::not_found);
    // The choices are loaded at this moment, not taken from the caller, so what is applied is what
    // is stored now.
    return apply_studio_styles(ctx.app.data_dir, dir, load_studio_choices(ctx.app.data_dir));
}

Result<std::vector<TextureHit>> studio_textures(CommandContext& ctx, const std::string& query) {
    return search_studio_textures(ctx.app.data_dir, query);
}

Result<std::vector<LocalPack>> studio_local_packs(CommandContext& ctx) { return list_local_packs(ctx.app.data_dir); }

Result<PackSlots> studio_import(CommandContext& ctx, const std::string& path) {
    return import_studio_pack(ctx.app.data_dir, path);
}

// A resource pack from Modrinth into the pack cache.
Async<Result<PackSlots>> studio_pack(CommandContext& ctx, std::string project, std::string title) {
    App& app = ctx.app;
    // The download receives the blocking executor along with the Modrinth client and the CDN
    // prefix. `project` and `title` are by-value parameters owned by this coroutine, so they can
    // be moved into it.
    auto downloading = download_studio_pack(app.data_dir, modrinth_client(app.http_client, app.endpoints),
                                            app.endpoints.modrinth_cdn_prefix, ctx.runtime.blocking(),
                                            std::move(project), std::move(title));
    co_return co_await std::move(downloading);
}

// Opens the resource-pack web site in the player's browser.
Status studio_open_packsmc(CommandContext& ctx) { return ctx.shell.open_url(ctx.app.endpoints.packs_site_url); }

// Reading the state, choosing a source and opening the site are in Group::main; rendering,
// searching, importing, applying and downloading are in Group::blocking, which keeps the longer
// work out of the main group.
const CommandSpec studio_command_list[] = {
    {"studio_state", Group::main, args(), bind(studio_state)},
    {"studio_choose", Group::main, args("slot", "source"), bind(studio_choose)},
    {"studio_preview", Group::blocking, args("slot", "source"), bind(studio_preview)},
    {"brand_textures", Group::blocking, args(), bind(brand_textures)},
    {"studio_apply", Group::blocking, args("id"), bind(studio_apply)},
    {"studio_textures", Group::blocking, args("query"), bind(studio_textures)},
    {"studio_local_packs", Group::blocking, args(), bind(studio_local_packs)},
    {"studio_import", Group::blocking, args("path"), bind(studio_import)},
    {"studio_pack", Group::blocking, args("project", "title"), bind(studio_pack)},
    {"studio_open_packsmc", Group::main, args(), bind(studio_open_packsmc)},
};

}  // namespace

// The list is a namespace-scope constant and lasts for the whole run, so a table that refers to it
// stays valid.
CommandTable studio_commands() { return studio_command_list; }

}  // namespace corvanel
