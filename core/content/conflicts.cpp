/*
 * Decides which enabled mods of an instance cannot run together and words each finding for the
 * player. check_mods loads the instance's record and hands its versions to find_mod_conflicts,
 * which reads the jars through the cache and builds a table from provided id to version. That
 * table must be complete before any jar is checked, since a dependency may be met by a jar later
 * in the folder. The helpers pass around pointers and string views into the metadata, so the jar
 * list that owns it must outlive them.
 */
#include "core/content/conflicts.hpp"

#include <dirent.h>

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "core/client/files.hpp"
#include "core/content/version_predicate.hpp"
#include "core/content/versions.hpp"
#include "core/instances/instance.hpp"
#include "core/instances/spec.hpp"
#include "core/support/system.hpp"
#include "core/support/text.hpp"

namespace corvanel {
namespace {

using Provided = std::unordered_map<std::string, std::string>;

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

using Jars = std::vector<std::shared_ptr<const JarMeta>>;

// The enabled jars with metadata, in the folder's own order. Each is looked at
// by its name in the open folder, so a large folder costs a stat and a cache
// lookup per jar, with no path built.
Jars enabled_jars(const fs::path& mods, JarMetaCache& cache) {
    Jars jars;
    DIR* dir = ::opendir(mods.c_str());
    // A folder that cannot be opened counts as one without mods, so no issue comes from it.
    if (!dir) return jars;
    // The descriptor belongs to `dir` and ends with closedir(), so it must not be closed
    // separately or used after the loop.
    int dir_fd = ::dirfd(dir);
    JarMetaCache::Folder& cached = cache.folder(mods);
    std::string name;
    while (const struct dirent* entry = ::readdir(dir)) {
        name.assign(entry->d_name);
        if (!is_valid_utf8(name)) name = to_valid_utf8(name);
        // A switched-off mod is named "x.jar.disabled", fails the ".jar" test and so takes no
        // part.
        if (!ends_with(name, ".jar") || is_client_file(name)) continue;
        auto stamp = stamp_at(dir_fd, entry->d_name);
        if (!stamp) continue;
        // The cache reads a jar by its name on disk, which may not be the valid UTF-8 one shown.
        if (auto meta = cache.read(cached, dir_fd, entry->d_name, *stamp)) jars.push_back(std::move(meta));
    }
    ::closedir(dir);
    return jars;
}

// Reports each id that more than one jar carries. `files` names all copies but the last after
// sorting by version, so switching those off leaves the newest: with 1.2.0 and 1.1.0 installed,
// the message lists "1.1.0, 1.2.0" and `files` holds only the 1.1.0 jar. Copies of equal version
// stay in folder order, and the last of them is the one left out.
void duplicate_issues(const Jars& jars, std::vector<ModIssue>& issues) {
    // Groups in the order of each group's first jar.
    std::vector<std::vector<const JarMeta*>> groups;
    std::unordered_map<std::string_view, std::size_t> group_of;
    for (const auto& jar : jars) {
        // groups.size() is the index the next group will get. It is stored only when the id is
        // new, and the group is then added at once to keep the two in step.
        auto [it, added] = group_of.emplace(jar->id, groups.size());
        if (added) groups.emplace_back();
        groups[it->second].push_back(jar.get());
    }
    for (auto& group : groups) {
        if (group.size() < 2) continue;
        std::stable_sort(group.begin(), group.end(), [](const JarMeta* a, const JarMeta* b) {
            return compare_versions(a->version, b->version) < 0;
        });
        std::vector<std::string> versions, files;
        for (const auto* jar : group) versions.push_back(jar->version);
        for (std::size_t i = 0; i + 1 < group.size(); ++i) files.push_back(group[i]->file);
        issues.push_back({"duplicate",
                          group.front()->name + " is installed " + std::to_string(group.size()) + " times (" +
                              joined(versions, ", ") + "). Keep one.",
                          files});
    }
}

// Reports each dependency of one jar that is absent or has the wrong version. An absent id needs
// no version test, so it is reported and skipped first. Java and Minecraft come from the instance
// and not from a mod, which is why their mismatches get wording of their own.
void dependency_issues(const JarMeta& jar, const Provided& provided, const std::string& minecraft,
                       std::uint32_t java_major, std::vector<ModIssue>& issues) {
    for (const auto& dependency : jar.depends) {
        // Mods may name Fabric API by the id "fabric"; both ids are looked up, and shown, as
        // "fabric-api".
        std::string id = dependency.id == "fabric" ? "fabric-api" : dependency.id;
        auto found = provided.find(id);
        if (found == provided.end()) {
            issues.push_back({"missing", jar.name + " needs " + id + ", which is not installed.", {jar.file}});
            continue;
        }
        if (version_predicate_matches(found->second, dependency.alternatives)) continue;
        std::string wanted = joined(dependency.alternatives, " or ");
        if (id == "java") {
            issues.push_back({"missing",
                              jar.name + " needs Java " + wanted + ", and this instance runs Java " +
                                  std::to_string(java_major) + ".",
                              {jar.file}});
        } else if (id == "minecraft") {
            issues.push_back(
                {"minecraft",
                 jar.name + " is made for Minecraft " + wanted + ", and this instance is " + minecraft + ".",
                 {jar.file}});
        } else {
            issues.push_back({"missing",
                              jar.name + " needs " + id + " " + wanted + ", and " + found->second + " is installed.",
                              {jar.file}});
        }
    }
}

// The first jar of each id, in the folder's order.
using FirstById = std::unordered_map<std::string_view, const JarMeta*>;

FirstById first_by_id(const Jars& jars) {
    FirstById first;
    // emplace() leaves an existing entry alone, so later copies of an id are ignored.
    for (const auto& jar : jars) first.emplace(jar->id, jar.get());
    return first;
}

const JarMeta* first_with_id(const FirstById& first, std::string_view id) {
    auto it = first.find(id);
    return it == first.end() ? nullptr : it->second;
}

// Reports the mods that this jar declares it breaks with, when the provided version matches the
// declared one. An id absent from `provided` cannot clash.
void breaks_issues(const JarMeta& jar, const FirstById& jars, const Provided& provided, std::vector<ModIssue>& issues) {
    for (const auto& broken : jar.breaks) {
        if (broken.id == "minecraft") continue;
        auto found = provided.find(broken.id);
        if (found == provided.end() || !version_predicate_matches(found->second, broken.alternatives)) continue;
        // An id can be provided without being any jar's own id, as "fabricloader" is. There is
        // then no target: the message shows the id itself, and only the declaring jar is offered
        // for switching off.
        const JarMeta* target = first_with_id(jars, broken.id);
        ModIssue issue{
            "breaks", jar.name + " does not work with " + (target ? target->name : broken.id) + ".", {jar.file}};
        if (target) issue.files.push_back(target->file);
        issues.push_back(std::move(issue));
    }
}

}  // namespace

std::vector<ModIssue> find_mod_conflicts(const fs::path& instance_dir, const std::string& minecraft,
                                         const std::string& fabric_loader, std::uint32_t java_major,
                                         JarMetaCache& cache) {
    // Mods are tested against the game's version as Fabric Loader names it.
    Provided provided{{"minecraft", fabric_minecraft_version(minecraft)},
                      {"fabricloader", fabric_loader},
                      {"fabric-loader", fabric_loader},
                      {"mixinextras", "0.5.0"},
                      {"java", std::to_string(java_major)}};
    // Keeps the metadata alive for the raw pointers and string views used from here on.
    auto jars = enabled_jars(instance_dir / "mods", cache);
    // The first provider of an id wins; nothing replaces the instance's own entries.
    for (const auto& jar : jars)
        for (const auto& [id, version] : jar->provides) provided.emplace(id, version);

    std::vector<ModIssue> issues;
    duplicate_issues(jars, issues);
    FirstById first = first_by_id(jars);
    for (const auto& jar : jars) {
        dependency_issues(*jar, provided, minecraft, java_major, issues);
        breaks_issues(*jar, first, provided, issues);
    }
    // These clashes are tested by the jars' own ids alone, whatever their versions and whether or
    // not the mods declare them.
    for (const auto& pair : conflict_pairs) {
        const JarMeta* one = first_with_id(first, pair.first);
        const JarMeta* other = first_with_id(first, pair.second);
        if (one && other)
            issues.push_back(
                {"breaks", std::string(pair.explanation) + ": turn one of them off.", {one->file, other->file}});
    }
    return issues;
}

// The installed Java is not looked at with fast_java. Otherwise 21 stands in both for a spec that
// does not load and for a version without a readable major number.
std::uint32_t instance_java_major(const fs::path& instance_dir, bool fast_java) {
    if (fast_java) return 25;
    auto spec = load_instance_spec(instance_dir);
    if (!spec) return 21;
    return version_major(spec->java_version).value_or(21);
}

Result<std::vector<ModIssue>> check_mods(const fs::path& instance_dir, JarMetaCache& cache) {
    InstanceGame game = TRY(load_instance_game(instance_dir));
    return find_mod_conflicts(instance_dir, game.minecraft, game.fabric_loader,
                              instance_java_major(instance_dir, game.fast_java), cache);
}

}  // namespace corvanel
