/*
 * Turns a received share into a running install. start_share_install reads the kind: a pack goes
 * to the content installer for an instance the player picked, while a modpack becomes a task that
 * creates an instance of its own. The checks made here on the share come before a task is spawned,
 * so their messages answer the command directly. The modpack task works from the ShareInstall
 * copied at the start and uses app only for the install guard, the clock and the record locks.
 */
#include "app/online/share_install.hpp"

#include <cstdint>
#include <filesystem>
#include <vector>

#include "app/content.hpp"
#include "app/tasks.hpp"
#include "core/client/builds.hpp"
#include "core/content/install.hpp"
#include "core/create/new_instance.hpp"
#include "core/instances/list.hpp"
#include "core/net/endpoints.hpp"
#include "core/net/http.hpp"
#include "core/online/shares.hpp"
#include "core/support/paths.hpp"
#include "core/support/progress.hpp"

namespace corvanel {
namespace {

// Everything a modpack share's task needs, copied when it starts.
struct ShareInstall {
    std::string title;
    std::string minecraft;
    std::vector<std::string> mods;   // "version:" references
    std::vector<std::string> packs;  // the same, resource packs
    std::uint32_t memory_mb = 4096;
    std::filesystem::path data_dir;
    ClientBuilds client_builds;
    HttpClientPtr client;
    Endpoints endpoints;
};

// Creates the instance ("fabric-api" first, then the mods; the launcher's
// client when one ships for the version), then adds the packs one by one.
// {"instance_id", "report", "skipped"}. `app` must outlive the wait.
Async<Result<Json>> share_install_task(App& app, ShareInstall job, TaskProgressPtr progress);

// Gives a reference into object, or to one shared null that lives as long as the program. Lookups
// can therefore be chained without checks: a share with no payload yields null, and a member of
// that null is null again. The result must not outlive object.
const Json& member_or_null(const Json& object, const char* name) {
    static const Json null_value;
    if (!object.is_object()) return null_value;
    auto it = object.find(name);
    return it == object.end() ? null_value : *it;
}

std::optional<std::string> text_of(const Json& value) {
    if (!value.is_string()) return std::nullopt;
    return value.get<std::string>();
}

Result<std::string> start_pack_install(CommandContext& ctx, const Json& payload, const std::string& title,
                                       const std::optional<std::string>& instance) {
    if (!instance) return fail("Pick the instance to add the pack to.");
    std::string project = text_of(member_or_null(payload, "project")).value_or("");
    // Anything but a Modrinth version id would reach the API as part of a path.
    std::optional<std::string> version = text_of(member_or_null(payload, "version"));
    // A version that fails the check is dropped, not refused; the install then starts with no
    // version given.
    if (version && !is_modrinth_version_id(*version)) version.reset();
    return start_content_install(ctx, *instance, project, title, version, ContentKind::resourcepack);
}

Result<std::string> start_modpack_install(CommandContext& ctx, const Json& payload, const std::string& title) {
    auto minecraft = text_of(member_or_null(payload, "minecraft"));
    // The version names folders under versions/: one plain name or none.
    if (!minecraft || !check_file_name(*minecraft)) return fail("This modpack names no Minecraft version.");
    App& app = ctx.app;
    // Filled by position, so the order must match the fields of ShareInstall. The memory setting
    // is read now; a later change to it does not reach this install.
    ShareInstall job{title,
                     *minecraft,
                     share_items(member_or_null(payload, "mods")),
                     share_items(member_or_null(payload, "packs")),
                     current_settings(app).default_memory_mb,
                     app.data_dir,
                     app.client_builds,
                     app.http_client,
                     app.endpoints};
    // Both lambdas hold the job by value, since the locals of this function may be gone when they
    // run. share_install_task takes it by value too, so the coroutine owns its copy even after the
    // lambda is destroyed.
    auto factory = [&app, job](TaskProgressPtr progress) -> TaskBody {
        return [&app, job, progress] { return share_install_task(app, job, progress); };
    };
    return spawn_task(ctx, installing_task_label(title), factory);
}

}  // namespace

Result<std::string> start_share_install(CommandContext& ctx, const Json& share,
                                        const std::optional<std::string>& instance) {
    const Json& payload = member_or_null(share, "payload");
    std::string title = text_of(member_or_null(share, "title")).value_or("Shared");
    auto kind = text_of(member_or_null(share, "kind"));
    // An absent kind compares unequal to both names and so ends at the refusal below, like an
    // unknown one.
    if (kind == "pack") return start_pack_install(ctx, payload, title, instance);
    if (kind == "modpack") return start_modpack_install(ctx, payload, title);
    return fail("This share cannot be installed.");
}

namespace {

Async<Result<Json>> share_install_task(App& app, ShareInstall job, TaskProgressPtr progress) {
    // Shared game files are being laid down: the storage cleaner waits.
    InstallInProgress installing(app);
    NewInstanceRequest request{{NewInstanceKind::blank, {}}, job.title, job.minecraft, {}, {}, job.memory_mb};
    if (auto build = client_build_for(job.client_builds, job.minecraft)) request.local_jars.push_back(*build);
    request.extra_projects.push_back("fabric-api");
    request.extra_projects.insert(request.extra_projects.end(), job.mods.begin(), job.mods.end());

    CreateContext context{job.client, job.endpoints, job.data_dir, app.clock};
    CO_TRY_AWAIT(CreatedInstance created, create_instance(context, std::move(request), progress));
    fs::path dir = instance_dir(job.data_dir, created.meta.id);

    std::vector<std::string> skipped;
    if (!job.packs.empty()) {
        ModrinthClient modrinth = modrinth_client(job.client, job.endpoints);
        // The references saved below are read from created.meta, which this call is given, so the
        // copy into packs has to come after the wait.
        CO_TRY_AWAIT(skipped, install_content(dir, modrinth, created.meta, job.packs, ContentKind::resourcepack, true,
                                              *progress));
        // The packs' references, saved over the record as it is on disk now.
        auto packs = created.meta.content;
        // The record is written on the client's blocking pool, away from this coroutine; dir and
        // packs are captured by value so that the work holds its own copies.
        auto saving = offload(job.client->blocking_pool(), [&app, dir, packs] {
            return update_instance_meta(app.instance_meta_locks, dir, [&packs](InstanceMeta& meta) -> Status {
                // Merges by key: a key already on disk takes the new reference, and the record's
                // other entries stay as they are.
                for (const auto& [key, ref] : packs) meta.content[key] = ref;
                return {};
            });
        });
        CO_TRY_AWAIT(auto saved, std::move(saving));
        (void)saved;
    }
    Json result = Json::object();
    result["instance_id"] = created.meta.id;
    result["report"] = install_report_to_json(created.report);
    // An empty array when the share has no packs.
    result["skipped"] = skipped;
    co_return result;
}

}  // namespace
}  // namespace corvanel
