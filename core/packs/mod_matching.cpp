/*
 * Brings the mods of another launcher's instance into a new one, as a fresh download where
 * Modrinth knows the jar and as a copy where it does not. match_mods_with_modrinth drives the
 * work: the source folder is scanned, switched-off jars are settled from their own metadata, and
 * the hashes of the enabled ones are looked up. Jars without a known project and projects that
 * were not installed end in one list, which bring_leftovers copies or reports. File work runs on
 * the HTTP client's blocking pool with its own copies of paths and text, so those jobs never touch
 * `meta` or `result`.
 */
#include "core/packs/mod_matching.hpp"

#include <set>

#include "core/content/install.hpp"
#include "core/content/jar_meta.hpp"
#include "core/content/version_predicate.hpp"
#include "core/support/digest.hpp"
#include "core/support/files.hpp"
#include "core/support/text.hpp"

namespace corvanel {
namespace {

constexpr std::string_view disabled_suffix = ".disabled";

// A file name's raw bytes need not be UTF-8, and this text ends up in report lines.
std::string file_name_text(const fs::path& path) { return to_valid_utf8(path.filename().native()); }

// The suffix is cut first, so a switched-off copy is recognised too: "corvanel-bench.jar.disabled"
// becomes "corvanel-bench.jar" and matches. Client jars match by prefix, the benchmark jar only by
// its whole name.
bool is_launcher_own_jar(std::string_view name) {
    std::string_view stem = name;
    if (stem.size() >= disabled_suffix.size() && stem.ends_with(disabled_suffix))
        stem.remove_suffix(disabled_suffix.size());
    return stem.starts_with("corvanel-client-") || stem == "corvanel-bench.jar";
}

// Copies under the file's own name; a file of that name already there wins.
Result<bool> copy_unless_present(const fs::path& jar, const fs::path& mods) {
    fs::path target = mods / jar.filename();
    std::error_code ec;
    // Asks about the entry itself, not what a link points to, so even a dangling link counts as
    // present. The false result means nothing was copied and is no error.
    if (fs::exists(fs::symlink_status(target, ec))) return false;
    // With copy_options::none an existing target is an error, so a file that turns up after the
    // check is not overwritten. The mods folder must exist by now; both callers create it first.
    fs::copy_file(jar, target, fs::copy_options::none, ec);
    if (ec) return fail(system_error(ec));
    return true;
}

std::string display_name(const JsonNode& fabric_mod, const fs::path& jar) {
    return json_string_member(fabric_mod, "name").value_or(file_name_text(jar));
}

// The "minecraft" of the jar's "depends": its alternatives, and the text that
// names them to the player. Without one, every version fits.
struct MinecraftRequirement {
    std::vector<std::string> alternatives = {"*"};
    std::string text = "*";
};

// A missing "depends", one that is no object, and one without "minecraft" all keep the default
// "*". Alternatives "1.20.1" and "1.21" give the text "1.20.1 or 1.21".
MinecraftRequirement minecraft_requirement(const JsonNode& fabric_mod) {
    MinecraftRequirement out;
    const JsonNode* depends = json_member(fabric_mod, "depends");
    if (!depends || depends->kind != JsonNode::Kind::object) return out;
    const JsonNode* minecraft = json_member(*depends, "minecraft");
    if (!minecraft) return out;
    out.alternatives = predicate_alternatives(*minecraft);
    // Drops the default "*", which the joined text would otherwise start with.
    out.text.clear();
    for (std::size_t i = 0; i < out.alternatives.size(); ++i) out.text += (i ? " or " : "") + out.alternatives[i];
    return out;
}

// Why a jar without a usable fabric.mod.json stays behind: none at all is no
// Fabric mod, one that cannot be read is a mod Fabric would refuse too.
std::string unreadable_reason(const fs::path& jar, std::string_view no_mod_json) {
    if (has_fabric_mod_json(jar)) return "fabric.mod.json could not be read";
    return std::string(no_mod_json);
}

// Switched-off jars: copied still switched off when they fit, else reported.
Result<ImportResult> bring_switched_off(std::vector<fs::path> jars, fs::path instance_dir, std::string minecraft) {
    ImportResult out;
    fs::path mods = instance_dir / "mods";
    TRY(create_dirs(mods));
    std::uint64_t copied = 0;
    for (const fs::path& jar : jars) {
        std::string name = file_name_text(jar);
        auto fabric_mod = read_fabric_mod_json(jar);
        if (!fabric_mod) {
            // A jar that does not qualify costs one report line and the loop goes on, while a
            // failed copy further down ends the whole run through TRY.
            out.skipped.emplace_back(
                name, unreadable_reason(jar, "Not a Fabric mod") + " (switched off in the other launcher)");
            continue;
        }
        auto requirement = minecraft_requirement(*fabric_mod);
        if (minecraft_version_matches(requirement.alternatives, minecraft)) {
            // The file name is kept, ".disabled" included, which is what keeps the mod switched
            // off. A jar whose name is already taken is neither counted nor reported.
            if (TRY(copy_unless_present(jar, mods))) ++copied;
        } else {
            out.skipped.emplace_back(
                name, "Made for Minecraft " + requirement.text + " (switched off in the other launcher)");
        }
    }
    if (copied > 0) out.copied.push_back(std::to_string(copied) + " mods that were switched off, still switched off");
    return out;
}

// Jars Modrinth could not give a build for: copied as they are when they fit.
Result<ImportResult> bring_leftovers(std::vector<fs::path> jars, fs::path instance_dir, std::string minecraft) {
    ImportResult out;
    fs::path mods = instance_dir / "mods";
    TRY(create_dirs(mods));
    for (const fs::path& jar : jars) {
        std::string name = file_name_text(jar);
        auto fabric_mod = read_fabric_mod_json(jar);
        if (!fabric_mod) {
            out.skipped.emplace_back(
                name, unreadable_reason(jar,
                                        "Not a Fabric mod (no fabric.mod.json), for example a Forge mod or a "
                                        "launcher's internal jar"));
            continue;
        }
        auto requirement = minecraft_requirement(*fabric_mod);
        if (minecraft_version_matches(requirement.alternatives, minecraft)) {
            // Listed under the mod's own name, while skipped jars go by file name. A jar whose
            // name is already taken gets no line.
            if (TRY(copy_unless_present(jar, mods))) out.copied_mods.push_back(display_name(*fabric_mod, jar));
        } else {
            out.skipped.emplace_back(name, "Made for Minecraft " + requirement.text + ", and no build for " +
                                               minecraft + " was found on Modrinth");
        }
    }
    return out;
}

// The jars of the source's mods folder, without the launcher's own client and
// benchmark jars. A missing folder holds nothing; a jar that cannot be read fails.
Result<ModsFolderScan> scan_mods_folder(const fs::path& mods_folder) {
    ModsFolderScan scan;
    std::error_code ec;
    fs::directory_iterator it(mods_folder, ec);
    if (ec) return scan;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path& path = it->path();
        std::string name = file_name_text(path);
        std::error_code kind_ec;
        // Links are followed, so a link to a jar counts. A folder, a dangling link or an entry
        // whose type cannot be read is passed over.
        if (!fs::is_regular_file(path, kind_ec)) continue;
        if (is_launcher_own_jar(name)) continue;
        if (name.ends_with(".jar.disabled")) {
            scan.switched_off.push_back(path);
        } else if (name.ends_with(".jar")) {
            // Hashing reads the whole jar, so it is spent only on enabled jars, whose hashes the
            // lookup needs.
            std::string sha1 = TRY(file_digest_hex(HashKind::sha1, path));
            scan.enabled.insert_or_assign(std::move(sha1), path);
        }
    }
    return scan;
}

}  // namespace

// `from` is the function's own value, so its elements can be moved out; each list keeps its order.
void append(ImportResult& to, ImportResult from) {
    auto add = [](auto& a, auto& b) {
        a.insert(a.end(), std::make_move_iterator(b.begin()), std::make_move_iterator(b.end()));
    };
    add(to.downloaded, from.downloaded);
    add(to.copied_mods, from.copied_mods);
    add(to.copied, from.copied);
    add(to.skipped, from.skipped);
    add(to.notes, from.notes);
}

Async<Status> match_mods_with_modrinth(fs::path mods_folder, fs::path instance_dir, ModrinthClient modrinth,
                                       InstanceMeta& meta, ImportResult& result, TaskProgress& progress) {
    // Must come before the next line, which goes through this pointer to reach the pool.
    if (!modrinth.http) co_return fail("the HTTP client is not ready");
    asio::thread_pool& files = modrinth.http->blocking_pool();
    set_task_step(progress, "Matching mods with Modrinth");
    CO_TRY_AWAIT(ModsFolderScan scan, offload(files, [mods_folder] { return scan_mods_folder(mods_folder); }));
    // The pool jobs get copies of this string instead of reaching into `meta`, which the install
    // changes.
    std::string minecraft = meta.minecraft;

    // Comes before the early return below, so a folder with nothing but switched-off jars still
    // has them brought across.
    if (!scan.switched_off.empty()) {
        auto bringing = offload(files, [jars = scan.switched_off, instance_dir, minecraft] {
            return bring_switched_off(jars, instance_dir, minecraft);
        });
        CO_TRY_AWAIT(ImportResult brought, std::move(bringing));
        append(result, std::move(brought));
    }
    if (scan.enabled.empty()) co_return Status{};

    std::vector<std::string> hashes;
    for (const auto& [sha1, jar] : scan.enabled) hashes.push_back(sha1);
    auto looking_up = versions_by_hashes(modrinth, std::move(hashes));
    auto known = co_await std::move(looking_up);  // Modrinth down: every jar takes the fallback

    std::vector<std::string> projects;
    std::map<std::string, fs::path> jar_of_project;
    std::vector<fs::path> leftovers;
    for (const auto& [sha1, jar] : scan.enabled) {
        // After a failed lookup there is no map to search, so an empty iterator stands in; the
        // next line tests `known` first and never compares it.
        auto found = known ? known->find(sha1) : VersionsByHash::iterator{};
        if (known && found != known->end()) {
            projects.push_back(found->second.project_id);
            // Remembers which jar to fall back on if the project is not installed. Of two jars of
            // one project, the later in SHA-1 order is kept.
            jar_of_project.insert_or_assign(found->second.project_id, jar);
        } else {
            leftovers.push_back(jar);
        }
    }

    // The install adds its references to the same map, so the titles from before are what tells
    // new mods from old ones.
    std::set<std::string> titles_before;
    for (const auto& [key, ref] : meta.content) titles_before.insert(ref.title);
    std::vector<std::string> not_installed;
    if (!projects.empty()) {
        // A failed install may already have added references; this copy lets them be undone.
        const ContentMap content_before = meta.content;
        auto installing = install_content(instance_dir, modrinth, meta, projects, ContentKind::mod, true, progress);
        auto installed = co_await std::move(installing);
        // Modrinth could not be asked: the jars come across as they are, as
        // when the hash lookup fails, and none of its references stays.
        if (!installed && !is_service_unreachable(installed.error().kind()))
            co_return fail(std::move(installed.error()));
        // Has to happen before the loop over `meta.content` below, which would otherwise report
        // mods as downloaded that are then copied instead.
        if (!installed) meta.content = content_before;
        // When Modrinth could not be reached, every requested project counts as not installed and
        // falls back to its jar.
        not_installed = installed ? std::move(*installed) : projects;
    }
    // Compares with the earlier titles rather than with the request, so a mod the install added
    // without being asked for is listed too.
    for (const auto& [key, ref] : meta.content)
        if (ref.kind == ContentKind::mod && !titles_before.contains(ref.title)) result.downloaded.push_back(ref.title);
    // An id that belongs to none of the scanned jars has nothing to copy and is passed over.
    for (const std::string& project : not_installed)
        if (auto jar = jar_of_project.find(project); jar != jar_of_project.end()) leftovers.push_back(jar->second);

    // Also runs with an empty list, and then only makes sure the mods folder exists.
    auto bringing = offload(
        files, [leftovers, instance_dir, minecraft] { return bring_leftovers(leftovers, instance_dir, minecraft); });
    CO_TRY_AWAIT(ImportResult brought, std::move(bringing));
    append(result, std::move(brought));
    co_return Status{};
}

}  // namespace corvanel
