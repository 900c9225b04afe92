#include "app/update/updater.hpp"

#include "core/support/minisign.hpp"

namespace corvanel {
namespace {

Result<std::string> get(const Updater& updater, const std::string& url, long& status, bool https_only) {
    HttpRequest request;
    request.url = url;
    auto response = TRY(updater.client->send(request).map_error(context("GET " + url)));
    // The feed decides what gets installed; a redirect must not take it off a secure server.
    if (https_only && !response.final_url.starts_with("https://"))
        return fail(Error("redirected to an insecure address: " + response.final_url).add_context("GET " + url));
    status = response.status;
    if (status >= 400 && status <= 599) return fail(Error(http_status_text(status)).add_context("GET " + url));
    return std::move(response.body);
}

}  // namespace

Result<Updater> make_updater(UpdaterSetup setup) {
    if (setup.endpoints.empty()) return fail("the updater has no update server address");
    for (const auto& endpoint : setup.endpoints)
        if (!endpoint.starts_with("https://"))
            return fail("the update server must use a secure (https) address: " + endpoint);
    auto current = TRY(parse_semver(setup.current_version).map_error(context("the running version")));
    auto options = setup.http;
    if (setup.timeout.count() > 0) options.request_timeout = setup.timeout;
    auto client = TRY(build_http_client(options));
    return Updater{std::move(setup), std::move(current), std::move(client)};
}

Result<std::optional<FoundUpdate>> check_for_update(const Updater& updater) {
    std::optional<Error> last_error;
    for (const auto& endpoint : updater.setup.endpoints) {
        long status = 0;
        auto body = get(updater, endpoint, status, true);
        if (!body) {
            last_error = std::move(body.error());
            continue;
        }
        if (status == 204) return std::optional<FoundUpdate>();
        auto feed = TRY(parse_update_feed(*body));
        bool counts = updater.setup.comparator ? updater.setup.comparator(updater.current, feed.semver)
                                               : is_newer_version(updater.current, feed.semver);
        if (!counts) return std::optional<FoundUpdate>();
        auto package = TRY(feed_package(feed, feed_platform_keys(updater.setup.target.kind)));
        auto url = TRY(normalize_url(package.url).map_error(context("the update's download address is not valid")));
        return std::optional<FoundUpdate>(FoundUpdate{
            .current_version = updater.setup.current_version,
            .version = feed.version,
            .notes = feed.notes,
            .pub_date = feed.pub_date,
            .download_url = std::move(url),
            .signature = std::move(package.signature),
            .feed = std::move(feed.document),
        });
    }
    return fail(std::move(*last_error));
}

Result<std::string> download_update(const Updater& updater, const FoundUpdate& update) {
    long status = 0;
    return get(updater, update.download_url, status, false);
}

Result<RestartPlan> install_downloaded_update(const Updater& updater, const FoundUpdate& update,
                                              std::string_view package) {
    if (updater.setup.pubkey.empty()) return fail("this build has no key to check updates with");
    TRY(verify_minisign_base64(updater.setup.pubkey, update.signature, package));
    return install_package(updater.setup.target, package);
}

}  // namespace corvanel
