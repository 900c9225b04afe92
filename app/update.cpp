/*
 * Turns update settings and the update server's JSON into the values an update needs. A base
 * address and a channel become a feed address, a release list becomes entries to show, and a found
 * update yields the checksum its feed names. The functions keep no state and reach no network, so
 * they may be called in any order. A malformed JSON member is skipped or gives an empty result,
 * not an error.
 */
#include "app/update.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <map>

#include "core/support/text.hpp"

namespace corvanel {
namespace {

std::string_view without_leading_v(std::string_view text) {
    auto start = text.find_first_not_of('v');
    return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

}  // namespace

std::string update_base_from(std::string_view update_repo, std::string_view built_in) {
    std::string_view base = trim_unicode(update_repo);
    while (base.ends_with('/')) base.remove_suffix(1);
    if (base.starts_with("https://")) return std::string(base);
    return std::string(built_in);
}

// The match is exact: an empty, unknown or differently cased setting means "stable".
std::string update_channel_from(std::string_view update_channel) {
    return update_channel == "beta" ? "beta" : "stable";
}

std::string update_feed_url(const std::string& base, const std::string& channel,
                            const std::optional<std::string>& tag) {
    if (tag) return base + "/v/" + std::string(without_leading_v(*tag)) + "/latest.json";
    return base + "/" + channel + "/latest.json";
}

bool is_version_text(std::string_view text) {
    auto rest = without_leading_v(text);
    // The 32 characters are counted after the leading "v"s. This is no SemVer check: a plain word
    // passes, while "/", "+" and spaces do not.
    if (rest.empty() || rest.size() > 32) return false;
    return std::all_of(rest.begin(), rest.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-';
    });
}

std::optional<std::string> release_sha256(const FoundUpdate& update) {
    const Json& feed = update.feed;
    if (!feed.is_object() || !feed.contains("platforms") || !feed["platforms"].is_object()) return std::nullopt;
    std::map<std::string, const Json*> by_key;  // the feed's own order does not count
    // The map holds pointers into `update.feed`, which must stay unchanged while they are used.
    for (const auto& [key, entry] : feed["platforms"].items()) by_key.emplace(key, &entry);
    for (const auto& [key, entry] : by_key) {
        if (!entry->is_object() || !entry->contains("url")) continue;
        const Json& url = (*entry)["url"];
        if (!url.is_string() || url.get<std::string>() != update.download_url) continue;
        // The first key with a matching address decides; without a checksum there, later entries
        // are not tried.
        if (!entry->contains("sha256") || !(*entry)["sha256"].is_string()) return std::nullopt;
        return to_lower_ascii((*entry)["sha256"].get<std::string>());
    }
    return std::nullopt;
}

std::vector<ReleaseInfo> parse_release_list(const Json& releases) {
    std::vector<ReleaseInfo> out;
    if (!releases.is_array()) return out;
    for (const auto& element : releases) {
        if (!element.is_object() || !element.contains("version")) continue;
        const Json& version = element["version"];
        // One bad element is dropped and the rest of the list still counts.
        if (!version.is_string() || !is_version_text(version.get<std::string>())) continue;
        auto tag = version.get<std::string>();
        std::string published;
        if (element.contains("date") && element["date"].is_string()) published = element["date"].get<std::string>();
        out.push_back(ReleaseInfo{tag, "Corvanel Client " + tag, std::move(published)});
    }
    return out;
}

std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
        // The high four bits come first: byte 0xaf gives "af", so a 32-byte digest gives 64
        // characters.
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 15]);
    }
    return out;
}

}  // namespace corvanel
