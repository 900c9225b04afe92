#include "app/online/shares.hpp"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "app/commands/content.hpp"
#include "app/commands/installs.hpp"
#include "app/state.hpp"
#include "app/tasks.hpp"
#include "core/content/install.hpp"
#include "core/create/new_instance.hpp"
#include "core/game/client_builds.hpp"
#include "core/instances/list.hpp"

// g++ 12 mistakes Asio's pairing of its frame allocator and deallocator in
// this file's coroutines for a mismatch (a known false positive).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace corvanel {

namespace fs = std::filesystem;

namespace {

const Json& member(const Json& object, const char* key) {
    static const Json null_value;
    if (!object.is_object()) return null_value;
    auto found = object.find(key);
    return found == object.end() ? null_value : *found;
}

std::optional<std::string> text_member(const Json& object, const char* key) {
    const Json& value = member(object, key);
    if (!value.is_string()) return std::nullopt;
    return value.get<std::string>();
}

bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

struct ModpackShare {
    std::string title;
    std::string minecraft;
    std::vector<std::string> mods;
    std::vector<std::string> packs;
    std::uint32_t memory_mb = 4096;
};

Async<Result<Json>> share_install_task(App& app, ModpackShare share, ClientBuilds builds, TaskProgressPtr progress) {
    InstallInProgress installing(app);
    NewInstanceRequest request;
    request.source.kind = NewInstanceKind::blank;
    request.name = share.title;
    request.minecraft = share.minecraft;
    request.memory_mb = share.memory_mb;
    if (auto build = client_build_for(builds, share.minecraft)) request.local_jars.push_back(*build);
    request.extra_projects.push_back("fabric-api");
    request.extra_projects.insert(request.extra_projects.end(), share.mods.begin(), share.mods.end());

    CreateContext context{app.http_client, app.endpoints, app.data_dir, app.clock};
    CO_TRY_AWAIT(auto created, create_instance(context, std::move(request), progress));
    fs::path dir = instance_dir(app.data_dir, created.meta.id);
    std::vector<std::string> skipped;
    if (!share.packs.empty()) {
        auto adding = install_content(dir, app_modrinth(app), created.meta, share.packs, ContentKind::resourcepack,
                                      true, *progress);
        CO_TRY_AWAIT(skipped, std::move(adding));
        auto saved = save_instance_meta(dir, created.meta);
        if (!saved) co_return tl::unexpected(std::move(saved.error()));
    }
    Json result = Json::object();
    result["instance_id"] = created.meta.id;
    result["report"] = install_report_to_json(created.report);
    result["skipped"] = skipped;
    co_return result;
}

}  // namespace

std::optional<std::string> modrinth_version_ref(const Json& item) {
    auto version = text_member(item, "version");
    if (!version || version->size() != 8 || !std::all_of(version->begin(), version->end(), is_ascii_alnum))
        return std::nullopt;
    return "version:" + *version;
}

std::vector<std::string> share_items(const Json& items) {
    std::vector<std::string> refs;
    if (!items.is_array()) return refs;
    for (const auto& item : items)
        if (auto ref = modrinth_version_ref(item)) refs.push_back(std::move(*ref));
    return refs;
}

Result<std::string> start_share_install(CommandContext& ctx, const Json& share,
                                        const std::optional<std::string>& instance) {
    const Json& payload = member(share, "payload");
    std::string title = text_member(share, "title").value_or("Shared");
    auto kind = text_member(share, "kind");
    if (kind == "pack") {
        if (!instance) return fail("Pick the instance to add the pack to.");
        return start_content_install(ctx, *instance, text_member(payload, "project").value_or(""), title,
                                     text_member(payload, "version"), ContentKind::resourcepack);
    }
    if (kind != "modpack") return fail("This share cannot be installed.");
    auto minecraft = text_member(payload, "minecraft");
    if (!minecraft) return fail("This modpack names no Minecraft version.");

    App& app = ctx.app;
    ModpackShare modpack{title, *minecraft, share_items(member(payload, "mods")), share_items(member(payload, "packs")),
                         current_settings(app).default_memory_mb};
    ClientBuilds builds = app.client_builds;
    auto factory = [&app, modpack, builds](TaskProgressPtr progress) -> TaskBody {
        return [&app, modpack, builds, progress] { return share_install_task(app, modpack, builds, progress); };
    };
    return spawn_task(ctx, installing_task_label(title), factory);
}

}  // namespace corvanel
