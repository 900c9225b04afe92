#include "core/studio/game_jars.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <system_error>
#include <utility>

#include "core/archive/zip_reader.hpp"
#include "core/support/files.hpp"
#include "core/support/minisign.hpp"
#include "core/support/paths.hpp"
#include "core/support/text.hpp"

namespace corvanel {

namespace {

struct BrandFile {
    const char* name;
    const char* entry;
};

constexpr std::array<BrandFile, 5> brand_files = {{
    {"small", "assets/minecraft/textures/block/small_amethyst_bud.png"},
    {"medium", "assets/minecraft/textures/block/medium_amethyst_bud.png"},
    {"large", "assets/minecraft/textures/block/large_amethyst_bud.png"},
    {"cluster", "assets/minecraft/textures/block/amethyst_cluster.png"},
    {"shard", "assets/minecraft/textures/item/amethyst_shard.png"},
}};

fs::path brand_dir(const fs::path& data_dir) { return data_dir / "cache" / "brand"; }

// Nothing when the jar has no such entry or it cannot be opened; an error when
// reading it fails part way (or it inflates past the entry limit).
Result<std::optional<std::string>> read_brand_entry(const ZipArchive& jar, const char* name) {
    auto index = jar.find(name);
    if (!index) return std::nullopt;
    auto file = jar.open(*index);
    if (!file) return std::nullopt;
    auto bytes = file->read_all();
    if (!bytes) return fail("read " + std::string(name));
    return std::move(*bytes);
}

// The five pictures of the newest jar that has them all; nothing when none
// has. A picture that cannot be read whole ends the search: an older jar's
// textures are no stand-in for a damaged newer one.
std::optional<std::array<std::string, 5>> brand_bytes_from_jars(const fs::path& data_dir) {
    for (const auto& jar : list_game_jars(data_dir)) {
        auto archive = open_zip_file(jar, "read " + jar.string());
        if (!archive) continue;
        std::array<std::string, 5> bytes;
        bool complete = true;
        for (std::size_t i = 0; i < brand_files.size(); ++i) {
            auto entry = read_brand_entry(*archive, brand_files[i].entry);
            if (!entry) return std::nullopt;
            if (!*entry)
                complete = false;
            else
                bytes[i] = std::move(**entry);
        }
        if (complete) return bytes;
    }
    return std::nullopt;
}

}  // namespace

std::vector<fs::path> list_game_jars(const fs::path& data_dir) {
    struct Candidate {
        fs::path jar;
        struct timespec modified;
    };
    std::vector<Candidate> candidates;
    std::error_code ec;
    fs::path versions = data_dir / "versions";
    for (fs::directory_iterator it(versions, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = to_valid_utf8(it->path().filename().native());
        fs::path jar = versions / it->path().filename() / (name + ".jar");
        struct stat info;
        if (::stat(jar.c_str(), &info) != 0) continue;
        candidates.push_back({jar, info.st_mtim});
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.modified.tv_sec != b.modified.tv_sec) return a.modified.tv_sec > b.modified.tv_sec;
        return a.modified.tv_nsec > b.modified.tv_nsec;
    });
    std::vector<fs::path> jars;
    for (auto& c : candidates) jars.push_back(std::move(c.jar));
    return jars;
}

Result<fs::path> find_game_jar(const fs::path& data_dir, const std::optional<std::string>& version) {
    // A version from an instance's record is a folder name, never a path.
    if (version && is_plain_name(*version)) {
        fs::path jar = data_dir / "versions" / *version / (*version + ".jar");
        if (is_regular(jar)) return jar;
    }
    auto jars = list_game_jars(data_dir);
    if (jars.empty()) return fail(std::string(no_game_jar));
    return jars.front();
}

std::map<std::string, std::string> extract_brand_textures(const fs::path& data_dir) {
    fs::path folder = brand_dir(data_dir);
    bool cached = std::all_of(brand_files.begin(), brand_files.end(),
                              [&](const BrandFile& f) { return is_regular(folder / (std::string(f.name) + ".png")); });
    if (!cached) {
        if (auto bytes = brand_bytes_from_jars(data_dir); bytes && create_dirs(folder)) {
            for (std::size_t i = 0; i < brand_files.size(); ++i) {
                // Replaced whole: a torn picture would be served from the cache for ever.
                if (!write_file_atomic(folder / (std::string(brand_files[i].name) + ".png"), (*bytes)[i])) break;
            }
        }
    }
    std::map<std::string, std::string> urls;
    for (const auto& f : brand_files) {
        if (auto bytes = read_file(folder / (std::string(f.name) + ".png")))
            urls.emplace(f.name, "data:image/png;base64," + encode_base64(*bytes));
    }
    return urls;
}

}  // namespace corvanel
