#include "core/content/datapack.hpp"

#include "core/net/download.hpp"
#include "core/support/files.hpp"

namespace corvanel {
namespace {

// The chosen version as it is, else the first release for the game version, else the first build.
Async<Result<Version>> datapack_version(ModrinthClient modrinth, std::string project_id,
                                        std::optional<std::string> version_id, std::string minecraft) {
    if (!modrinth.http) co_return fail("the HTTP client is not ready");
    if (version_id) {
        std::string address = modrinth.api + "/version/" + encode_path_segment(*version_id);
        auto fetching = fetch_json<Version>(*modrinth.http, address, modrinth_reply_limit);
        co_return co_await std::move(fetching);
    }
    std::string address =
        with_query(modrinth.api + "/project/" + encode_path_segment(project_id) + "/version",
                   {{"loaders", R"(["datapack"])"}, {"game_versions", game_versions_value(minecraft)}});
    CO_TRY_AWAIT(auto versions, fetch_json<std::vector<Version>>(*modrinth.http, address, modrinth_reply_limit));
    if (versions.empty()) co_return fail("No datapack build for Minecraft " + minecraft);
    for (auto& version : versions)
        if (version.version_type == "release") co_return std::move(version);
    co_return std::move(versions.front());
}

// Written through a temporary file and a rename once size and digest match,
// so a failed or tampered download leaves the old file as it was.
Async<Status> fetch_file(HttpClientPtr http, TaskProgressPtr progress, DownloadItem item) {
    std::vector<DownloadItem> items;
    items.push_back(std::move(item));
    CO_TRY_AWAIT(auto summary, download_files(*http, std::move(items), *progress, single_file_limit));
    (void)summary;
    co_return Status{};
}

// The name without any "/", ":" or "\".
std::string strip_path_chars(std::string_view name) {
    std::string out;
    for (char c : name)
        if (c != '/' && c != ':' && c != '\\') out += c;
    return out;
}

}  // namespace

bool is_world_name(std::string_view name) {
    return !name.empty() && name != ".." && name.find_first_of("/:\\") == std::string_view::npos;
}

Async<Result<Json>> install_datapack_task(TaskProgressPtr progress, ModrinthClient modrinth, DatapackInstall install) {
    set_task_step(*progress, "Finding the datapack for this Minecraft version");
    CO_TRY_AWAIT(auto version, datapack_version(modrinth, install.project_id, install.version_id, install.minecraft));
    const VersionFile* file = main_file(version);
    if (!file) co_return fail("This datapack version has no file");
    std::string name = strip_path_chars(file->filename);
    // ".." or "" would name the folder itself.
    CO_TRY(check_file_name(name));
    CO_TRY(check_download_url(file->url));
    ExpectedHash hash = CO_TRY(checked_file_hash(*file));

    fs::path folder = install.world_dir / "datapacks";
    CO_TRY(create_dirs(folder));
    CO_CHECK_AWAIT(fetch_file(modrinth.http, progress, DownloadItem{file->url, folder / name, file->size, hash}));

    Json result = Json::object();
    result["datapack"] = name;
    result["instance_id"] = install.instance_id;
    result["world"] = install.world;
    co_return result;
}

}  // namespace corvanel
