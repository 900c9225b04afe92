// The instance files commands: the file browser and its summary, adding and
// recycling files, screenshots and picture data, opening folders in the file
// manager, the system summary with the GPU preference, and the storage cleaner.
#include <optional>
#include <string>
#include <vector>

#include "app/command_tables.hpp"
#include "app/launch/instance_guard.hpp"
#include "core/files/add_files.hpp"
#include "core/files/browser.hpp"
#include "core/files/cleaner.hpp"
#include "core/files/screenshots.hpp"
#include "core/files/system_info.hpp"
#include "core/instances/list.hpp"
#include "core/support/files.hpp"
#include "core/support/system.hpp"

namespace corvanel {
namespace {

// Converts item by item, and the first item that fails makes the whole reply an error. An empty
// vector gives [] and not null.
template <class T>
Result<Json> json_list(const std::vector<T>& items) {
    Json list = Json::array();
    for (const auto& item : items) list.push_back(TRY(to_json_value(item)));
    return list;
}

// An instance's folder is there: an unknown or refused id must never get one
// made by opening it, or an empty folder would stand in the instance list's way.
Status check_instance_folder(const fs::path& dir, const std::string& id) {
    // Passing an error code keeps is_directory from throwing; a folder that cannot be examined is
    // reported as a missing instance.
    std::error_code ec;
    if (dir.filename() == refused_instance_folder || !fs::is_directory(dir, ec))
        return fail("no instance " + id, ErrorKind::not_found);
    return {};
}

// Creates the folder on the blocking pool, then hands it to the opener. Below
// an instance only once its folder is found.
Async<Result<Json>> open_made_folder(CommandContext& ctx, fs::path folder, std::optional<std::string> id) {
    // Stays empty without an id, in which case the job below skips the instance check and just
    // creates the folder.
    fs::path instance = id ? instance_dir(ctx.app.data_dir, *id) : fs::path();
    // The job captures copies, as it runs on another thread. Check and creation share one job, so
    // a missing instance stops it before create_dirs.
    auto making = offload(ctx.runtime.blocking(), [folder, instance, id]() -> Status {
        if (id) TRY(check_instance_folder(instance, *id));
        return create_dirs(folder);
    });
    CO_CHECK_AWAIT(std::move(making));
    // Reached only once the folder exists, since a failed check or creation has already ended the
    // coroutine at the await.
    auto opened = ctx.shell.open_path(folder);
    if (!opened) co_return tl::unexpected(std::move(opened).error());
    co_return Json(nullptr);
}

Result<Json> list_files(CommandContext& ctx, const std::string& id, const std::string& folder) {
    return json_list(TRY(list_instance_files(instance_dir(ctx.app.data_dir, id), folder)));
}

Result<Json> folder_summary(CommandContext& ctx, const std::string& id) {
    return json_list(summarize_instance_folders(instance_dir(ctx.app.data_dir, id)));
}

Result<Json> recycle_file(CommandContext& ctx, const std::string& id, const std::string& folder,
                          const std::string& name) {
    TRY(ensure_instance_closed(ctx.app, id, "removing files"));
    TRY(recycle_instance_file(instance_dir(ctx.app.data_dir, id), folder, name));
    return Json(nullptr);
}

Result<Json> add_files(CommandContext& ctx, const std::string& id, const std::vector<std::string>& paths) {
    TRY(ensure_instance_closed(ctx.app, id, "adding files"));
    fs::path dir = instance_dir(ctx.app.data_dir, id);
    // The record is loaded for its Minecraft version, which the adding step needs; an unreadable
    // record therefore stops the command before any file is added.
    auto meta = TRY(load_instance_meta(dir));
    return json_list(add_instance_files(dir, meta.minecraft, paths));
}

// The corvanel:: prefix is needed: inside this unnamed namespace the handler of the same name
// hides the outer function. The same goes for the picture and GPU preference handlers below.
Result<Json> list_screenshots(CommandContext& ctx) { return json_list(corvanel::list_screenshots(ctx.app.data_dir)); }

Result<Json> image_data_url(CommandContext&, const std::string& path) {
    return Json(TRY(corvanel::image_data_url(path)));
}

// Answered off the main thread: the file manager may take its time.
Async<Result<Json>> reveal_file(CommandContext& ctx, std::string id, std::string folder,
                                std::optional<std::string> name) {
    // Gives the folder itself when no name is passed, otherwise the file in it. A refused path
    // ends the command before the file manager is involved.
    auto target = instance_file_path(instance_dir(ctx.app.data_dir, id), folder, name);
    if (!target) co_return tl::unexpected(std::move(target).error());
    // A folder may not exist yet, so it is created and then opened. A named file is only shown
    // where it is, and nothing is created for it.
    if (!name) {
        auto opening = open_made_folder(ctx, *target, id);
        co_return co_await std::move(opening);
    }
    auto revealed = ctx.shell.reveal_path(*target);
    if (!revealed) co_return tl::unexpected(std::move(revealed).error());
    co_return Json(nullptr);
}

Async<Result<Json>> open_folder(CommandContext& ctx, std::optional<std::string> id, std::optional<std::string> sub) {
    // Without an id the launcher's own data folder is the base. The id is also passed on below, so
    // a folder under an instance is created only when that instance exists.
    fs::path base = id ? instance_dir(ctx.app.data_dir, *id) : ctx.app.data_dir;
    auto opening = open_made_folder(ctx, open_folder_target(base, sub), id);
    co_return co_await std::move(opening);
}

Result<Json> pc_info(CommandContext&) { return pc_info_json(probe_system()); }

Result<Json> gpu_preference(CommandContext& ctx) {
    return gpu_preference_json(corvanel::gpu_preference(ctx.app.data_dir / "runtimes"));
}

Result<Json> set_gpu_preference(CommandContext& ctx, bool fast) {
    return gpu_preference_json(TRY(corvanel::set_gpu_preference(ctx.app.data_dir / "runtimes", fast)));
}

Result<Json> storage_scan(CommandContext& ctx) { return to_json_value(scan_storage(ctx.app.data_dir, now_ms())); }

Result<Json> storage_clean(CommandContext& ctx, const std::vector<std::string>& groups) {
    App& app = ctx.app;
    // Cleaning is refused while any game is open, not just one instance's, because the cleaner
    // works on the whole data folder.
    TRY(ensure_all_games_closed(app));
    // Files of an unfinished install can look unused, as no record names them yet, so any running
    // install blocks the cleaning.
    if (app.installs_running.load() > 0) return fail("Wait for the installs in progress to finish first.");
    return Json(clean_storage(app.data_dir, groups, now_ms()));
}

// reveal_file and open_folder are registered under Group::main, which is why open_made_folder
// sends its disk work to the blocking pool.
const CommandSpec files_command_list[] = {
    {"list_files", Group::blocking, args("id", "folder"), bind(list_files)},
    {"folder_summary", Group::blocking, args("id"), bind(folder_summary)},
    {"recycle_file", Group::blocking, args("id", "folder", "name"), bind(recycle_file)},
    {"add_files", Group::blocking, args("id", "paths"), bind(add_files)},
    {"list_screenshots", Group::blocking, args(), bind(list_screenshots)},
    {"image_data_url", Group::blocking, args("path"), bind(image_data_url)},
    {"reveal_file", Group::main, args("id", "folder", "name"), bind(reveal_file)},
    {"open_folder", Group::main, args("id", "sub"), bind(open_folder)},
    {"pc_info", Group::blocking, args(), bind(pc_info)},
    {"gpu_preference", Group::blocking, args(), bind(gpu_preference)},
    {"set_gpu_preference", Group::blocking, args("fast"), bind(set_gpu_preference)},
    {"storage_scan", Group::blocking, args(), bind(storage_scan)},
    {"storage_clean", Group::blocking, args("groups"), bind(storage_clean)},
};

}  // namespace

CommandTable files_commands() { return files_command_list; }

}  // namespace corvanel
