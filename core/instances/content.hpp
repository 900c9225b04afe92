// The Modrinth origin of installed content files and the cache of their
// hashes, both kept in an instance's corvanel.json and keyed by
// folder + "/" + file name without a trailing ".disabled".
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/support/record.hpp"

namespace corvanel {

enum class ContentKind { mod, resourcepack, shader };

std::string_view content_kind_name(ContentKind kind);
// The instance folder that holds files of the kind: "mods", "resourcepacks", "shaderpacks".
std::string_view content_kind_folder(ContentKind kind);

struct ContentRef {
    std::string project_id;
    std::string version_id;
    std::string version_number;
    std::string title;
    std::optional<std::string> icon_url;
    ContentKind kind = ContentKind::mod;
    friend bool operator==(const ContentRef&, const ContentRef&) = default;
};

struct HashEntry {
    std::uint64_t size = 0;
    std::uint64_t mtime_ms = 0;
    std::string sha1;
    friend bool operator==(const HashEntry&, const HashEntry&) = default;
};

using ContentMap = std::map<std::string, ContentRef>;
// Looked up once per listed file, so a hash map: thousands of files cost a lookup each.
using HashCache = std::unordered_map<std::string, HashEntry>;

// The map key of a content file: a switched-off file keeps its key.
std::string content_key(std::string_view folder, std::string_view file_name);

// One reference as a pretty JSON object at level 0 (the layout of corvanel.json).
std::string write_content_ref(const ContentRef& ref);

// The references of a content map, pretty, keys in byte-wise order ("{}" when empty).
std::string write_content_map(const ContentMap& content);

// The file a mods backup keeps its content references in; an instance never
// takes one of that name from a pack.
inline constexpr const char* content_map_file = "corvanel-content.json";

template <>
struct JsonCodec<ContentKind> {
    static Status read(const JsonNode& node, ContentKind& out);
    static Result<Json> write(ContentKind kind) { return Json(std::string(content_kind_name(kind))); }
};

template <>
inline constexpr auto fields<ContentRef> = record_fields("ContentRef",
                                                         field("project_id", &ContentRef::project_id, required),
                                                         field("version_id", &ContentRef::version_id, required),
                                                         field("version_number", &ContentRef::version_number, required),
                                                         field("title", &ContentRef::title, required),
                                                         field("icon_url", &ContentRef::icon_url),
                                                         field("kind", &ContentRef::kind, required));

template <>
inline constexpr auto fields<HashEntry> = record_fields("HashEntry", field("size", &HashEntry::size, required),
                                                        field("mtime_ms", &HashEntry::mtime_ms, required),
                                                        field("sha1", &HashEntry::sha1, required));

}  // namespace corvanel
