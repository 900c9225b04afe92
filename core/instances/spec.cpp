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

Result<InstanceSpec> load_instance_spec(const fs::path& dir) {
    auto bytes = read_file(dir / instance_spec_file);
    if (!bytes) {
        return fail(
            Error(bytes.error().root_cause())
                .add_context("no " + std::string(instance_spec_file) + " in " + dir.string() + "; install it first"));
    }
    return read_instance_spec(*bytes);
}

Status save_instance_spec(const fs::path& dir, const InstanceSpec& spec) {
    auto text = TRY(write_instance_spec(spec));
    return write_file_atomic(dir / instance_spec_file, text);
}

}  // namespace corvanel
