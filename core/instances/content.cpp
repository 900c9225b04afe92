#include "core/instances/content.hpp"

namespace corvanel {

std::string_view content_kind_name(ContentKind kind) {
    switch (kind) {
        case ContentKind::mod:
            return "mod";
        case ContentKind::resourcepack:
            return "resourcepack";
        case ContentKind::shader:
            return "shader";
    }
    return "mod";
}

namespace {

Status kind_from_name(const std::string& name, JsonPos pos, ContentKind& out) {
    for (auto kind : {ContentKind::mod, ContentKind::resourcepack, ContentKind::shader}) {
        if (name == content_kind_name(kind)) {
            out = kind;
            return {};
        }
    }
    return fail("unknown variant `" + name + "`, expected one of `mod`, `resourcepack`, `shader`" +
                position_suffix(pos));
}

}  // namespace

// A unit variant: "shader", or the object form {"shader": null}.
Status JsonCodec<ContentKind>::read(const JsonNode& node, ContentKind& out) {
    if (node.kind == JsonNode::Kind::string) return kind_from_name(node.text, node.pos, out);
    if (node.kind == JsonNode::Kind::object && node.members.size() == 1 &&
        node.members[0].second.kind == JsonNode::Kind::null) {
        JsonPos pos = node.member_key_pos.empty() ? node.pos : node.member_key_pos[0];
        return kind_from_name(node.members[0].first, pos, out);
    }
    return invalid_type(node, "enum ContentKind");
}

std::string write_content_ref(const ContentRef& ref) {
    // Nothing in a reference can fail to write.
    return dump_pretty(*to_json_value(ref));
}

}  // namespace corvanel
