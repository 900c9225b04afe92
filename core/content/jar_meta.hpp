// What a Fabric mod jar says of itself in its fabric.mod.json: its id, name
// and version, what it depends on, breaks and provides (nested jars one level
// deep included). Reads are bounded, so a zip bomb in a mod costs at most a
// few megabytes; what was learnt is cached per jar until the jar changes.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/support/json_node.hpp"

namespace corvanel {

namespace fs = std::filesystem;

class ZipArchive;

// The most of fabric.mod.json that is read, and of a nested jar held in memory.
inline constexpr std::uint64_t mod_json_limit = 1 << 20;
inline constexpr std::uint64_t nested_jar_limit = 64 << 20;

// One entry of "depends" or "breaks": a mod id and its predicate alternatives.
struct ModRequirement {
    std::string id;
    std::vector<std::string> alternatives;
    friend bool operator==(const ModRequirement&, const ModRequirement&) = default;
};

struct JarMeta {
    std::string file;  // the jar's name in its folder
    std::string id;
    std::string name;                     // "name", else the id
    std::string version;                  // "version", else "0"
    std::vector<ModRequirement> depends;  // ascending by id
    std::vector<ModRequirement> breaks;
    std::vector<std::pair<std::string, std::string>> provides;  // (id, version): its own first
    friend bool operator==(const JarMeta&, const JarMeta&) = default;
};

// A jar as the file system last described it.
struct FileStamp {
    std::int64_t mtime_s = 0;
    std::uint32_t mtime_ns = 0;
    std::uint64_t size = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The stamp of the entry `name` of the open folder `dir_fd`, links followed.
std::optional<FileStamp> stamp_at(int dir_fd, const char* name);

// Folder, then jar name → what the jar gave the last time it was read with
// that stamp (null: nothing usable). Entries are shared, never copied, so a
// warm check of a thousand jars costs a lookup each: a check finds its folder
// once, then each jar by its name alone. The lock is held only for a lookup or
// a store.
class JarMetaCache {
    struct Entry {
        FileStamp stamp;
        std::shared_ptr<const JarMeta> meta;
    };
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };

public:
    // One folder's jars by name.
    using Folder = std::unordered_map<std::string, Entry, NameHash, std::equal_to<>>;

    // The entries of `folder`, made empty the first time; they stay for the cache's life.
    Folder& folder(const fs::path& folder);
    // The jar `name` of `folder`, open as `dir_fd`: read by its name there when
    // the stamp is not the one cached.
    std::shared_ptr<const JarMeta> read(Folder& folder, int dir_fd, std::string_view name, const FileStamp& stamp);
    // How many jars this cache opened: a warm check opens none.
    std::uint64_t jars_opened() const { return opened_.load(); }

private:
    std::mutex lock_;
    std::unordered_map<std::string, Folder> folders_;
    std::atomic<std::uint64_t> opened_{0};
};

// The one cache of the process, shared by every check.
JarMetaCache& process_jar_cache();

// A jar's fabric.mod.json entry as it was found: none, larger than
// mod_json_limit, damaged (it cannot be read to its end, where its checksum
// is verified), or read whole.
struct ModJsonEntry {
    enum class State { absent, too_large, damaged, read };
    State state = State::absent;
    std::string text;  // when read
};
ModJsonEntry read_fabric_mod_json_entry(const ZipArchive& archive);

// The open jar's fabric.mod.json parsed as Fabric Loader reads it; none
// unless the entry was read whole and holds an object.
std::optional<JsonNode> read_fabric_mod_json(const ZipArchive& archive);

// The jar's fabric.mod.json parsed, read without the cache; none when the jar,
// the entry (over mod_json_limit, failing its checksum) or the JSON is unusable.
std::optional<JsonNode> read_fabric_mod_json(const fs::path& jar);
// The same for the jar `name` of the open folder `dir_fd`.
std::optional<JsonNode> read_fabric_mod_json_at(int dir_fd, const char* name);

// Whether the jar opens and holds a fabric.mod.json at all, readable or not:
// a jar without one is no Fabric mod, one whose file cannot be read is a
// Fabric mod the loader will refuse.
bool has_fabric_mod_json(const fs::path& jar);

// A fabric.mod.json text as Fabric Loader reads it. Besides strict JSON the
// loader takes a leading byte order mark, bytes that are not UTF-8 (as
// U+FFFD), control characters such as line breaks written raw inside a
// string, a backslash before a line break, and anything after the root
// object; it refuses comments, single quotes and trailing commas, and so does
// this. None when the text is no object by that reading.
std::optional<JsonNode> parse_fabric_mod_json_text(std::string_view text);

// The alternatives of a "depends" or "breaks" value: a text is one, an array
// gives its texts in order (other elements skipped), any other value is "*".
std::vector<std::string> predicate_alternatives(const JsonNode& value);

// The last member of that name, or none.
const JsonNode* json_member(const JsonNode& object, std::string_view key);
// A member that is a string, or none.
std::optional<std::string> json_string_member(const JsonNode& object, std::string_view key);

}  // namespace corvanel
