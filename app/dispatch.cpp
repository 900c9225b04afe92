#include "app/dispatch.hpp"

#include <exception>

#include <asio/co_spawn.hpp>
#include <memory>
#include <unordered_map>
#include <vector>

namespace corvanel {

// Each feature's table: declared here and listed once in `tables()` below.
CommandTable app_commands();       // app/commands/app_info.cpp
CommandTable settings_commands();  // app/commands/settings.cpp
CommandTable instance_commands();  // app/commands/instances.cpp
CommandTable update_commands();    // app/update.cpp
CommandTable account_commands();   // app/commands/accounts.cpp

namespace {

constexpr CatalogEntry catalog[] = {
    // answered on the main thread
    {"app_info", Group::main},
    {"app_ready", Group::main},
    {"third_party_notices", Group::main},
    {"list_accounts", Group::main},
    {"set_active_account", Group::main},
    {"remove_account", Group::main},
    {"music_report", Group::main},
    {"music_open_folder", Group::main},
    {"open_crash_report", Group::main},
    {"open_folder", Group::main},
    {"reveal_file", Group::main},
    {"spotify_links", Group::main},
    {"spotify_open", Group::main},
    {"spotify_remove", Group::main},
    {"studio_choose", Group::main},
    {"studio_open_packsmc", Group::main},
    {"studio_state", Group::main},
    // start a background task
    {"install_java", Group::task},
    {"apply_updates", Group::task},
    {"create_instance", Group::task},
    {"install_project", Group::task},
    {"repair_instance", Group::task},
    {"share_install", Group::task},
    {"update_all", Group::task},
    {"export_instance", Group::task},
    {"import_instance", Group::task},
    {"install_modpack", Group::task},
    {"install_datapack", Group::task},
    {"set_fabric_loader", Group::task},
    {"add_account", Group::task},
    // blocking work on the blocking pool
    {"add_files", Group::blocking},
    {"apply_preset", Group::blocking},
    {"brand_textures", Group::blocking},
    {"cape_remove", Group::blocking},
    {"cape_save", Group::blocking},
    {"cape_set_active", Group::blocking},
    {"check_mods", Group::blocking},
    {"check_updates", Group::blocking},
    {"compare_settings", Group::blocking},
    {"copy_settings", Group::blocking},
    {"delete_fps_result", Group::blocking},
    {"delete_instance", Group::blocking},
    {"disable_mod_and_retry", Group::blocking},
    {"dismiss_crash", Group::blocking},
    {"duplicate_instance", Group::blocking},
    {"folder_summary", Group::blocking},
    {"game_log", Group::blocking},
    {"get_instance", Group::blocking},
    {"gpu_preference", Group::blocking},
    {"image_data_url", Group::blocking},
    {"import_sources", Group::blocking},
    {"inspect_file", Group::blocking},
    {"inspect_import", Group::blocking},
    {"java_runtimes", Group::blocking},
    {"jump_in", Group::blocking},
    {"launch_instance", Group::blocking},
    {"list_content", Group::blocking},
    {"list_files", Group::blocking},
    {"list_instances", Group::blocking},
    {"list_screenshots", Group::blocking},
    {"media_control", Group::blocking},
    {"media_cover", Group::blocking},
    {"media_now", Group::blocking},
    {"music_cover", Group::blocking},
    {"music_library", Group::blocking},
    {"music_set_folders", Group::blocking},
    {"pc_info", Group::blocking},
    {"ping_server", Group::blocking},
    {"play_into", Group::blocking},
    {"recycle_file", Group::blocking},
    {"rollback_mods", Group::blocking},
    {"run_fps_bench", Group::blocking},
    {"set_favorite", Group::blocking},
    {"set_frozen", Group::blocking},
    {"set_gpu_preference", Group::blocking},
    {"set_instance_icon", Group::blocking},
    {"settings_sources", Group::blocking},
    {"skin_add", Group::blocking},
    {"skin_image", Group::blocking},
    {"skin_library", Group::blocking},
    {"skin_remove", Group::blocking},
    {"storage_clean", Group::blocking},
    {"storage_scan", Group::blocking},
    {"studio_apply", Group::blocking},
    {"studio_import", Group::blocking},
    {"studio_local_packs", Group::blocking},
    {"studio_pack", Group::blocking},
    {"studio_preview", Group::blocking},
    {"studio_textures", Group::blocking},
    {"transfer_settings", Group::blocking},
    // inline on a worker
    {"accept_terms", Group::worker},
    {"browse_search", Group::worker},
    {"check_update", Group::worker},
    {"fabric_versions", Group::worker},
    {"friend_accept", Group::worker},
    {"friend_remove", Group::worker},
    {"friend_request", Group::worker},
    {"friends_get", Group::worker},
    {"get_settings", Group::worker},
    {"identify_content", Group::worker},
    {"install_update", Group::worker},
    {"instant_cool", Group::worker},
    {"instant_warm", Group::worker},
    {"list_releases", Group::worker},
    {"minecraft_versions", Group::worker},
    {"official_cape", Group::worker},
    {"project_versions", Group::worker},
    {"remove_content", Group::worker},
    {"search", Group::worker},
    {"search_modpacks", Group::worker},
    {"set_content_enabled", Group::worker},
    {"set_settings", Group::worker},
    {"set_synced", Group::worker},
    {"share_delete", Group::worker},
    {"share_send", Group::worker},
    {"skin_profile", Group::worker},
    {"skin_reset", Group::worker},
    {"skin_set_variant", Group::worker},
    {"skin_use", Group::worker},
    {"spotify_add", Group::worker},
    {"spotify_item", Group::worker},
    {"spotify_search", Group::worker},
    {"stop_instance", Group::worker},
    {"update_instance", Group::worker},
};

const std::vector<CommandTable>& tables() {
    static const std::vector<CommandTable> list = {
        app_commands(), settings_commands(), instance_commands(), update_commands(), account_commands(),
    };
    return list;
}

const std::unordered_map<std::string_view, const CommandSpec*>& index() {
    static const auto map = [] {
        std::unordered_map<std::string_view, const CommandSpec*> out;
        for (CommandTable table : tables())
            for (const CommandSpec& command : table) out.emplace(command.name, &command);
        return out;
    }();
    return map;
}

// Every name is 6 to 21 characters long; others are not looked up at all.
constexpr std::size_t shortest_name = 6;
constexpr std::size_t longest_name = 21;

std::string breakdown_text(std::string_view name, const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return "command " + std::string(name) + " panicked: " + e.what();
    } catch (...) {
        return "command " + std::string(name) + " panicked";
    }
}

CommandReply run_command(const CommandSpec& command, CommandContext ctx, const Json& args) {
    try {
        return command.body.invoke(ctx, CommandCall{command.name, command.keys, args});
    } catch (...) {
        return tl::unexpected(breakdown_text(command.name, std::current_exception()));
    }
}

// A coroutine body on the group's executor; the call's context and arguments
// live in the spawned function until the body has ended.
template <class Executor>
void spawn_command(const Executor& executor, const CommandSpec& command, const CommandContext& ctx, const Json& args,
                   ReplyFn reply) {
    auto body = [&command, ctx, args = Json(args)]() -> Async<CommandReply> {
        CommandContext context = ctx;
        CommandCall call{command.name, command.keys, args};
        auto running = command.body.invoke_async(context, call);
        co_return co_await std::move(running);
    };
    asio::co_spawn(executor, std::move(body),
                   [&command, reply = std::move(reply)](std::exception_ptr failure, CommandReply outcome) {
                       if (failure) outcome = tl::unexpected(breakdown_text(command.name, failure));
                       reply(std::move(outcome));
                   });
}

// A main-thread command whose body awaits runs off the main loop; each waits
// for the one called before it to end, so their changes land in call order.
void spawn_in_call_order(const CommandSpec& command, const CommandContext& ctx, const Json& args, ReplyFn reply) {
    ctx.app.main_order.lock_async(
        ctx.runtime, [&command, ctx, args = Json(args), reply = std::move(reply)](AsyncMutex::Guard turn) mutable {
            auto held = std::make_shared<AsyncMutex::Guard>(std::move(turn));
            spawn_command(ctx.runtime.workers().get_executor(), command, ctx, args,
                          [held, reply = std::move(reply)](CommandReply outcome) {
                              held->release();
                              reply(std::move(outcome));
                          });
        });
}

}  // namespace

std::span<const CatalogEntry> command_catalog() { return catalog; }

std::span<const CommandTable> command_tables() { return tables(); }

const CommandSpec* find_command(std::string_view name) {
    if (name.size() < shortest_name || name.size() > longest_name) return nullptr;
    auto it = index().find(name);
    return it == index().end() ? nullptr : it->second;
}

bool runs_on_main(const CommandSpec& command) { return command.group == Group::main || command.name == "add_account"; }

void execute_command(const CommandSpec& command, const CommandContext& ctx, const Json& args, ReplyFn reply) {
    if (command.body.invoke_async) {
        if (command.group == Group::blocking) {
            spawn_command(ctx.runtime.blocking().get_executor(), command, ctx, args, std::move(reply));
        } else if (command.group == Group::main) {
            spawn_in_call_order(command, ctx, args, std::move(reply));
        } else {
            spawn_command(ctx.runtime.workers().get_executor(), command, ctx, args, std::move(reply));
        }
        return;
    }
    if (runs_on_main(command)) {
        reply(run_command(command, ctx, args));
        return;
    }
    auto job = [&command, ctx, args = Json(args), reply = std::move(reply)] { reply(run_command(command, ctx, args)); };
    if (command.group == Group::blocking) {
        ctx.runtime.post_blocking(std::move(job));
    } else {
        ctx.runtime.post(std::move(job));
    }
}

bool dispatch(const CommandContext& ctx, std::string_view name, const Json& args, ReplyFn reply) {
    const CommandSpec* command = find_command(name);
    if (!command) return false;
    execute_command(*command, ctx, args, std::move(reply));
    return true;
}

}  // namespace corvanel
