// The update feed: one JSON document per channel or release that names the
// offered version and, per platform, the package and its signature.
//
//   {"version": "1.0.6", "notes": "…", "pub_date": "2026-01-02T03:04:05Z",
//    "platforms": {"linux-x86_64-appimage": {"url": "https://…", "signature": "…", "sha256": "…"}}}
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/update/version.hpp"
#include "core/support/error.hpp"
#include "core/support/json_node.hpp"

namespace corvanel {

struct UpdateFeed {
    std::string version;  // as offered, leading "v"s removed
    SemVer semver;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    Json document;  // the whole feed, for members the updater itself does not read
};

struct FeedPackage {
    std::string url;
    std::string signature;  // a minisign signature file, base64-encoded
};

// `version` (string, SemVer) and `platforms` (object) are required; `notes` and
// `pub_date` may be missing or null.
Result<UpdateFeed> parse_update_feed(std::string_view body);

// The package of the first platform key the feed lists; an entry needs `url`
// and `signature` as strings.
Result<FeedPackage> feed_package(const UpdateFeed& feed, const std::vector<std::string>& platform_keys);

// A web address as the updater parses it and writes it back (scheme in lower
// case, an empty path as "/", dot segments resolved).
Result<std::string> normalize_url(const std::string& url);

}  // namespace corvanel
