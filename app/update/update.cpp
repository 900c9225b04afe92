/*
 * Carries the update commands from the settings to the restart. The base and channel form a feed
 * address, and build_updater packs it with the key, HTTP options and install target into the setup
 * for make_updater. A check ends with the answer of check_for_update; an install goes on to
 * download the package, install it on the blocking pool, store the restart plan and ask the shell
 * to exit. The settings and the restart plan are each accessed under their own lock.
 */
#include "app/update/update.hpp"

#include <algorithm>
#include <map>

#include "app/launch/instance_guard.hpp"
#include "core/net/endpoints.hpp"
#include "core/net/http.hpp"
#include "core/support/digest.hpp"
#include "core/support/text.hpp"

namespace corvanel {
namespace {

std::string_view without_leading_v(std::string_view text) {
    auto start = text.find_first_not_of('v');
    return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

// Puts the cause in the middle of a full sentence: "disk full" becomes "The update was not
// installed: disk full. The current version keeps working."
Error not_installed(const Error& why) {
    return reworded_error(why, "The update was not installed: " + why.text() + ". The current version keeps working.");
}

// An absent text becomes JSON null, so the reply keeps the member.
Json optional_json(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// Prefers the app's shared client; a new one is built only when there is none.
Result<HttpClientPtr> list_client(App& app) {
    if (app.http_client) return app.http_client;
    return build_http_client();
}

}  // namespace

std::string update_base_from(std::string_view update_repo, std::string_view built_in) {
    std::string_view base = trim_unicode(update_repo);
    while (base.ends_with('/')) base.remove_suffix(1);
    if (base.starts_with("https://")) return std::string(base);
    return std::string(built_in);
}

std::string update_channel_from(std::string_view update_channel) {
    return update_channel == "beta" ? "beta" : "stable";
}

std::string update_feed_url(const std::string& base, const std::string& channel,
                            const std::optional<std::string>& tag) {
    // With a tag the channel plays no part. "v1.0.6" and "1.0.6" both lead to
    // "/v/1.0.6/latest.json" under the base.
    if (tag) return base + "/v/" + std::string(without_leading_v(*tag)) + "/latest.json";
    return base + "/" + channel + "/latest.json";
}

UpdateBuildSettings built_in_update_settings() {
    const auto& endpoints = default_endpoints();
    return {endpoints.update_base, endpoints.updater_pubkey, launcher_version()};
}

namespace {

// The update base and channel from the settings (read under their lock).
std::string update_base_url(App& app, const UpdateBuildSettings& build = built_in_update_settings()) {
    std::string repo;
    {
        // The block limits the lock to the copy; the text is worked on after it is released.
        std::lock_guard lock(app.settings_lock);
        repo = app.settings.update_repo;
    }
    return update_base_from(repo, build.built_in_base);
}

std::string effective_update_channel(App& app) {
    std::lock_guard lock(app.settings_lock);
    return update_channel_from(app.settings.update_channel);
}

}  // namespace

Result<UpdaterSetup> build_updater(App& app, const std::string& feed_url, const UpdateBuildSettings& build) {
    UpdaterSetup setup;
    setup.current_version = build.current_version;
    setup.pubkey = build.pubkey;
    // Takes over the options of the app's client, so update requests are set up like its other
    // requests.
    setup.http = app.http_client ? app.http_client->options() : default_http_options();
    setup.target = detect_install_target();
    // An unusable address from the settings ends here with an error, before any request is made.
    setup.endpoints = {TRY(normalize_url(feed_url))};
    setup.timeout = update_request_timeout;
    return setup;
}

bool is_version_text(std::string_view text) {
    auto rest = without_leading_v(text);
    // Accepted text becomes a path segment of the feed address, so the characters are limited to
    // letters, digits, "." and "-": "v1.0.6-beta.1" passes, "1.0/6" does not. Text made only of
    // "v"s is empty by now and is refused.
    if (rest.empty() || rest.size() > 32) return false;
    return std::all_of(rest.begin(), rest.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-';
    });
}

std::optional<std::string> release_sha256(const FoundUpdate& update) {
    const Json& feed = update.feed;
    if (!feed.is_object() || !feed.contains("platforms") || !feed["platforms"].is_object()) return std::nullopt;
    std::map<std::string, const Json*> by_key;  // the feed's own order does not count
    for (const auto& [key, entry] : feed["platforms"].items()) by_key.emplace(key, &entry);
    // Entries are visited in ascending key order, and the first whose `url` equals the download
    // address exactly decides. If it has no checksum text the answer is nullopt, even when a later
    // entry with the same address has one.
    for (const auto& [key, entry] : by_key) {
        if (!entry->is_object() || !entry->contains("url")) continue;
        const Json& url = (*entry)["url"];
        if (!url.is_string() || url.get<std::string>() != update.download_url) continue;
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
        if (!version.is_string() || !is_version_text(version.get<std::string>())) continue;
        auto tag = version.get<std::string>();
        std::string published;
        if (element.contains("date") && element["date"].is_string()) published = element["date"].get<std::string>();
        // The tag stays as listed, with any leading "v", and appears the same way in the title. A
        // missing or non-text date leaves `published` empty.
        out.push_back(ReleaseInfo{tag, "Corvanel Client " + tag, std::move(published)});
    }
    return out;
}

// `build` is taken by value because a coroutine can outlive its caller's arguments; `ctx` is only
// referred to and must live until the coroutine ends.
Async<Result<Json>> check_update_using(CommandContext& ctx, UpdateBuildSettings build) {
    auto base = update_base_url(ctx.app, build);
    auto channel = effective_update_channel(ctx.app);
    auto setup = CO_TRY(build_updater(ctx.app, update_feed_url(base, channel, std::nullopt), build));
    auto updater = CO_TRY(make_updater(std::move(setup)));
    auto checking = check_for_update(updater);
    auto found = co_await std::move(checking);
    if (!found) co_return fail(std::move(found.error().add_context("Could not reach the update server")));
    // The reply starts as "nothing newer", with version and notes null; they are filled in only
    // when an update was found. `current` and `channel` are present either way.
    Json reply = {{"current", build.current_version}, {"version", nullptr}, {"notes", nullptr}, {"channel", channel}};
    if (*found) {
        reply["version"] = (*found)->version;
        reply["notes"] = optional_json((*found)->notes);
    }
    co_return reply;
}

Async<Result<std::vector<ReleaseInfo>>> list_releases(CommandContext& ctx) {
    auto url = update_base_url(ctx.app) + "/releases.json";
    auto client = CO_TRY(list_client(ctx.app));
    CO_TRY_AWAIT(auto body, http_get_bytes(*client, url));
    auto node = CO_TRY(parse_json_strict(body).map_error(context("unexpected JSON from " + url)));
    Json document = json_from_node(node);
    std::vector<ReleaseInfo> releases;
    // A valid document without a `releases` member gives an empty list, while a failed request or
    // bad JSON is an error.
    if (document.is_object() && document.contains("releases")) releases = parse_release_list(document["releases"]);
    // Cuts from the end, so the entries the server lists first are kept.
    if (releases.size() > max_listed_releases) releases.resize(max_listed_releases);
    co_return releases;
}

Async<Result<Json>> install_update_using(CommandContext& ctx, std::optional<std::string> tag,
                                         UpdateBuildSettings build) {
    // Must come before update_feed_url, which puts the tag into the address unchecked.
    if (tag && !is_version_text(*tag)) co_return fail("That is not a version number.");
    // Asked before any request, so an open game stops the update before anything is downloaded.
    CO_TRY(ensure_all_games_closed(ctx.app, "updating the launcher"));

    auto base = update_base_url(ctx.app, build);
    auto channel = effective_update_channel(ctx.app);
    auto setup = CO_TRY(build_updater(ctx.app, update_feed_url(base, channel, tag), build));
    // A chosen release may be older than the running one.
    if (tag) setup.comparator = is_other_version;
    // The setup is moved away here, so the comparator has to be set before this.
    auto updater = CO_TRY(make_updater(std::move(setup)));

    CO_TRY_AWAIT(auto found, check_for_update(updater));
    if (!found) co_return fail("That version is already installed.");
    auto downloading = download_update(updater, *found);
    auto package = co_await std::move(downloading);
    if (!package) co_return fail(not_installed(package.error()));

    // The package may be large: its checksum, signature and install are disk and processor work.
    auto install = [&updater, &found, &package]() -> Result<RestartPlan> {
        // A feed without a checksum skips this comparison. When there is one, it is compared
        // before the install step, so a mismatch leaves the installed program untouched.
        if (auto expected = release_sha256(*found);
            expected && !hash_matches(ExpectedHash::sha256(*expected), *package))
            return fail(
                "The update was not installed: its checksum does not match. The current version keeps working.");
        auto restart = install_downloaded_update(updater, *found, *package);
        if (!restart) return fail(not_installed(restart.error()));
        return restart;
    };
    // `install` refers to locals of this coroutine. They stay alive because the coroutine is
    // suspended until the blocking work has ended.
    CO_TRY_AWAIT(auto restart, offload(ctx.runtime.blocking(), install));

    {
        // The plan must be stored before the exit is requested, or the exit path could find
        // nothing to restart. The lock is released before the shell is called.
        std::lock_guard lock(ctx.app.restart_lock);
        ctx.app.restart_after_exit = std::move(restart);
    }
    ctx.shell.request_exit(0);
    co_return Json(nullptr);
}

}  // namespace corvanel
