/*
 * Reads the metadata types from JSON. The two codecs choose a shape by trying the plain string
 * first and the structured form second, and the parse functions hand whole documents to the shared
 * reader, which reaches those codecs through the field tables.
 */
#include "core/game/mojang.hpp"

namespace corvanel {

Status JsonCodec<ArgValue>::read(const JsonNode& node, ArgValue& out) {
    if (node.kind == JsonNode::Kind::string) {
        out.parts = {node.text};
        return {};
    }
    // Reading into a local leaves out untouched when the list turns out not to match.
    std::vector<std::string> parts;
    if (JsonCodec<std::vector<std::string>>::read(node, parts)) {
        out.parts = std::move(parts);
        return {};
    }
    return fail("data did not match any variant of untagged enum ArgValue" + position_suffix(node.pos));
}

Status JsonCodec<Argument>::read(const JsonNode& node, Argument& out) {
    if (node.kind == JsonNode::Kind::string) {
        out = node.text;
        return {};
    }
    RuledArgument ruled;
    // The inner error is dropped here; the message below gives the position of the whole entry.
    if (JsonCodec<RuledArgument>::read(node, ruled)) {
        out = std::move(ruled);
        return {};
    }
    return fail("data did not match any variant of untagged enum Argument" + position_suffix(node.pos));
}

Result<Manifest> parse_version_manifest(std::string_view bytes) { return read_json_text<Manifest>(bytes); }

Result<VersionJson> parse_game_version_json(std::string_view bytes) { return read_json_text<VersionJson>(bytes); }

Result<AssetIndex> parse_asset_index(std::string_view bytes) { return read_json_text<AssetIndex>(bytes); }

}  // namespace corvanel
