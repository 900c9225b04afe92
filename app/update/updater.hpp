// The self-updater: reads a feed, decides whether it offers an update,
// downloads the package, checks its minisign signature and installs it.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/update/feed.hpp"
#include "app/update/install.hpp"
#include "app/update/version.hpp"
#include "core/net/http.hpp"
#include "core/support/async.hpp"
#include "core/support/error.hpp"

namespace corvanel {

// Whether the feed's version counts as an update of the running one.
using VersionComparator = std::function<bool(const SemVer& current, const SemVer& offered)>;

// An updater being prepared: fill it, then make_updater.
struct UpdaterSetup {
    std::string current_version;
    std::string pubkey;  // a minisign public-key file, base64-encoded
    HttpClientOptions http;
    InstallTarget target;
    std::vector<std::string> endpoints;
    std::chrono::milliseconds timeout{0};  // 0: the HTTP options' request timeout
    VersionComparator comparator;          // empty: only a newer version
};

struct Updater {
    UpdaterSetup setup;
    SemVer current;
    HttpClientPtr client;
};

struct FoundUpdate {
    std::string current_version;
    std::string version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::string download_url;  // as parsed and written back
    std::string signature;
    Json feed;  // the whole feed document
};

// Fails when there is no endpoint, an endpoint is not an https address, or the
// running version is not a semantic version.
Result<Updater> make_updater(UpdaterSetup setup);

// Reads the endpoints in order until one answers; nothing when it offers no
// update by the comparator (or answers 204 No Content). `updater` must outlive
// the wait.
Async<Result<std::optional<FoundUpdate>>> check_for_update(const Updater& updater);

// The package's bytes. `updater` and `update` must outlive the wait.
Async<Result<std::string>> download_update(const Updater& updater, const FoundUpdate& update);

// Checks the package's signature against the updater's key, then installs it.
// A package without a valid signature is never installed. Blocks: file work
// and the package manager.
Result<RestartPlan> install_downloaded_update(const Updater& updater, const FoundUpdate& update,
                                              std::string_view package);

}  // namespace corvanel
