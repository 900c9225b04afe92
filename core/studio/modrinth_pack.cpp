#include "core/studio/modrinth_pack.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/net/download.hpp"
#include "core/studio/render.hpp"
#include "core/support/text.hpp"
#include "core/support/unicode.hpp"

namespace corvanel {

namespace {

constexpr std::size_t shortest_pack_url = 25;

Result<std::vector<std::string>> slots_of(fs::path zip) { return list_pack_zip_slots(zip); }

// Served from Modrinth's file server (the URL begins with `cdn_prefix`) and
// named like a zip.
Status check_pack_file(const VersionFile& file, std::string_view cdn_prefix) {
    bool from_cdn = file.url.size() >= shortest_pack_url && starts_with(file.url, cdn_prefix);
    if (!from_cdn || !ends_with(unicode_lower(file.filename), ".zip"))
        return fail("This project's file is not a resource pack zip.");
    return {};
}

// The file's SHA-1 as Modrinth lists it, lower-cased.
Result<std::string> pack_file_sha1(const VersionFile& file) {
    auto sha1 = file.hashes.find("sha1");
    if (sha1 == file.hashes.end()) return fail("Modrinth lists no SHA-1 for this pack.");
    return to_lower_ascii(sha1->second);
}

// The version's primary file, else its first.
Result<VersionFile> pick_pack_file(const Version& version) {
    if (version.files.empty()) return fail("This pack has no file on Modrinth.");
    auto primary =
        std::find_if(version.files.begin(), version.files.end(), [](const VersionFile& f) { return f.primary; });
    return primary != version.files.end() ? *primary : version.files.front();
}

}  // namespace

Async<Result<PackSlots>> download_studio_pack(fs::path data_dir, ModrinthClient modrinth, std::string cdn_prefix,
                                              asio::thread_pool& blocking, std::string project, std::string title) {
    CO_TRY_AWAIT(Version version, pick_project_version(modrinth, project, "", ContentKind::resourcepack));
    VersionFile file = CO_TRY(pick_pack_file(version));
    std::string sha1 = CO_TRY(pack_file_sha1(file));
    CO_TRY(check_pack_file(file, cdn_prefix));
    Source source{PackSource{project, pack_title(title), sha1}};
    CO_TRY(check_studio_source(source));

    // The engine leaves a cached file of this size and digest alone, and
    // writes a new one whole or not at all.
    fs::path cached = studio_pack_path(data_dir, sha1);
    std::vector<DownloadItem> items = {{file.url, cached, file.size, ExpectedHash::sha1(sha1)}};
    CO_CHECK_AWAIT(download_file(*modrinth.http, std::move(items)));

    auto reading = offload(blocking, [cached] { return slots_of(cached); });
    CO_TRY_AWAIT(auto slots, std::move(reading));
    co_return PackSlots{std::move(source), std::move(slots)};
}

}  // namespace corvanel
