/*
 * Reads an update feed strictly and picks one system's package from it. parse_update_feed checks
 * the required members and keeps the whole document; feed_package reads `platforms` from that
 * document without checking it again, so it needs a feed that parse_update_feed returned.
 * normalize_url stands apart and sends an address through libcurl's URL parser and back.
 */
#include "app/update/feed.hpp"

#include <curl/curl.h>

#include <memory>

namespace corvanel {
namespace {

// A missing member and a null one both give an empty optional; a value of another type is an
// error, not an absence.
Result<std::optional<std::string>> optional_text(const Json& document, const char* key) {
    auto member = document.find(key);
    if (member == document.end() || member->is_null()) return std::optional<std::string>();
    if (!member->is_string()) return fail(std::string("`") + key + "` is not a string");
    return std::optional<std::string>(member->get<std::string>());
}

std::string strip_leading_v(std::string text) {
    auto start = text.find_first_not_of('v');
    return start == std::string::npos ? std::string() : text.substr(start);
}

}  // namespace

Result<UpdateFeed> parse_update_feed(std::string_view body) {
    auto node = parse_json_strict(body);
    if (!node) return fail(std::move(node.error().add_context("the update feed is not JSON")));
    UpdateFeed feed;
    feed.document = json_from_node(*node);
    auto invalid = context("the update feed is not valid");
    if (!feed.document.is_object())
        return fail(Error("it is not an object").add_context("the update feed is not valid"));
    auto version = feed.document.find("version");
    if (version == feed.document.end() || !version->is_string())
        return fail(invalid(Error("`version` is missing or not a string")));
    // The prefix has to go before parse_semver, as SemVer text has none: "v1.0.6" is stored as
    // "1.0.6". `document` keeps the feed's own spelling.
    feed.version = strip_leading_v(version->get<std::string>());
    feed.semver = TRY(parse_semver(feed.version).map_error(invalid));
    feed.notes = TRY(optional_text(feed.document, "notes").map_error(invalid));
    feed.pub_date = TRY(optional_text(feed.document, "pub_date").map_error(invalid));
    auto platforms = feed.document.find("platforms");
    // Only the container is checked here. Entries are checked when feed_package picks one, so a
    // broken entry for another system does not spoil the feed.
    if (platforms == feed.document.end() || !platforms->is_object())
        return fail(invalid(Error("`platforms` is missing or not an object")));
    return feed;
}

Result<FeedPackage> feed_package(const UpdateFeed& feed, const std::vector<std::string>& platform_keys) {
    const Json& platforms = feed.document.at("platforms");
    // The caller's key order decides, not the feed's. The first key present is final: if its entry
    // lacks a text, that is an error and the next key is not tried.
    for (const auto& key : platform_keys) {
        auto entry = platforms.find(key);
        if (entry == platforms.end()) continue;
        auto text = [&](const char* name) -> Result<std::string> {
            if (!entry->is_object() || !entry->contains(name) || !(*entry)[name].is_string())
                return fail("the update feed's `" + key + "` entry has no `" + name + "` text");
            return (*entry)[name].get<std::string>();
        };
        return FeedPackage{TRY(text("url")), TRY(text("signature"))};
    }
    return fail("the update feed has no package for " + (platform_keys.empty() ? "this system" : platform_keys[0]));
}

Result<std::string> normalize_url(const std::string& url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
    if (!handle) return fail("cannot parse web addresses");
    // With no flags set, libcurl refuses an address that has no scheme or one it does not support.
    if (auto code = curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0); code != CURLUE_OK)
        return fail(std::string(curl_url_strerror(code)) + ": " + url);
    char* text = nullptr;
    if (auto code = curl_url_get(handle.get(), CURLUPART_URL, &text, 0); code != CURLUE_OK)
        return fail(std::string(curl_url_strerror(code)) + ": " + url);
    // libcurl allocated `text`, so it is copied first and then released with curl_free.
    std::string out = text;
    curl_free(text);
    return out;
}

}  // namespace corvanel
