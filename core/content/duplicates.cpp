/*
 * Compares jars newly put in a mods folder with the enabled jars that were there before, by the
 * mod id in their metadata. The search reads the folder as it is now, so the new jars must already
 * be in it. Refusal builds on that search and deletes the new jars again when it finds a match.
 */
#include "core/content/duplicates.hpp"

#include <dirent.h>

#include <memory>
#include <system_error>
#include <unordered_map>

#include "core/client/files.hpp"
#include "core/support/text.hpp"

namespace corvanel {
namespace {

struct FolderJar {
    std::string file;
    std::shared_ptr<const JarMeta> meta;
};

// The enabled jars of the folder with their metadata, in the folder's order.
std::vector<FolderJar> enabled_jars(const fs::path& mods, JarMetaCache& cache) {
    std::vector<FolderJar> jars;
    DIR* dir = ::opendir(mods.c_str());
    if (!dir) return jars;
    int dir_fd = ::dirfd(dir);
    // Passed to each read below together with the open folder's descriptor, which is valid only
    // until closedir.
    JarMetaCache::Folder& cached = cache.folder(mods);
    while (const struct dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (!ends_with(name, ".jar") || is_client_file(name)) continue;
        auto stamp = stamp_at(dir_fd, entry->d_name);
        if (!stamp) continue;
        if (auto meta = cache.read(cached, dir_fd, name, *stamp)) jars.push_back({name, std::move(meta)});
    }
    ::closedir(dir);
    return jars;
}

}  // namespace

std::set<std::string> folder_names(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    // An error ends the walk and keeps the names gathered so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.insert(it->path().filename().string());
    return names;
}

std::vector<DuplicateMod> find_duplicate_mods(const fs::path& mods, const std::set<std::string>& added,
                                              JarMetaCache& cache) {
    auto jars = enabled_jars(mods, cache);
    // The keys view ids owned by the metadata that `jars` holds, so `jars` must stay unchanged
    // while this map is in use. emplace keeps the first jar in folder order when several share an
    // id.
    std::unordered_map<std::string_view, const FolderJar*> present;
    for (const auto& jar : jars)
        if (!added.contains(jar.file)) present.emplace(jar.meta->id, &jar);

    std::vector<DuplicateMod> found;
    for (const auto& jar : jars) {
        // Two added jars sharing an id are not matched with each other, as `present` holds only
        // the others.
        if (!added.contains(jar.file)) continue;
        auto there = present.find(jar.meta->id);
        if (there != present.end()) found.push_back({there->second->meta->name, jar.file, there->second->file});
    }
    return found;
}

Status refuse_duplicate_mods(const fs::path& mods, const std::set<std::string>& added, JarMetaCache& cache) {
    auto duplicates = find_duplicate_mods(mods, added, cache);
    if (duplicates.empty()) return {};
    std::error_code ignored;
    // One duplicate takes back the whole set: with a.jar and b.jar added and only b.jar a copy,
    // both go.
    for (const auto& file : added) fs::remove(mods / file, ignored);
    std::string message;
    for (const auto& copy : duplicates) {
        if (!message.empty()) message += " ";
        message += copy.name + " is already in this instance's mods folder as " + copy.existing + ".";
    }
    message += " Nothing was added: remove that copy from the instance's Content tab first to install this one.";
    return fail(std::move(message));
}

}  // namespace corvanel
