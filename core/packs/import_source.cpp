/*
 * Turns launcher values into the labels the player sees and back, writes a source as compact JSON
 * and decides whether a source holds enough to import. Labels are read back by comparing with the
 * same switch that produces them, so a changed label takes effect in both directions.
 */
#include "core/packs/import_source.hpp"

#include <array>

namespace corvanel {

namespace {

// The reverse lookup walks this list: a launcher missing here would have a label that cannot be
// read back.
constexpr std::array launchers = {SourceLauncher::modrinth_app, SourceLauncher::prism,   SourceLauncher::curseforge,
                                  SourceLauncher::lunar,        SourceLauncher::feather, SourceLauncher::minecraft,
                                  SourceLauncher::folder};

}  // namespace

std::string_view source_launcher_label(SourceLauncher launcher) {
    switch (launcher) {
        case SourceLauncher::modrinth_app:
            return "Modrinth App";
        case SourceLauncher::prism:
            return "Prism";
        case SourceLauncher::curseforge:
            return "CurseForge";
        case SourceLauncher::lunar:
            return "Lunar";
        case SourceLauncher::feather:
            return "Feather";
        case SourceLauncher::minecraft:
            return "Minecraft";
        case SourceLauncher::folder:
            // Leaves the switch so that the return below also answers for a value outside the
            // enumeration.
            break;
    }
    return "Folder";
}

std::optional<SourceLauncher> source_launcher_named(std::string_view text) {
    for (SourceLauncher launcher : launchers)
        if (source_launcher_label(launcher) == text) return launcher;
    return std::nullopt;
}

Result<std::string> write_import_source_json(const ImportSource& source) { return write_json_compact(source); }

bool has_something_to_import(const ImportSource& source) {
    return source.mods + source.resourcepacks + source.shaderpacks + source.worlds.size() > 0 || source.has_options;
}

}  // namespace corvanel
