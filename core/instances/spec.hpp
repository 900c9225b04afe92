// instance.json: what launching needs of an installed instance, resolved at install,
// with the shared game files it depends on so they can be checked before a start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/support/record.hpp"

namespace corvanel {

namespace fs = std::filesystem;

// A path kept as its text. An installed instance indexes thousands of files,
// and a std::filesystem::path splits itself into parts when built, so reading
// instance.json before a start stays a parse; the path is built only where one
// is used.
struct PathText {
    std::string text;
    PathText() = default;
    PathText(const fs::path& path) : text(path.native()) {}
    fs::path to_path() const { return text; }
    const char* c_str() const { return text.c_str(); }
    const std::string& string() const { return text; }
    friend bool operator==(const PathText&, const PathText&) = default;
};

template <>
struct JsonCodec<PathText> {
    static Status read(const JsonNode& node, PathText& out) {
        if (node.kind != JsonNode::Kind::string) return invalid_type(node, "path string");
        out.text = node.text;
        return {};
    }
    static Result<Json> write(const PathText& value) {
        if (!is_valid_utf8(value.text)) return fail("path contains invalid UTF-8 characters");
        return Json(value.text);
    }
};

struct IndexedFile {
    PathText path;
    std::uint64_t size = 0;
    std::uint64_t mtime_ms = 0;
    std::optional<std::string> sha1;  // left out of the file when absent
    friend bool operator==(const IndexedFile&, const IndexedFile&) = default;
};

struct InstanceSpec {
    std::string name;
    std::string minecraft;
    std::string version_type;
    std::string fabric_loader;
    fs::path java;
    std::string java_version;
    std::string main_class;
    std::vector<fs::path> classpath;
    fs::path game_jar;
    std::vector<std::string> jvm_args;
    std::vector<std::string> game_args;
    std::string asset_index;
    std::vector<IndexedFile> index;
    friend bool operator==(const InstanceSpec&, const InstanceSpec&) = default;
};

inline constexpr const char* instance_spec_file = "instance.json";

Result<InstanceSpec> read_instance_spec(std::string_view text);
// Compact; fails with "path contains invalid UTF-8 characters".
Result<std::string> write_instance_spec(const InstanceSpec& spec);

// Whether the instance's game files were installed (its instance.json is in
// place); without them it cannot start, and Repair installs them.
bool has_instance_spec(const fs::path& dir);

// "no instance.json in <dir>; install it first: <why>" (kind `not_found` when
// the file is not there), or the reader's message.
Result<InstanceSpec> load_instance_spec(const fs::path& dir);
// The folder must exist.
Status save_instance_spec(const fs::path& dir, const InstanceSpec& spec);

template <>
inline constexpr auto fields<IndexedFile> = record_fields("IndexedFile", field("path", &IndexedFile::path, required),
                                                          field("size", &IndexedFile::size, required),
                                                          field("mtime_ms", &IndexedFile::mtime_ms, required),
                                                          field("sha1", &IndexedFile::sha1));

template <>
inline constexpr auto fields<InstanceSpec> = record_fields(
    "InstanceSpec", field("name", &InstanceSpec::name, required),
    field("minecraft", &InstanceSpec::minecraft, required),
    field("version_type", &InstanceSpec::version_type, required),
    field("fabric_loader", &InstanceSpec::fabric_loader, required), field("java", &InstanceSpec::java, required),
    field("java_version", &InstanceSpec::java_version, required),
    field("main_class", &InstanceSpec::main_class, required), field("classpath", &InstanceSpec::classpath, required),
    field("game_jar", &InstanceSpec::game_jar, required), field("jvm_args", &InstanceSpec::jvm_args, required),
    field("game_args", &InstanceSpec::game_args, required), field("asset_index", &InstanceSpec::asset_index, required),
    field("index", &InstanceSpec::index, required));

}  // namespace corvanel
