// Mojang's version metadata as the launcher reads it: the version manifest,
// one version's JSON (arguments, libraries, client jar, asset index, Java
// major) and the asset index. Read strictly through the field tables; never
// written back, since the documents are kept on disk exactly as received.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/support/record.hpp"

namespace corvanel {

// All five members are required by the field table, so an entry lacking one of them doesn't read.
struct ManifestEntry {
    std::string id;
    std::string type;
    std::string url;
    std::string sha1;
    std::string release_time;
};

struct Manifest {
    std::vector<ManifestEntry> versions;
};

// A condition on the system. os_applies treats an unset member as matching, and otherwise accepts
// "linux" as the name and "amd64" or "x86_64" as the arch.
struct OsRule {
    std::optional<std::string> name;
    std::optional<std::string> arch;
};

// Both conditions must hold for the rule to apply, and an unset one holds. rules_allow compares
// action with "allow"; any other text denies.
struct Rule {
    std::string action;
    std::optional<OsRule> os;
    // Maps a feature to the state it must have, so an entry with false is a real condition and
    // differs from leaving the feature out.
    std::optional<std::map<std::string, bool>> features;
};

// One argument or several, in order.
struct ArgValue {
    // A single string is stored as a list of one, which lets flatten_arguments insert both forms
    // the same way.
    std::vector<std::string> parts;
};

// The value is taken whole or not at all: the rules decide for all its parts together.
struct RuledArgument {
    std::vector<Rule> rules;
    ArgValue value;
};

// A plain string, always used, or an entry used when its rules admit it.
using Argument = std::variant<std::string, RuledArgument>;

// Neither list is marked required in the field table. Order matters within each, because an option
// and its value can be separate neighbours.
struct Arguments {
    std::vector<Argument> game;
    std::vector<Argument> jvm;
};

// One shape serves the client jar, the asset index and library artifacts. That is why id and path
// are optional, while sha1, size and url are required in all three uses.
struct FileRef {
    std::optional<std::string> id;
    std::optional<std::string> path;
    std::string sha1;
    std::uint64_t size = 0;
    std::string url;
};

struct VersionDownloads {
    FileRef client;
};

// The artifact may be absent even when the downloads object is present, so both levels need a
// check before use.
struct LibraryDownloads {
    std::optional<FileRef> artifact;
};

// Only the name is required. Code that uses a library has to cope with every other member being
// unset.
struct Library {
    std::string name;
    std::optional<LibraryDownloads> downloads;
    // rules_allow takes a plain list, so a caller has to unwrap this first. An empty list there
    // admits the library.
    std::optional<std::vector<Rule>> rules;
    std::optional<std::string> url;
    std::optional<std::string> sha1;
    std::optional<std::uint64_t> size;
};

struct JavaVersion {
    std::uint32_t major_version = 0;
};

// Most members are required; arguments and javaVersion are not, so a document without them can
// still be read.
struct VersionJson {
    std::string id;
    std::string main_class;
    Arguments arguments;
    FileRef asset_index;
    VersionDownloads downloads;
    std::vector<Library> libraries;
    // Unset means the document names no Java version, which is distinct from a major_version of 0.
    std::optional<JavaVersion> java_version;
    std::string type;
};

struct AssetObject {
    std::string hash;
    std::uint64_t size = 0;
};

// The map keeps objects sorted by their key text, not in document order.
struct AssetIndex {
    std::map<std::string, AssetObject> objects;
};

// Each reads one whole document; the message is the reader's, with its position.
Result<Manifest> parse_version_manifest(std::string_view bytes);
Result<VersionJson> parse_game_version_json(std::string_view bytes);
Result<AssetIndex> parse_asset_index(std::string_view bytes);

// The quoted names are the JSON keys and must match the documents exactly: "releaseTime" fills
// release_time. Renaming a member is harmless, but changing the quoted text changes what is read.
template <>
inline constexpr auto fields<ManifestEntry> = record_fields(
    "ManifestEntry", field("id", &ManifestEntry::id, required), field("type", &ManifestEntry::type, required),
    field("url", &ManifestEntry::url, required), field("sha1", &ManifestEntry::sha1, required),
    field("releaseTime", &ManifestEntry::release_time, required));

template <>
inline constexpr auto fields<Manifest> = record_fields("Manifest", field("versions", &Manifest::versions, required));

// With no required field, an empty object is a valid OsRule, and os_applies then accepts it.
template <>
inline constexpr auto fields<OsRule> = record_fields("OsRule", field("name", &OsRule::name),
                                                     field("arch", &OsRule::arch));

template <>
inline constexpr auto fields<Rule> = record_fields("Rule", field("action", &Rule::action, required),
                                                   field("os", &Rule::os), field("features", &Rule::features));

// The string form, then the list of strings; anything else matches neither.
template <>
struct JsonCodec<ArgValue> {
    // Writes out only on success, with either one part or the whole list.
    static Status read(const JsonNode& node, ArgValue& out);
};

// Both fields are required, so an object with a value but no rules doesn't match the ruled form.
// The label names the type within the reader; through the Argument codec its message is replaced.
template <>
inline constexpr auto fields<RuledArgument> = record_fields("variant Argument::Ruled",
                                                            field("rules", &RuledArgument::rules, required),
                                                            field("value", &RuledArgument::value, required));

// The entry is matched whole: a fault anywhere inside a ruled entry fails with
// the untagged message, never with the inner one.
template <>
struct JsonCodec<Argument> {
    // A string node settles the choice at once, so the ruled form is tried for other kinds of node
    // only.
    static Status read(const JsonNode& node, Argument& out);
};

// Arguments for the game and for the JVM are read independently; either key may be missing.
template <>
inline constexpr auto fields<Arguments> = record_fields("Arguments", field("game", &Arguments::game),
                                                        field("jvm", &Arguments::jvm));

template <>
inline constexpr auto fields<FileRef> = record_fields("FileRef", field("id", &FileRef::id),
                                                      field("path", &FileRef::path),
                                                      field("sha1", &FileRef::sha1, required),
                                                      field("size", &FileRef::size, required),
                                                      field("url", &FileRef::url, required));

template <>
inline constexpr auto fields<VersionDownloads> = record_fields("VersionDownloads",
                                                               field("client", &VersionDownloads::client, required));

template <>
inline constexpr auto fields<LibraryDownloads> = record_fields("LibraryDownloads",
                                                               field("artifact", &LibraryDownloads::artifact));

// Leaving rules optional matters here: many libraries suit all systems and carry none.
template <>
inline constexpr auto fields<Library> = record_fields("Library", field("name", &Library::name, required),
                                                      field("downloads", &Library::downloads),
                                                      field("rules", &Library::rules), field("url", &Library::url),
                                                      field("sha1", &Library::sha1), field("size", &Library::size));

template <>
inline constexpr auto fields<JavaVersion> = record_fields("JavaVersion",
                                                          field("majorVersion", &JavaVersion::major_version, required));

// Three keys differ in spelling from their members: mainClass, assetIndex and javaVersion. A new
// member also needs an entry here, or the reader has no link between it and the JSON.
template <>
inline constexpr auto fields<VersionJson> = record_fields(
    "VersionJson", field("id", &VersionJson::id, required), field("mainClass", &VersionJson::main_class, required),
    field("arguments", &VersionJson::arguments), field("assetIndex", &VersionJson::asset_index, required),
    field("downloads", &VersionJson::downloads, required), field("libraries", &VersionJson::libraries, required),
    field("javaVersion", &VersionJson::java_version), field("type", &VersionJson::type, required));

template <>
inline constexpr auto fields<AssetObject> = record_fields("AssetObject", field("hash", &AssetObject::hash, required),
                                                          field("size", &AssetObject::size, required));

// Object names are data, not fields, so they land in the map as keys, while each value goes
// through the AssetObject table.
template <>
inline constexpr auto fields<AssetIndex> = record_fields("AssetIndex",
                                                         field("objects", &AssetIndex::objects, required));

}  // namespace corvanel
