#include "core/instances/spec.hpp"

#include "core/support/files.hpp"

namespace corvanel {

Result<InstanceSpec> read_instance_spec(std::string_view text) { return read_json_text<InstanceSpec>(text); }

Result<std::string> write_instance_spec(const InstanceSpec& spec) {
    Json json = TRY(to_json_value(spec));
    // An entry without a known hash has no sha1 key at all, never a null.
    for (auto& entry : json["index"]) {
        if (entry["sha1"].is_null()) entry.erase("sha1");
    }
    return dump_compact(json);
}

bool has_instance_spec(const fs::path& dir) {
    std::error_code ec;
    return fs::is_regular_file(dir / instance_spec_file, ec);
}

Result<InstanceSpec> load_instance_spec(const fs::path& dir) {
    auto bytes = read_file(dir / instance_spec_file);
    if (!bytes) {
        // Never installed: the game files are what is missing, and Repair brings them.
        std::error_code ec;
        bool missing = fs::symlink_status(dir / instance_spec_file, ec).type() == fs::file_type::not_found;
        return fail(
            Error(bytes.error().root_cause(), missing ? ErrorKind::not_found : bytes.error().kind())
                .add_context("no " + std::string(instance_spec_file) + " in " + dir.string() + "; install it first"));
    }
    return read_instance_spec(*bytes);
}

Status save_instance_spec(const fs::path& dir, const InstanceSpec& spec) {
    auto text = TRY(write_instance_spec(spec));
    return write_file_atomic(dir / instance_spec_file, text);
}

}  // namespace corvanel
