#include "app/online/client.hpp"

#include "core/net/endpoints.hpp"
#include "core/online/identity.hpp"
#include "core/online/service.hpp"
#include "core/support/paths.hpp"

namespace corvanel {
namespace {

// Why the online features cannot be used yet: no signed-in account, or no
// token of the player that stays valid for another hour.
enum class OnlineIdentityProblem { not_signed_in, no_token };

// The token, or the problem.
tl::expected<std::string, OnlineIdentityProblem> find_online_identity(App& app) {
    std::string uuid;
    {
        std::lock_guard guard(app.accounts_lock);
        const Account* active = active_account(app.accounts);
        if (!active) return tl::unexpected(OnlineIdentityProblem::not_signed_in);
        uuid = active->uuid;
    }
    auto token = best_online_token(app.data_dir, online_identity_key(uuid), app.clock());
    if (!token) return tl::unexpected(OnlineIdentityProblem::no_token);
    return std::move(*token);
}

// The base address: CORVANEL_ONLINE when set (as it is), else the build's.
std::string app_online_base(const App& app) { return online_base_url(app.env, app.endpoints.online_base); }

}  // namespace

Result<std::string> load_online_identity(App& app) {
    auto token = find_online_identity(app);
    if (token) return std::move(*token);
    bool signed_in = token.error() == OnlineIdentityProblem::no_token;
    return fail(std::string(signed_in ? online_play_once_text : online_sign_in_text));
}

Async<Result<Json>> online_request(App& app, std::string method, std::string path, std::optional<Json> body) {
    auto token = load_online_identity(app);
    if (!token) co_return fail(std::move(token).error());
    OnlineCall call{std::move(method), app_online_base(app) + path, std::move(*token), std::move(body)};
    HttpClientPtr client = app.http_client;
    if (!client) co_return fail("Corvanel's online service is not reachable: cannot build HTTP client");
    auto calling = call_online_service(*client, std::move(call));
    co_return co_await std::move(calling);
}

}  // namespace corvanel
