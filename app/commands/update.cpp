#include "app/update/update.hpp"
#include "app/command_tables.hpp"

namespace corvanel {
namespace {

Async<Result<Json>> check_update(CommandContext& ctx) {
    auto checking = check_update_using(ctx, built_in_update_settings());
    co_return co_await std::move(checking);
}

Async<Result<Json>> install_update(CommandContext& ctx, std::optional<std::string> tag) {
    auto installing = install_update_using(ctx, std::move(tag), built_in_update_settings());
    co_return co_await std::move(installing);
}

const CommandSpec update_command_list[] = {
    {"check_update", Group::worker, args(), bind(check_update)},
    {"list_releases", Group::worker, args(), bind(list_releases)},
    {"install_update", Group::worker, args("tag"), bind(install_update)},
};

}  // namespace

CommandTable update_commands() { return update_command_list; }

}  // namespace corvanel
