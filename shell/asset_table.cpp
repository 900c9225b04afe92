/*
 * Finds embedded files by request path, unpacks them, and builds the page's script policy.
 * EmbeddedAssetIndex holds views and pointers into the table it was given, so that table must
 * outlive the index and any asset it returns. resolve_asset chooses the entry and decompress_asset
 * unpacks its stored bytes into a new string.
 */
#include "shell/asset_table.hpp"

#include <brotli/decode.h>

namespace corvanel {

std::span<const EmbeddedAsset> embedded_assets() { return {embedded_asset_table, embedded_asset_count}; }

std::vector<std::string> embedded_script_digests() {
    return {embedded_script_digest_table, embedded_script_digest_table + embedded_script_digest_count};
}

EmbeddedAssetIndex::EmbeddedAssetIndex(std::span<const EmbeddedAsset> table) {
    // emplace keeps the first entry when a path occurs twice.
    for (const auto& asset : table) by_path_.emplace(asset.path, &asset);
}

const EmbeddedAsset* EmbeddedAssetIndex::find(std::string_view path) const {
    auto it = by_path_.find(path);
    return it == by_path_.end() ? nullptr : it->second;
}

const EmbeddedAsset* resolve_asset(const EmbeddedAssetIndex& index, std::string_view request_path,
                                   std::vector<std::string>* misses) {
    std::string name;
    if (request_path.empty()) {
        name = "index.html";
    } else {
        name = request_path.front() == '/' ? request_path.substr(1) : request_path;
    }
    std::string folder_index = name.empty() ? "/index.html" : "/" + name + "/index.html";
    // "/settings" tries "/settings", "/settings.html", "/settings/index.html", then "/index.html".
    // For "/" the name is empty, and the index page is found at the third step.
    const std::string candidates[] = {"/" + name, "/" + name + ".html", folder_index, "/index.html"};
    for (std::size_t i = 0; i < std::size(candidates); ++i) {
        if (const auto* asset = index.find(candidates[i])) return asset;
        if (misses) {
            std::string line = "asset " + std::string(request_path) + " not found as " + candidates[i];
            if (i + 1 < std::size(candidates)) line += ", trying " + candidates[i + 1];
            misses->push_back(std::move(line));
        }
    }
    return nullptr;
}

Result<std::string> decompress_asset(const EmbeddedAsset& asset) {
    std::string plain(asset.plain_size, '\0');
    // Goes in as the buffer's capacity and comes back as the bytes written: a longer result fails
    // to decode, a shorter one is caught by the size comparison.
    std::size_t size = plain.size();
    auto status = BrotliDecoderDecompress(asset.stored.size(), reinterpret_cast<const uint8_t*>(asset.stored.data()),
                                          &size, reinterpret_cast<uint8_t*>(plain.data()));
    if (status != BROTLI_DECODER_RESULT_SUCCESS || size != asset.plain_size)
        return fail("decompress " + std::string(asset.path) + ": corrupt embedded file");
    return plain;
}

std::string page_policy(std::string_view configured, const std::vector<std::string>& script_sources) {
    std::string policy(configured);
    // The separator is added only after an existing policy: "img-src *" becomes "img-src *;
    // script-src" plus the sources.
    policy += policy.empty() ? "script-src" : "; script-src";
    for (const auto& source : script_sources) policy += " " + source;
    return policy;
}

bool is_html_asset(const EmbeddedAsset& asset) {
    std::string_view path = asset.path;
    // The length test comes first because size() - 5 would wrap on a shorter path and substr would
    // throw.
    return path.size() >= 5 && path.substr(path.size() - 5) == ".html";
}

}  // namespace corvanel
