#include "core/game/repair.hpp"

#include <system_error>

#include "core/archive/zip_reader.hpp"
#include "core/content/modrinth_requests.hpp"
#include "core/game/client_mod.hpp"
#include "core/game/install.hpp"
#include "core/support/files.hpp"
#include "core/support/text.hpp"

namespace corvanel {
namespace {

bool jar_reads(const fs::path& path) {
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    if (!ec && size == 0) return false;
    return open_zip_file(path, "not a ZIP archive").has_value();
}

}  // namespace

void remove_appcds_cache(const fs::path& instance_dir) {
    std::error_code ignored;
    fs::remove_all(instance_dir / ".cache" / "appcds", ignored);
}

Result<std::vector<std::string>> broken_mod_jars(const fs::path& mods) {
    std::vector<std::string> broken;
    std::error_code ec;
    fs::directory_iterator it(mods, ec), end;
    if (ec) return fail(system_error(ec));
    // An entry that cannot be read is skipped, as elsewhere in mods.
    for (; !ec && it != end; it.increment(ec)) {
        std::string name = to_valid_utf8(it->path().filename().native());
        if (!ends_with(name, ".jar")) continue;
        if (!jar_reads(it->path())) broken.push_back(std::move(name));
    }
    return broken;
}

Async<Result<RepairResult>> repair_instance_files(HttpClientPtr client, Endpoints endpoints, InstanceMetaLocks& locks,
                                                  RepairRequest request, TaskProgress& progress) {
    asio::thread_pool& files_pool = client->blocking_pool();
    const fs::path& dir = request.instance_dir;
    CO_CHECK_AWAIT(offload(files_pool, [dir] { remove_appcds_cache(dir); }));

    CO_TRY_AWAIT(auto spec, install_instance(*client, request.data_dir, dir, progress, endpoints));

    set_task_step(progress, std::string(checking_client_stage));
    CO_TRY_AWAIT(auto meta, offload(files_pool, [dir] { return load_instance_meta(dir); }));
    InstanceMeta before = meta;
    auto syncing = sync_client_mod(modrinth_client(client, endpoints), dir, meta, request.client_build, progress);
    CO_CHECK_AWAIT(std::move(syncing));

    CO_TRY_AWAIT(auto broken, offload(files_pool, [dir] { return broken_mod_jars(dir / "mods"); }));
    CO_CHECK_AWAIT(offload(files_pool, [&]() -> Status {
        auto saved = update_instance_meta(locks, dir, [&](InstanceMeta& current) -> Status {
            apply_client_mod_changes(current, before, meta);
            return {};
        });
        if (!saved) return fail(std::move(saved).error());
        return {};
    }));
    co_return RepairResult{spec.index.size(), std::move(broken)};
}

}  // namespace corvanel
