// The instance commands: list, open, edit, mark, duplicate and delete
// instances. Plain functions of typed arguments; the dispatcher's table binds them.
//
// Until the App state carries the shipped client builds and the running games,
// the callers pass them in (`builds`, `running`, `running_ids`).
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "app/state.hpp"
#include "core/client.hpp"
#include "core/support/error.hpp"
#include "core/support/json_node.hpp"

namespace corvanel {

Result<Json> list_instances(App& app, const ClientBuilds& builds, const std::set<std::string>& running_ids);
Result<Json> get_instance(App& app, const ClientBuilds& builds, bool running, const std::string& id);
Result<Json> update_instance(App& app, const std::string& id, const Json& patch);
Result<Json> set_favorite(App& app, const std::string& id, bool favorite);
Result<Json> set_instance_icon(App& app, const std::string& id, const std::optional<std::string>& path);
// The caller has run the running-game guard ("duplicating it").
Result<Json> duplicate_instance(App& app, const std::string& id);
Result<Json> delete_instance(App& app, bool running, const std::string& id);
Result<Json> set_synced(App& app, const std::string& id, const std::string& kind, bool on);
Result<Json> dismiss_crash(App& app, const std::string& id);
Result<Json> delete_fps_result(App& app, const std::string& id, std::uint64_t at_ms);

}  // namespace corvanel
