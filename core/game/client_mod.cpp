#include "core/game/client_mod.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "core/client/files.hpp"
#include "core/content/contents.hpp"
#include "core/content/install.hpp"
#include "core/support/files.hpp"
#include "core/support/text.hpp"

namespace corvanel {
namespace {

constexpr std::string_view mods_prefix = "mods/";

std::string entry_name(const fs::directory_entry& entry) { return to_valid_utf8(entry.path().filename().native()); }

// The readable entries' names; none when the folder cannot be listed.
std::vector<std::string> mod_folder_names(const fs::path& mods) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(mods, ec), end;
    for (; !ec && it != end; it.increment(ec)) names.push_back(entry_name(*it));
    return names;
}

// Creates mods and deletes every client file in it; the system's error as it is.
Status clear_client_files(const fs::path& mods) {
    TRY(create_dirs(mods));
    auto entries = TRY(list_dir(mods));
    for (const fs::directory_entry& entry : entries) {
        if (!is_client_file(entry_name(entry))) continue;
        // unlink, not remove: a folder named like a client file is a fault to
        // report, not something to empty.
        if (::unlink(entry.path().c_str()) != 0) return fail(errno_error(errno));
    }
    return {};
}

// Removes each managed conflict mod (its file, reference and hash) and drops
// its id from `managed`; returns whether the record changed. A file that
// cannot be removed stays. Changes `meta` in memory only.
bool disable_client_conflicts(const fs::path& instance_dir, InstanceMeta& meta) {
    bool changed = false;
    for (std::string_view id : client_conflict_ids) {
        auto listed = std::find(meta.managed.begin(), meta.managed.end(), id);
        if (listed == meta.managed.end()) continue;
        auto found = std::find_if(meta.content.begin(), meta.content.end(), [&](const auto& item) {
            return item.second.project_id == id && starts_with(item.first, mods_prefix);
        });
        if (found != meta.content.end()) {
            std::string name = found->first.substr(mods_prefix.size());
            std::error_code ec;
            bool enabled = fs::exists(instance_dir / "mods" / name, ec);
            std::string file = enabled ? name : name + ".disabled";
            // A file that cannot go stays, with its reference; the id still leaves managed.
            (void)remove_content(instance_dir, meta, ContentKind::mod, file);
        }
        std::erase(meta.managed, std::string(id));
        changed = true;
    }
    return changed;
}

}  // namespace

bool has_fabric_api(const fs::path& instance_dir, const InstanceMeta& meta) {
    for (const auto& [key, ref] : meta.content)
        if (ref.project_id == fabric_api_project_id) return true;
    auto names = mod_folder_names(instance_dir / "mods");
    return std::any_of(names.begin(), names.end(),
                       [](const std::string& name) { return starts_with(name, "fabric-api-"); });
}

Async<Result<bool>> sync_client_mod(ModrinthClient modrinth, fs::path instance_dir, InstanceMeta& meta,
                                    std::optional<fs::path> build, TaskProgress& progress) {
    asio::thread_pool& files_pool = modrinth.http->blocking_pool();
    bool changed = false;
    if (!meta.corvanel_client) build.reset();

    CO_CHECK_AWAIT(offload(files_pool, [mods = instance_dir / "mods"] { return clear_client_files(mods); }));

    CO_TRY_AWAIT(bool has_api, offload(files_pool, [&] { return has_fabric_api(instance_dir, meta); }));
    if (build && !has_api) {
        set_task_step(progress, "Adding Fabric API for Corvanel Client");
        std::vector<std::string> items{std::string(fabric_api_slug)};
        auto installing =
            install_content(instance_dir, modrinth, meta, std::move(items), ContentKind::mod, false, progress);
        CO_CHECK_AWAIT(std::move(installing));
        changed = true;
    }

    CO_TRY_AWAIT(bool disabled, offload(files_pool, [&] { return disable_client_conflicts(instance_dir, meta); }));
    co_return changed || disabled;
}

void apply_client_mod_changes(InstanceMeta& current, const InstanceMeta& before, const InstanceMeta& after) {
    auto merge = [](auto& into, const auto& old_map, const auto& new_map) {
        for (const auto& [key, value] : old_map)
            if (!new_map.contains(key)) into.erase(key);
        for (const auto& [key, value] : new_map) {
            auto old_value = old_map.find(key);
            if (old_value == old_map.end() || !(old_value->second == value)) into.insert_or_assign(key, value);
        }
    };
    merge(current.content, before.content, after.content);
    merge(current.hash_cache, before.hash_cache, after.hash_cache);
    for (const auto& id : before.managed)
        if (std::find(after.managed.begin(), after.managed.end(), id) == after.managed.end())
            std::erase(current.managed, id);
}

}  // namespace corvanel
