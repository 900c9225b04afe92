// Shares: an instance (kind "modpack") or one resource pack (kind "pack")
// named by Modrinth project and version, never carrying files. The sender's
// side picks the content and builds the payload; the receiver's side reads a
// stranger's payload and keeps only what a Modrinth version id can be.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/content/contents.hpp"
#include "core/content/modrinth_records.hpp"
#include "core/instances/instance.hpp"
#include "core/support/error.hpp"
#include "core/support/json_node.hpp"

namespace corvanel {

inline constexpr std::string_view share_pack_prefix = "pack:";

// The items a share of `what` ("modpack", or "pack:" + a pack's file name)
// carries, in list order: enabled ones only, never the launcher's own client
// or benchmark jar; a pack share only the file it names, a modpack no shaders.
std::vector<ContentItem> pick_share_content(std::vector<ContentItem> items, std::string_view what);

struct ShareDraft {
    std::string kind;  // "modpack" or "pack"
    std::string title;
    Json payload;
    std::vector<std::string> left_out;  // titles of kept items Modrinth does not know
};

// The share of the kept items, given the Modrinth versions of their SHA-1s.
// A pack share without a Modrinth resource pack fails with "Only resource
// packs from Modrinth can be shared.".
Result<ShareDraft> build_share(const InstanceMeta& meta, const std::vector<ContentItem>& kept,
                               const VersionsByHash& versions, std::string_view what);

// {"kind", "payload", "title", "to"}: the keys in sorted order.
Json share_request_body(const std::string& to, const ShareDraft& share);

// A Modrinth version id: exactly 8 ASCII letters or digits.
bool is_modrinth_version_id(std::string_view text);

// "version:" + the item's `version` when it is a Modrinth version id.
std::optional<std::string> modrinth_version_ref(const Json& item);

// The references of a payload array's items, in order, without the dropped
// ones; a value that is not an array has none.
std::vector<std::string> share_items(const Json& items);

}  // namespace corvanel
