#include "core/packs/import_source.hpp"

namespace corvanel {

Result<std::string> write_import_source_json(const ImportSource& source) { return write_json_compact(source); }

bool has_something_to_import(const ImportSource& source) {
    return source.mods + source.resourcepacks + source.shaderpacks + source.worlds.size() > 0 || source.has_options;
}

}  // namespace corvanel
