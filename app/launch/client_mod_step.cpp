#include "app/launch/client_mod_step.hpp"

#include <system_error>

#include "core/game/client_builds.hpp"

namespace corvanel {
namespace {

// Creates mods and deletes every client file in it, whether or not the client
// is on. Adding Fabric API and switching off the mods the client replaces
// come with the client mod's own module.
Status remove_client_files(const fs::path& mods) {
    std::error_code ec;
    fs::create_directories(mods, ec);
    if (ec) return fail(system_error(ec));
    fs::directory_iterator it(mods, ec);
    if (ec) return fail(system_error(ec));
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return fail(system_error(ec));
        std::string name = it->path().filename().string();
        if (!is_client_file(name)) continue;
        if (!fs::remove(it->path(), ec) || ec)
            return fail(system_error(ec ? ec : std::make_error_code(std::errc::io_error)));
    }
    return {};
}

}  // namespace

Async<Result<bool>> sync_client_for_launch(CommandContext ctx, fs::path instance_dir, InstanceMeta& meta,
                                           std::optional<fs::path> client_jar, TaskProgress& progress) {
    (void)meta;
    (void)client_jar;
    (void)progress;
    auto job = [instance_dir] { return remove_client_files(instance_dir / "mods"); };
    auto removing = offload(ctx.runtime.blocking(), std::move(job));
    CO_CHECK_AWAIT(std::move(removing));
    co_return false;
}

}  // namespace corvanel
