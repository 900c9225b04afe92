/*
 * Turns an instance's content list into a share, and a received share back into version
 * references. For sending, pick_share_content() filters the list, build_share() replaces each item
 * by its Modrinth project and version, and share_request_body() wraps the result. For receiving,
 * share_items() keeps what modrinth_version_ref() accepts and drops the rest without an error.
 */
#include "core/online/shares.hpp"

#include "core/content/modrinth_requests.hpp"

namespace corvanel {
namespace {

Json share_ref(const Version& version) { return Json{{"project", version.project_id}, {"version", version.id}}; }

}  // namespace

std::vector<ContentItem> pick_share_content(std::vector<ContentItem> items, std::string_view what) {
    std::vector<ContentItem> kept;
    for (auto& item : items) {
        if (!item.enabled) continue;
        std::string_view name = item.file;
        // The suffix has 9 characters: "corvanel-bench.jar.disabled" is compared as
        // "corvanel-bench.jar".
        if (name.size() > 8 && name.ends_with(".disabled")) name.remove_suffix(9);
        if (name.starts_with("corvanel-client-") || name == "corvanel-bench.jar") continue;
        if (what.starts_with(share_pack_prefix)) {
            // For "pack:stone.zip" the full file name must equal "stone.zip". The kind is not
            // checked here; build_share() refuses a share without a pack.
            if (item.file != what.substr(share_pack_prefix.size())) continue;
        } else if (item.kind == ContentKind::shader) {
            continue;
        }
        kept.push_back(std::move(item));
    }
    return kept;
}

Result<ShareDraft> build_share(const InstanceMeta& meta, const std::vector<ContentItem>& kept,
                               const VersionsByHash& versions, std::string_view what) {
    Json mods = Json::array();
    Json packs = Json::array();
    ShareDraft share;
    for (const auto& item : kept) {
        auto found = versions.find(item.sha1);
        // An item without a known version is listed by title and the share goes on; a modpack with
        // no matches still succeeds with empty lists.
        if (found == versions.end()) {
            share.left_out.push_back(item.title);
            continue;
        }
        (item.kind == ContentKind::mod ? mods : packs).push_back(share_ref(found->second));
    }
    if (what.starts_with(share_pack_prefix)) {
        // Also catches an empty `kept`, so front() below has an element. A mod picked by its file
        // name lands in `mods` and fails here too.
        if (packs.empty()) return fail("Only resource packs from Modrinth can be shared.");
        share.kind = "pack";
        share.title = kept.front().title;
        share.payload = packs.front();
        return share;
    }
    share.kind = "modpack";
    share.title = meta.name;
    share.payload = Json{{"loader", "fabric"},
                         {"loaderVersion", meta.fabric_loader},
                         {"minecraft", meta.minecraft},
                         {"mods", std::move(mods)},
                         {"packs", std::move(packs)}};
    return share;
}

Json share_request_body(const std::string& to, const ShareDraft& share) {
    return Json{{"kind", share.kind}, {"payload", share.payload}, {"title", share.title}, {"to", to}};
}

bool is_modrinth_version_id(std::string_view text) {
    if (text.size() != 8) return false;
    // With letters and digits only, a stranger's text cannot bring a slash, dot or space into the
    // reference.
    for (char c : text) {
        bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum) return false;
    }
    return true;
}

std::optional<std::string> modrinth_version_ref(const Json& item) {
    if (!item.is_object()) return std::nullopt;
    auto version = item.find("version");
    if (version == item.end() || !version->is_string()) return std::nullopt;
    const auto& text = version->get_ref<const std::string&>();
    if (!is_modrinth_version_id(text)) return std::nullopt;
    return std::string(version_reference_prefix) + text;
}

// The result can be shorter than the payload, so positions in the two need not match.
std::vector<std::string> share_items(const Json& items) {
    std::vector<std::string> refs;
    if (!items.is_array()) return refs;
    for (const auto& item : items)
        if (auto ref = modrinth_version_ref(item)) refs.push_back(std::move(*ref));
    return refs;
}

}  // namespace corvanel
