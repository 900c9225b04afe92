#include "app/commands/instances.hpp"

#include "core/instance_card.hpp"
#include "core/instance_list.hpp"
#include "core/instance_ops.hpp"

namespace corvanel {
namespace {

Result<Json> done(Status status) {
    if (!status) return fail(std::move(status).error());
    return Json(nullptr);
}

fs::path folder_of(const App& app, const std::string& id) { return instance_dir(app.data_dir, id); }

}  // namespace

Result<Json> list_instances(App& app, const ClientBuilds& builds, const std::set<std::string>& running_ids) {
    auto cards = list_instance_cards(app.data_dir, builds, running_ids, scan_instances(app.data_dir));
    Json list = Json::array();
    for (const auto& card : cards) list.push_back(instance_card_json(card));
    return list;
}

Result<Json> get_instance(App& app, const ClientBuilds& builds, bool running, const std::string& id) {
    auto detail = TRY(load_instance_detail(app.data_dir, builds, id, running));
    return instance_detail_json(detail);
}

Result<Json> update_instance(App& app, const std::string& id, const Json& patch) {
    auto fields = TRY(read_json_node<InstancePatch>(json_node_from(patch)));
    return done(update_instance_settings(app.instance_meta_locks, folder_of(app, id), fields));
}

Result<Json> set_favorite(App& app, const std::string& id, bool favorite) {
    return done(set_instance_favorite(app.instance_meta_locks, folder_of(app, id), favorite));
}

Result<Json> set_instance_icon(App& app, const std::string& id, const std::optional<std::string>& path) {
    if (path) TRY(check_path_argument(*path));
    std::optional<fs::path> source;
    if (path) source = fs::path(*path);
    return done(apply_instance_icon(app.instance_meta_locks, folder_of(app, id), source));
}

Result<Json> duplicate_instance(App& app, const std::string& id) {
    return Json(TRY(duplicate_instance_folder(app.instance_meta_locks, app.data_dir, id)));
}

Result<Json> delete_instance(App& app, bool running, const std::string& id) {
    if (running) return fail("Close the game first.");
    return done(recycle_instance(folder_of(app, id)));
}

Result<Json> set_synced(App& app, const std::string& id, const std::string& kind, bool on) {
    return done(set_instance_synced(app.instance_meta_locks, app.data_dir, folder_of(app, id), kind, on));
}

Result<Json> dismiss_crash(App& app, const std::string& id) {
    return done(clear_last_crash(app.instance_meta_locks, folder_of(app, id)));
}

Result<Json> delete_fps_result(App& app, const std::string& id, std::uint64_t at_ms) {
    return done(remove_fps_result(app.instance_meta_locks, folder_of(app, id), at_ms));
}

}  // namespace corvanel
