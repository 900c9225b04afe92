/*
 * Turns a Modrinth project id into a new instance. The project's builds are listed, one is chosen,
 * its pack file is downloaded to a reserved name in the cache folder, and create_instance builds
 * the instance from it. Checks that can refuse the build come before the reservation; after it,
 * outcomes are held in variables until the file is removed, and only then reported.
 * remove_modpack_cache_files finds leftovers by name, so is_cache_file_name has to change together
 * with reserve_cache_file.
 */
#include "core/packs/modpack_install.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/content/modrinth_requests.hpp"
#include "core/net/download.hpp"
#include "core/net/url.hpp"
#include "core/support/files.hpp"
#include "core/support/text.hpp"

namespace corvanel {
namespace {

// The loader filter travels with the request, so choose_modpack_build does not look at loaders
// again.
Async<Result<std::vector<Version>>> fabric_builds(ModrinthClient modrinth, std::string project_id) {
    std::string address = modrinth.api + "/project/" + encode_path_segment(project_id) + "/version";
    HttpRequest request;
    request.url = with_query(address, QueryParams{{"loaders", std::string(loaders_value(ContentKind::mod))}});
    auto sending = modrinth_send(modrinth, std::move(request), "GET " + address, "");
    CO_TRY_AWAIT(std::string body, std::move(sending));
    auto versions = read_versions(body);
    if (!versions) co_return fail(decode_error(std::move(versions.error())));
    co_return std::move(*versions);
}

// "modpack-<ms>.mrpack", else "modpack-<ms>-2.mrpack"…, created empty so that
// two installs never share it.
Result<fs::path> reserve_cache_file(const fs::path& data_dir, std::uint64_t now) {
    fs::path cache = data_dir / "cache";
    TRY(create_dirs(cache));
    for (std::uint64_t n = 1;; ++n) {
        std::string name = "modpack-" + std::to_string(now) + (n > 1 ? "-" + std::to_string(n) : "") + ".mrpack";
        fs::path path = cache / name;
        // O_EXCL makes the test and the creation one step: a file already there gives EEXIST
        // instead of being opened. The empty file then holds the name until the download.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        // Only a taken name leads to the next number. An error such as a folder without write
        // access would come back for each number, and the loop would not end.
        if (errno != EEXIST) return fail(errno_error(errno).add_context("create " + path.string()));
    }
}

// Errors are dropped, so a file that is already gone or cannot be removed does not change the
// outcome of the install.
void remove_file_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

bool all_digits(std::string_view text) {
    // Empty text is no number, which is what refuses "modpack-170-.mrpack".
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A name reserve_cache_file gives: "modpack-<ms>.mrpack" or "modpack-<ms>-<n>.mrpack".
bool is_cache_file_name(std::string_view name) {
    constexpr std::string_view prefix = "modpack-", suffix = ".mrpack";
    if (!name.starts_with(prefix) || !name.ends_with(suffix) || name.size() <= prefix.size() + suffix.size())
        return false;
    name = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    // "modpack-170-2.mrpack" has been cut to "170-2" here, so `ms` is "170" and the last line
    // checks "2". Without a dash `ms` is the whole rest.
    std::string_view ms = name.substr(0, name.find('-'));
    if (!all_digits(ms)) return false;
    return ms.size() == name.size() || all_digits(name.substr(ms.size() + 1));
}

}  // namespace

// The name alone marks a file as left over, so running this beside an install would remove that
// install's file too. A missing cache folder sets `ec`, and the loop does not start.
void remove_modpack_cache_files(const fs::path& data_dir) {
    std::error_code ec;
    for (fs::directory_iterator it(data_dir / "cache", ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        // The link's own status is used, so a link with such a name stays in place.
        if (is_cache_file_name(it->path().filename().native()) && fs::is_regular_file(it->symlink_status(type_ec)))
            remove_file_quietly(it->path());
    }
}

// From a beta followed by two releases the first release is taken; without a release it is the
// first build, whatever its type. The result holds copies and does not depend on `versions`
// afterwards.
Result<ModpackBuild> choose_modpack_build(const std::vector<Version>& versions) {
    if (versions.empty()) return fail("This modpack has no Fabric build");
    const Version* chosen = &versions.front();
    for (const Version& version : versions)
        if (version.version_type == "release") {
            chosen = &version;
            break;
        }
    // front() needs a list that is not empty, so both lists are tested before use. Only the chosen
    // build is looked at; another is not tried in its place.
    if (chosen->game_versions.empty()) return fail("This modpack names no Minecraft version");
    if (chosen->files.empty()) return fail("This modpack has no .mrpack file");
    const VersionFile* file = &chosen->files.front();
    for (const VersionFile& candidate : chosen->files)
        if (candidate.primary) {
            file = &candidate;
            break;
        }
    if (!file->filename.ends_with(".mrpack")) return fail("This modpack has no .mrpack file");
    return ModpackBuild{chosen->game_versions.front(), *file};
}

Async<Result<Json>> install_modpack_task(CreateContext context, std::string project_id, std::string title,
                                         std::uint32_t memory_mb, TaskProgressPtr progress) {
    if (!context.client) co_return fail("cannot build HTTP client");
    asio::thread_pool& files = context.client->blocking_pool();
    set_task_step(*progress, "Finding the modpack's newest Fabric build");
    auto listing = fabric_builds(modrinth_client(context.client, context.endpoints), project_id);
    CO_TRY_AWAIT(std::vector<Version> versions, std::move(listing));
    ModpackBuild build = CO_TRY(choose_modpack_build(versions));
    // The file is fetched like a pack's own files: over https from an allowed host, checked as it streams.
    if (!is_allowed_download_url(build.file.url, context.endpoints.mrpack_hosts))
        co_return fail(build.file.filename + " has no download from an allowed host");
    // The last check that can refuse the build, made while there is no cache file to clean up.
    ExpectedHash hash = CO_TRY(checked_file_hash(build.file));

    set_task_step(*progress, "Downloading " + build.file.filename);
    auto reserving = offload(
        files, [data_dir = context.data_dir, now = context.clock()] { return reserve_cache_file(data_dir, now); });
    CO_TRY_AWAIT(fs::path pack_file, std::move(reserving));
    // A private record: this download's counters are not the task's.
    auto downloading = download_file(*context.client, {DownloadItem{build.file.url, pack_file, build.file.size, hash}});
    // Awaited without CO_TRY_AWAIT, which would return on failure before the cache file is
    // removed.
    auto downloaded = co_await std::move(downloading);
    // A placeholder until creation runs. Its empty error is not reported, because a failed
    // download returns its own error first.
    Result<CreatedInstance> created = fail(Error(""));
    if (downloaded) {
        NewInstanceRequest request;
        request.source = NewInstanceSource{NewInstanceKind::mrpack, pack_file};
        // Cut by code points, so a character of several bytes is not split.
        request.name = std::string(truncate_code_points(title, modpack_name_limit));
        request.minecraft = build.minecraft;
        request.memory_mb = memory_mb;
        auto creating = create_instance(context, std::move(request), progress);
        created = co_await std::move(creating);
    }
    // Reached after success, a failed download and a failed creation alike. It waits for
    // create_instance, which is given this path as its source, and is awaited itself so that
    // removal has been tried before the caller hears the outcome.
    auto removing = offload(files, [pack_file] {
        remove_file_quietly(pack_file);
        return Status{};
    });
    (void)co_await std::move(removing);
    if (!downloaded) co_return fail(std::move(downloaded).error());
    if (!created) co_return fail(std::move(created).error());
    Json result = Json::object();
    result["instance_id"] = created->meta.id;
    result["report"] = install_report_to_json(created->report);
    co_return result;
}

}  // namespace corvanel
