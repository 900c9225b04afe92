/*
 * Sorts each given path by what it holds and copies it into the matching folder of an instance, or
 * refuses it with a message. add_instance_files hands each path to add_one, which checks the name
 * and the file type and passes folders to add_folder, .zip files to add_pack and .jar files to
 * add_mod. These look only at marker entries and metadata, then go through place to
 * add_existing_file, which does the writing. Failures on the way become an AddedFile with ok
 * false, so one bad path does not stop the others.
 */
#include "core/files/add_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "core/archive/zip_reader.hpp"
#include "core/content/jar_meta.hpp"
#include "core/content/version_predicate.hpp"
#include "core/files/browser.hpp"
#include "core/files/copy.hpp"
#include "core/support/files.hpp"
#include "core/support/text.hpp"
#include "core/support/unicode.hpp"

namespace corvanel {

namespace {

// Declared ahead because the sorting functions call it before its definition further down.
AddedFile refused_file(const fs::path& source, std::string message);

Result<AddedFile> add_existing_file(const fs::path& instance_dir, std::string_view folder, const fs::path& source,
                                    const std::string& file_name, std::string_view kind, std::string message);

constexpr std::string_view unsupported_text =
    "Unsupported file. Add .jar mods, .zip resource or shader packs, or world folders.";

// The last component: "a/b/" names b, as "a/b" does. Only a root and a path
// ending in ".." have none.
std::string file_name_of(const fs::path& path) {
    // Trailing slashes go first, since filename() of "a/b/" is empty. "a/b//" shrinks to "a/b" and
    // gives "b"; a lone "/" is left as it is and gives an empty name.
    std::string_view text = path.native();
    while (text.size() > 1 && text.ends_with('/')) text.remove_suffix(1);
    fs::path name = fs::path(text).filename();
    if (name == "..") return {};
    return to_valid_utf8(name.native());
}

// Opens a regular file as an archive; anything else (a pipe swapped in since
// it was looked at) is refused before it is read.
Result<ZipArchive> open_zip(const fs::path& path) {
    // release() gives up ownership, so the descriptor belongs to open_zip_fd from that call on.
    OwnedFd fd = TRY(open_regular_file(path));
    return open_zip_fd(fd.release());
}

// The text of fabric.mod.json, none when the jar is no Fabric mod, or an
// error when it has one that cannot be read.
Result<std::optional<std::string>> fabric_mod_text(const ZipArchive& archive) {
    // The four states fold into three results. add_mod refuses on the error, looks for other
    // loaders' files when there is no text, and adds the jar when there is one, even an empty one.
    auto entry = read_fabric_mod_json_entry(archive);
    switch (entry.state) {
        case ModJsonEntry::State::absent:
            return std::optional<std::string>();
        case ModJsonEntry::State::too_large:
            return std::optional<std::string>("");  // parsed as empty: still a Fabric mod
        case ModJsonEntry::State::damaged:
            return fail("fabric.mod.json could not be read");
        case ModJsonEntry::State::read:
            break;
    }
    return std::optional<std::string>(std::move(entry.text));
}

// The alternatives of the Minecraft dependency, as Fabric Loader tests them.
std::optional<std::vector<std::string>> minecraft_alternatives(const nlohmann::json& fabric_mod) {
    if (!fabric_mod.is_object()) return std::nullopt;
    auto depends = fabric_mod.find("depends");
    if (depends == fabric_mod.end() || !depends->is_object()) return std::nullopt;
    auto minecraft = depends->find("minecraft");
    if (minecraft == depends->end()) return std::nullopt;
    // A single string becomes a list of one, so the caller matches both forms alike.
    if (minecraft->is_string()) return std::vector<std::string>{minecraft->get<std::string>()};
    if (!minecraft->is_array()) return std::nullopt;
    // Items that are not strings are passed over, so a list without strings comes back empty
    // rather than as none; add_mod then skips the version check.
    std::vector<std::string> alternatives;
    for (const auto& item : *minecraft)
        if (item.is_string()) alternatives.push_back(item.get<std::string>());
    return alternatives;
}

// Where a recognised entry goes and what to say once it is there. The message is used only when
// the copy succeeds; a refusal brings its own.
struct Placing {
    std::string_view folder;
    std::string_view kind;
    std::string message;
};

// Turns an error from the copy into a refusal, so the callers get an AddedFile either way.
AddedFile place(const fs::path& instance_dir, const fs::path& source, const std::string& name, Placing placing) {
    auto placed =
        add_existing_file(instance_dir, placing.folder, source, name, placing.kind, std::move(placing.message));
    if (!placed) return refused_file(source, placed.error().outermost());
    return std::move(*placed);
}

AddedFile add_folder(const fs::path& instance_dir, const fs::path& source, const std::string& name) {
    // Passing ec keeps the checks from throwing: a marker that is missing or cannot be looked at
    // counts as absent.
    std::error_code ec;
    // The first match wins, so a folder with both level.dat and pack.mcmeta is a world. The type
    // counts too: a folder named level.dat does not make one.
    if (fs::is_regular_file(fs::status(source / "level.dat", ec)))
        return place(instance_dir, source, name, {"saves", "world", "Added as a world."});
    if (fs::is_regular_file(fs::status(source / "pack.mcmeta", ec)))
        return place(instance_dir, source, name, {"resourcepacks", "resourcepack", "Added as a resource pack."});
    if (fs::is_directory(fs::status(source / "shaders", ec)))
        return place(instance_dir, source, name, {"shaderpacks", "shader", "Added as a shader pack."});
    return refused_file(source, "This folder is not a world, resource pack or shader pack.");
}

AddedFile add_pack(const fs::path& instance_dir, const fs::path& source, const std::string& name) {
    auto archive = open_zip(source);
    if (!archive) return refused_file(source, archive.error().text());
    // The names are taken out before the archive is replaced by an empty one; the tests below need
    // only this list.
    auto names = archive->entry_names(ZipNames::guessed);
    *archive = ZipArchive();
    auto any = [&](auto test) { return std::any_of(names.begin(), names.end(), test); };
    // Tested before pack.mcmeta, so a zip that has both goes to shaderpacks.
    if (any([](const std::string& n) { return n.size() >= 8 && n.starts_with("shaders/"); }))
        return place(instance_dir, source, name,
                     {"shaderpacks", "shader", "Added as a shader pack. Shaders need Iris."});
    // Matches at any depth, because a world is often zipped with its folder around it:
    // "World/level.dat" counts as well as "level.dat".
    if (any([](const std::string& n) { return n == "level.dat" || n.ends_with("/level.dat"); }))
        return refused_file(source, "This is a zipped world. Unzip it, then add the world folder.");
    // Only a pack.mcmeta at the top of the zip counts; one inside a wrapping folder leads to this
    // refusal.
    if (!any([](const std::string& n) { return n == "pack.mcmeta"; }))
        return refused_file(source,
                            "This zip is not a resource pack or shader pack (no pack.mcmeta or shaders folder).");
    // Data packs carry a pack.mcmeta too, so the folders decide: data/ alone is refused, while
    // data/ together with assets/ passes as a resource pack.
    if (any([](const std::string& n) { return n.starts_with("data/"); }) &&
        !any([](const std::string& n) { return n.starts_with("assets/"); }))
        return refused_file(source,
                            "This is a data pack. Data packs go inside a world: add it from the world's folder or when "
                            "creating a world.");
    return place(instance_dir, source, name, {"resourcepacks", "resourcepack", "Added as a resource pack."});
}

AddedFile add_mod(const fs::path& instance_dir, std::string_view minecraft, const fs::path& source,
                  const std::string& name) {
    // A jar that cannot be opened is not refused at once: text stays unset and has_entry is false
    // for each name, so it ends at the last refusal below.
    auto archive = open_zip(source);
    std::optional<std::string> text;
    if (archive) {
        auto read = fabric_mod_text(*archive);
        if (!read)
            return refused_file(source,
                                "fabric.mod.json could not be read: the jar may be damaged. Download the mod "
                                "again.");
        text = std::move(*read);
    }
    if (!text) {
        auto has_entry = [&](const char* name) { return archive && archive->contains(name, ZipNames::guessed); };
        // Reached only without a fabric.mod.json, so a jar with metadata for Fabric and another
        // loader is still added.
        if (has_entry("META-INF/neoforge.mods.toml") || has_entry("META-INF/mods.toml"))
            return refused_file(source, "This is a Forge or NeoForge mod. This instance uses Fabric.");
        if (has_entry("quilt.mod.json"))
            return refused_file(source, "This is a Quilt-only mod. This instance uses Fabric.");
        return refused_file(source, "Not a Fabric mod: the jar has no fabric.mod.json.");
    }
    *archive = ZipArchive();
    // Read as Fabric Loader reads it; a text it cannot read names nothing.
    auto node = parse_fabric_mod_json_text(*text);
    // An empty object stands in for unreadable text, so the lookups below find nothing and the jar
    // is added under its file name without a version warning.
    nlohmann::json doc = node ? nlohmann::json(json_from_node(*node)) : nlohmann::json::object();
    std::string display = name;
    // The mod's name is preferred, then its id, then the file name; a value that is not a string
    // counts as missing.
    if (doc.is_object() && doc.contains("name") && doc["name"].is_string()) {
        display = doc["name"].get<std::string>();
    } else if (doc.is_object() && doc.contains("id") && doc["id"].is_string()) {
        display = doc["id"].get<std::string>();
    }
    // The jar is placed before its version is looked at: a mismatch only rewrites the message, and
    // ok stays true.
    AddedFile added = place(instance_dir, source, name, {"mods", "mod", "Added " + display + "."});
    if (!added.ok) return added;
    auto predicate = minecraft_dependency(doc);
    auto alternatives = minecraft_alternatives(doc);
    // Warns only when the mod names at least one version text and the match fails. The list is
    // what gets tested; predicate is the same data joined for the message.
    if (predicate && alternatives && !alternatives->empty() && !minecraft_version_matches(*alternatives, minecraft)) {
        added.message = "Added " + display + ", but it says it is for Minecraft " + *predicate +
                        " and this instance is " + std::string(minecraft) + ". It may not load.";
    }
    return added;
}

AddedFile add_one(const fs::path& instance_dir, std::string_view minecraft, const std::string& path_text) {
    fs::path source(path_text);
    std::string name = file_name_of(source);
    // Checked before anything else because this name is also the name of the copy inside the
    // instance.
    if (!check_file_name(name)) return refused_file(source, "bad file name: " + name);
    // A NUL would cut the path where the system reads it.
    if (path_text.find('\0') != std::string::npos) return refused_file(source, "cannot read " + name);
    struct stat info {};
    // stat follows links, so a link to a jar or a world folder is handled as what it points to.
    if (::stat(source.c_str(), &info) != 0) return refused_file(source, "cannot read " + name);
    if (S_ISDIR(info.st_mode)) return add_folder(instance_dir, source, name);
    // Only regular files are opened: a pipe or a device would never end.
    if (!S_ISREG(info.st_mode)) return refused_file(source, std::string(unsupported_text));
    // Lowered only to compare the ending: "Mod.JAR" is taken as a jar, but its copy keeps that
    // spelling.
    std::string lower = unicode_lower(name);
    if (lower.size() < 4) return refused_file(source, std::string(unsupported_text));
    if (lower.ends_with(".jar")) return add_mod(instance_dir, minecraft, source, name);
    if (lower.ends_with(".zip")) return add_pack(instance_dir, source, name);
    if (lower.size() >= 7 && lower.ends_with(".mrpack"))
        return refused_file(source, "This is a modpack. Use New instance \u2192 Modpack file to install it.");
    return refused_file(source, std::string(unsupported_text));
}

AddedFile refused_file(const fs::path& source, std::string message) {
    return AddedFile{file_name_of(source), false, "", std::move(message)};
}

// Places one recognised entry into the instance's `folder`, never over an entry.
Result<AddedFile> add_existing_file(const fs::path& instance_dir, std::string_view folder, const fs::path& source,
                                    const std::string& file_name, std::string_view kind, std::string message) {
    fs::path target = instance_dir / folder;
    TRY(create_dirs(target));
    // The target folder must be the instance's own, not a link to another place.
    TRY(check_inside_instance(instance_dir, target));
    fs::path destination = target / file_name;
    struct stat existing {};
    // lstat looks at the entry itself, so even a link that leads nowhere counts as taken. This is
    // a normal result rather than an error: ok is false, but the kind is filled in.
    if (::lstat(destination.c_str(), &existing) == 0)
        return AddedFile{file_name, false, std::string(kind),
                         file_name + " is already in " + std::string(folder) + "."};
    std::error_code ec;
    // Follows a link like the stat in add_one, so a linked folder is copied as a folder.
    if (fs::is_directory(fs::status(source, ec))) {
        TRY(copy_tree_new(source, destination));
    } else if (auto copied = copy_file_new(source, destination); !copied) {
        return fail(std::move(copied.error().add_context("copy " + file_name)));
    }
    return AddedFile{file_name, true, std::string(kind), std::move(message)};
}

}  // namespace

// Differs from minecraft_alternatives only in joining the list for display. Items that are not
// strings leave no gap: ["a", 5, "b"] gives "a or b". A list without strings gives an empty text,
// not none.
std::optional<std::string> minecraft_dependency(const nlohmann::json& fabric_mod) {
    if (!fabric_mod.is_object()) return std::nullopt;
    auto depends = fabric_mod.find("depends");
    if (depends == fabric_mod.end() || !depends->is_object()) return std::nullopt;
    auto minecraft = depends->find("minecraft");
    if (minecraft == depends->end()) return std::nullopt;
    if (minecraft->is_string()) return minecraft->get<std::string>();
    if (!minecraft->is_array()) return std::nullopt;
    std::string joined;
    // A flag rather than a test for an empty joined text, so the separator is right even after an
    // empty first item.
    bool first = true;
    for (const auto& item : *minecraft) {
        if (!item.is_string()) continue;
        if (!first) joined += " or ";
        joined += item.get<std::string>();
        first = false;
    }
    return joined;
}

std::vector<AddedFile> add_instance_files(const fs::path& instance_dir, std::string_view minecraft,
                                          const std::vector<std::string>& paths) {
    std::vector<AddedFile> results;
    // Paths are handled one after another, so when two would land under the same name in the same
    // folder, the second finds the first one's copy and is refused.
    for (const auto& path : paths) results.push_back(add_one(instance_dir, minecraft, path));
    return results;
}

}  // namespace corvanel
