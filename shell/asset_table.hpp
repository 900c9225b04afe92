// The interface files carried inside the program: a table of Brotli-compressed
// files generated at build time, the lookup that maps a request path of the app
// origin to one of them, and the page's content-security policy.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/support/error.hpp"

namespace corvanel {

struct EmbeddedAsset {
    const char* path;  // "/index.html", "/assets/index-x.js"
    const char* content_type;
    std::string_view stored;  // the Brotli stream
    std::size_t plain_size;
};

// The generated table and the digests ("'sha256-…'") of its script files.
extern const EmbeddedAsset embedded_asset_table[];
extern const std::size_t embedded_asset_count;
extern const char* const embedded_script_digest_table[];
extern const std::size_t embedded_script_digest_count;

std::span<const EmbeddedAsset> embedded_assets();
std::vector<std::string> embedded_script_digests();

// A keyed view of a table, built once at start-up.
class EmbeddedAssetIndex {
public:
    explicit EmbeddedAssetIndex(std::span<const EmbeddedAsset> table);
    const EmbeddedAsset* find(std::string_view path) const;

private:
    std::unordered_map<std::string_view, const EmbeddedAsset*> by_path_;
};

// The file a request path names: the path itself, then with ".html", then as a
// folder's index, and last the index page (the interface routes on its own).
// `misses` receives one line per candidate that was not there.
const EmbeddedAsset* resolve_asset(const EmbeddedAssetIndex& index, std::string_view request_path,
                                   std::vector<std::string>* misses = nullptr);

Result<std::string> decompress_asset(const EmbeddedAsset& asset);

// The configured policy with a script-src of the given sources added.
std::string page_policy(std::string_view configured, const std::vector<std::string>& script_sources);

bool is_html_asset(const EmbeddedAsset& asset);

}  // namespace corvanel
