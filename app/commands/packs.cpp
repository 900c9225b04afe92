#include "app/commands/packs.hpp"

#include "core/net/endpoints.hpp"
#include "core/packs/import_sources.hpp"
#include "core/packs/inspect_file.hpp"

namespace corvanel {

Result<ImportSource> inspect_file_command(CommandContext&, const std::string& path) {
    return inspect_file(path, InspectFileOptions{default_endpoints().curseforge_web_host});
}

Result<ImportSource> inspect_import_command(CommandContext&, const std::string& path) {
    return inspect_import(fs::path(path));
}

Result<std::vector<ImportSource>> import_sources_command(CommandContext&) { return find_import_sources(); }

namespace {

const CommandSpec pack_command_list[] = {
    {"inspect_file", Group::blocking, args("path"), bind(inspect_file_command)},
    {"inspect_import", Group::blocking, args("path"), bind(inspect_import_command)},
    {"import_sources", Group::blocking, args(), bind(import_sources_command)},
};

}  // namespace

CommandTable pack_commands() { return pack_command_list; }

}  // namespace corvanel
