/*
 * A feed is fetched and parsed into a FoundUpdate, whose download address and signature then drive
 * the download and the install. The calls run in that order on an Updater from make_updater, which
 * is passed by const reference, so nothing is remembered here between steps. Both network steps
 * share one helper that turns transport failures and error statuses into errors naming the
 * address. The signature is checked only at install, so the downloaded bytes are unverified until
 * then.
 */
#include "app/update/updater.hpp"

#include "core/support/minisign.hpp"

namespace corvanel {
namespace {

struct Fetched {
    long status = 0;
    std::string body;
};

// `https_only` looks at the address the reply finally came from, after redirects. The package
// download leaves it off; its bytes are held to the signature at install instead.
Async<Result<Fetched>> get(const Updater& updater, std::string url, bool https_only, std::uint64_t max_body) {
    HttpRequest request;
    request.url = url;
    request.max_body = max_body;
    auto sending = updater.client->request(std::move(request));
    auto response = co_await std::move(sending);
    if (!response) co_return fail(std::move(response.error().add_context("GET " + url)));
    // The feed decides what gets installed; a redirect must not take it off a secure server.
    if (https_only && !response->final_url.starts_with("https://"))
        co_return fail(Error("redirected to an insecure address: " + response->final_url).add_context("GET " + url));
    // Other statuses pass through with their number, because check_for_update has to see a 204.
    if (response->status >= 400 && response->status <= 599)
        co_return fail(std::move(http_status_error(*response).add_context("GET " + url)));
    co_return Fetched{response->status, std::move(response->body)};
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
    // `setup` is moved from only here, after its version, HTTP options and timeout have been read.
    return Updater{std::move(setup), std::move(current), std::move(client)};
}

Async<Result<std::optional<FoundUpdate>>> check_for_update(const Updater& updater) {
    std::optional<Error> last_error;
    for (const auto& endpoint : updater.setup.endpoints) {
        auto getting = get(updater, endpoint, true, api_reply_limit);
        auto fetched = co_await std::move(getting);
        if (!fetched) {
            // Only a failed fetch moves on to the next endpoint. Once a feed has arrived, a parse
            // error or a missing package ends the check.
            last_error = std::move(fetched.error());
            continue;
        }
        if (fetched->status == 204) co_return std::optional<FoundUpdate>();
        auto feed = CO_TRY(parse_update_feed(fetched->body));
        bool counts = updater.setup.comparator ? updater.setup.comparator(updater.current, feed.semver)
                                               : is_newer_version(updater.current, feed.semver);
        if (!counts) co_return std::optional<FoundUpdate>();
        // Looked up after the version test, so a feed without a package for this platform is an
        // error only when it offers an update.
        auto package = CO_TRY(feed_package(feed, feed_platform_keys(updater.setup.target.kind)));
        auto url = CO_TRY(normalize_url(package.url).map_error(context("the update's download address is not valid")));
        co_return std::optional<FoundUpdate>(FoundUpdate{
            .current_version = updater.setup.current_version,
            .version = feed.version,
            .notes = feed.notes,
            .pub_date = feed.pub_date,
            .download_url = std::move(url),
            .signature = std::move(package.signature),
            .feed = std::move(feed.document),
        });
    }
    // Reached only when each fetch failed. make_updater refuses an empty endpoint list, so
    // `last_error` is set by then.
    co_return fail(std::move(*last_error));
}

Async<Result<std::string>> download_update(const Updater& updater, const FoundUpdate& update) {
    CO_TRY_AWAIT(auto fetched, get(updater, update.download_url, false, update_package_limit));
    co_return std::move(fetched.body);
}

Result<RestartPlan> install_downloaded_update(const Updater& updater, const FoundUpdate& update,
                                              std::string_view package) {
    if (updater.setup.pubkey.empty()) return fail("this build has no key to check updates with");
    // Has to stay ahead of install_package: a failed check returns here, before the package
    // reaches the installer.
    TRY(verify_minisign_base64(updater.setup.pubkey, update.signature, package));
    return install_package(updater.setup.target, package);
}

}  // namespace corvanel
