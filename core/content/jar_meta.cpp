/*
 * Reads the fabric.mod.json of a mod jar and gathers from it what the mod declares, along with the
 * ids its nested jars provide. The text is first rewritten to strict JSON, then parsed, and only
 * then are members picked out by name. The cache stands in front of this path: it compares the
 * caller's stamp with the stored one and opens the jar only when they differ. Its lock guards both
 * the map of folders and the entries inside each folder, so an entry is touched only while that
 * lock is held.
 */
#include "core/content/jar_meta.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "core/archive/zip_reader.hpp"
#include "core/support/text.hpp"

namespace corvanel {
namespace {

const std::string mod_json_name = "fabric.mod.json";

// The whole entry, checksum verified (the reader checks it on reading to the
// end); none when it is missing, unreadable or larger than `limit`, by its
// recorded size or by what it actually yields.
std::optional<std::string> read_entry(const ZipArchive& archive, const std::string& name, std::uint64_t limit) {
    auto index = archive.find(name, ZipNames::guessed);
    if (!index) return std::nullopt;
    // The limit holds while reading too, so an entry that yields more than its recorded size
    // cannot grow past it in memory.
    auto bytes = archive.read(*index, limit);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

void append_control_escape(std::string& out, unsigned char c) {
    constexpr char hex[] = "0123456789abcdef";
    out += "\\u00";
    out += hex[c >> 4];
    out += hex[c & 0xF];
}

// The text in the strict reader's terms: what the loader's reader takes
// beyond strict JSON is rewritten to its strict spelling, and what follows the
// root object is cut, since the loader never reads it.
std::string as_strict_json(std::string_view raw) {
    if (raw.starts_with("\xEF\xBB\xBF")) raw.remove_prefix(3);
    // Repairing the encoding before the scan means the loop may go byte by byte: in valid UTF-8 no
    // byte of a multi-byte character equals a quote, a backslash or a bracket.
    std::string text = is_valid_utf8(raw) ? std::string(raw) : to_valid_utf8(raw);
    std::string out;
    out.reserve(text.size());
    bool in_string = false;
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            // A backslash and the character after it are consumed as a pair, so the escaped quote
            // in "a\"b" does not end the string. A raw line break after a backslash becomes the
            // escape \n; other pairs go through as they are, for the strict parser to judge.
            if (c == '\\' && i + 1 < text.size()) {
                char next = text[++i];
                out += next == '\n' ? "\\n" : std::string{c, next};
                continue;
            }
            if (c == '"') in_string = false;
            if (static_cast<unsigned char>(c) < 0x20) {
                append_control_escape(out, static_cast<unsigned char>(c));
                continue;
            }
        } else if (c == '"') {
            // Brackets are counted only outside strings, so a "}" in a description does not end
            // the root early.
            in_string = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if ((c == '}' || c == ']') && --depth == 0) {
            out += c;
            break;
        }
        out += c;
    }
    return out;
}

std::vector<std::string> json_strings(const JsonNode& array) {
    std::vector<std::string> out;
    for (const auto& item : array.items)
        if (item.kind == JsonNode::Kind::string) out.push_back(item.text);
    return out;
}

// One entry per key in ascending byte order; a repeated key keeps its later value.
std::vector<ModRequirement> requirements(const JsonNode& mod_json, std::string_view key) {
    // A missing member and one that is not an object both mean no requirements, so neither makes
    // the jar unusable.
    const JsonNode* object = json_member(mod_json, key);
    if (!object || object->kind != JsonNode::Kind::object) return {};
    // Holds pointers into mod_json, which outlives this call, so a value that a later duplicate
    // replaces is never converted. Keys b, a, b give two entries: a, then b with its second value.
    std::map<std::string, const JsonNode*> by_id;
    for (const auto& [id, value] : object->members) by_id[id] = &value;
    std::vector<ModRequirement> out;
    for (const auto& [id, value] : by_id) out.push_back({id, predicate_alternatives(*value)});
    return out;
}

void add_provided(const JsonNode& mod_json, const std::string& version, JarMeta& meta) {
    const JsonNode* provides = json_member(mod_json, "provides");
    if (!provides || provides->kind != JsonNode::Kind::array) return;
    // An id listed here has no version of its own and takes that of the mod declaring it.
    for (auto& id : json_strings(*provides)) meta.provides.emplace_back(std::move(id), version);
}

// The jar `name` of the open folder `dir_fd`, opened by its name there; none when it cannot be.
std::optional<ZipArchive> open_jar_at(int dir_fd, const char* name) {
    // The close-on-exec flag keeps the descriptor out of programs this process starts.
    int fd = ::openat(dir_fd, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    auto archive = open_zip_fd(fd);
    if (!archive) return std::nullopt;
    return std::move(*archive);
}

std::optional<JarMeta> read_uncached(int dir_fd, std::string_view name) {
    // A string_view need not end in a null character, but openat needs a C string, hence the copy.
    std::string jar_name(name);
    auto archive = open_jar_at(dir_fd, jar_name.c_str());
    if (!archive) return std::nullopt;
    auto mod_json = read_fabric_mod_json(*archive);
    if (!mod_json) return std::nullopt;
    // The id is the one member a jar must have; a missing name or version gets a default below.
    auto id = json_string_member(*mod_json, "id");
    if (!id) return std::nullopt;

    JarMeta meta;
    // File names on Linux are plain bytes. This copy may differ from the name on disk when that is
    // not UTF-8, so opening and caching go by the raw name instead.
    meta.file = to_valid_utf8(jar_name);
    meta.id = *id;
    meta.name = json_string_member(*mod_json, "name").value_or(*id);
    meta.version = json_string_member(*mod_json, "version").value_or("0");
    meta.depends = requirements(*mod_json, "depends");
    meta.breaks = requirements(*mod_json, "breaks");
    // Must come before the other additions, because the mod's own id is promised as the first
    // pair.
    meta.provides.emplace_back(meta.id, meta.version);
    add_provided(*mod_json, meta.version, meta);

    const JsonNode* nested = json_member(*mod_json, "jars");
    if (nested && nested->kind == JsonNode::Kind::array) {
        // A nested jar that cannot be read is skipped alone; the outer mod and the other nested
        // jars still count. Only ids and versions are taken from a nested jar, not its
        // requirements or its own "jars".
        for (const auto& element : nested->items) {
            if (element.kind != JsonNode::Kind::object) continue;
            auto file = json_string_member(element, "file");
            if (!file) continue;
            // Declared before inner and in the same scope, so the bytes outlive the archive opened
            // over them.
            auto bytes = read_entry(*archive, *file, nested_jar_limit);
            if (!bytes) continue;
            auto inner = open_zip_view(*bytes, "not a jar");
            if (!inner) continue;
            auto inner_json = read_fabric_mod_json(*inner);
            if (!inner_json) continue;
            std::string version = json_string_member(*inner_json, "version").value_or("0");
            // Without an id the nested jar adds no pair for itself, yet the ids in its "provides"
            // are still added below.
            if (auto inner_id = json_string_member(*inner_json, "id")) meta.provides.emplace_back(*inner_id, version);
            add_provided(*inner_json, version, meta);
        }
    }
    return meta;
}

}  // namespace

// Runs through all members instead of stopping at the first match, so that a repeated name yields
// its last value. The pointer leads into object and is valid only while that node lives unchanged.
const JsonNode* json_member(const JsonNode& object, std::string_view key) {
    const JsonNode* found = nullptr;
    for (const auto& [name, value] : object.members)
        if (name == key) found = &value;
    return found;
}

std::optional<std::string> json_string_member(const JsonNode& object, std::string_view key) {
    const JsonNode* value = json_member(object, key);
    // Only the last member of the name is judged: "id":"a" followed by "id":5 gives none, not "a".
    if (!value || value->kind != JsonNode::Kind::string) return std::nullopt;
    return value->text;
}

namespace {

FileStamp stamp_from(const struct stat& info) {
    return FileStamp{static_cast<std::int64_t>(info.st_mtim.tv_sec), static_cast<std::uint32_t>(info.st_mtim.tv_nsec),
                     static_cast<std::uint64_t>(info.st_size)};
}

}  // namespace

std::optional<FileStamp> stamp_at(int dir_fd, const char* name) {
    struct stat info {};
    // Flag 0 follows links, as openat does when the jar is read, so the stamp describes the file
    // whose content is cached.
    if (::fstatat(dir_fd, name, &info, 0) != 0) return std::nullopt;
    return stamp_from(info);
}

// Keyed by the path as spelled, so two spellings of one folder get separate entries. The reference
// may be kept after the lock is released, since an unordered_map does not move its elements when
// it grows.
JarMetaCache::Folder& JarMetaCache::folder(const fs::path& folder) {
    std::lock_guard guard(lock_);
    return folders_[folder.native()];
}

// The stamp should be taken before this call: if the jar changes in between, the new content is
// stored under the old stamp, and the next check sees a difference and reads again.
std::shared_ptr<const JarMeta> JarMetaCache::read(Folder& folder, int dir_fd, std::string_view name,
                                                  const FileStamp& stamp) {
    {
        std::lock_guard guard(lock_);
        auto it = folder.find(name);
        if (it != folder.end() && it->second.stamp == stamp) return it->second.meta;
    }
    // Read without the lock: other checks go on meanwhile.
    opened_.fetch_add(1);
    // Stays null when the jar gives nothing usable. That null is stored as well, so a broken jar
    // is not opened again until its stamp changes.
    std::shared_ptr<const JarMeta> meta;
    if (auto read = read_uncached(dir_fd, name)) meta = std::make_shared<const JarMeta>(std::move(*read));
    // Two threads that miss on the same jar may both read it; the later store replaces the
    // earlier. Callers holding the replaced record keep it alive through their shared pointer.
    std::lock_guard guard(lock_);
    folder.insert_or_assign(std::string(name), Entry{stamp, meta});
    return meta;
}

JarMetaCache& process_jar_cache() {
    // Built on the first call; the language makes that initialisation safe between threads.
    static JarMetaCache cache;
    return cache;
}

std::optional<JsonNode> read_fabric_mod_json(const fs::path& jar) {
    auto archive = open_zip_path(jar);
    if (!archive) return std::nullopt;
    return read_fabric_mod_json(*archive);
}

bool has_fabric_mod_json(const fs::path& jar) {
    auto archive = open_zip_path(jar);
    return archive && archive->find(mod_json_name, ZipNames::guessed);
}

ModJsonEntry read_fabric_mod_json_entry(const ZipArchive& archive) {
    using State = ModJsonEntry::State;
    auto index = archive.find(mod_json_name, ZipNames::guessed);
    if (!index) return {};
    auto entry = archive.entry(*index);
    if (!entry) return {State::damaged, {}};
    // Refuses by recorded size before unpacking anything: 1048576 bytes pass, 1048577 are too
    // large. An entry that records less but yields more fails in the read below and is reported as
    // damaged.
    if (entry->size > mod_json_limit) return {State::too_large, {}};
    auto text = archive.read(*index, mod_json_limit);
    if (!text) return {State::damaged, {}};
    return {State::read, std::move(*text)};
}

std::optional<JsonNode> read_fabric_mod_json(const ZipArchive& archive) {
    auto entry = read_fabric_mod_json_entry(archive);
    if (entry.state != ModJsonEntry::State::read) return std::nullopt;
    return parse_fabric_mod_json_text(entry.text);
}

std::optional<JsonNode> parse_fabric_mod_json_text(std::string_view text) {
    auto parsed = parse_json_strict(as_strict_json(text));
    // Valid JSON whose root is an array or a plain value is refused here, so callers may look up
    // members at once.
    if (!parsed || parsed->kind != JsonNode::Kind::object) return std::nullopt;
    return std::move(*parsed);
}

std::vector<std::string> predicate_alternatives(const JsonNode& value) {
    if (value.kind == JsonNode::Kind::string) return {value.text};
    // An empty array, or one without strings, gives no alternatives at all, which differs from
    // "*".
    if (value.kind == JsonNode::Kind::array) return json_strings(value);
    return {"*"};
}

std::optional<JsonNode> read_fabric_mod_json_at(int dir_fd, const char* name) {
    auto archive = open_jar_at(dir_fd, name);
    if (!archive) return std::nullopt;
    return read_fabric_mod_json(*archive);
}

}  // namespace corvanel
