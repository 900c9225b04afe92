// Microsoft sign-in after the browser: the token endpoint (code and refresh
// grants) and the chain Xbox Live → XSTS → Minecraft login → profile that turns
// Microsoft tokens into a signed-in Account. Nothing here touches the store.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/accounts/store.hpp"
#include "core/net/endpoints.hpp"
#include "core/net/http.hpp"
#include "core/support/async.hpp"
#include "core/support/progress.hpp"
#include "core/support/record.hpp"

namespace corvanel {

struct MsTokens {
    std::string access_token;   // used once, as the Xbox Live ticket
    std::string refresh_token;  // kept in the account
};

template <>
inline constexpr auto fields<MsTokens> = record_fields(        //
    "MsTokens",                                                //
    field("access_token", &MsTokens::access_token, required),  //
    field("refresh_token", &MsTokens::refresh_token, required));

inline constexpr std::string_view ms_scope = "XboxLive.signin offline_access";

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// application/x-www-form-urlencoded: letters, digits and "-_.*" stay, a space
// becomes "+", every other byte "%XX".
std::string form_urlencode(const FormPairs& pairs);

// The host of a base URL: "https://user.auth.xboxlive.com" → "user.auth.xboxlive.com".
std::string url_host(std::string_view base_url);

// POSTs the form to the token endpoint.
Async<Result<MsTokens>> request_ms_tokens(const HttpClient& client, const Endpoints& endpoints, FormPairs form);

// Xbox Live, XSTS, Minecraft login and profile, one after the other; sets the
// stages "Signing in to Xbox Live" and "Signing in to Minecraft".
Async<Result<Account>> sign_in_chain(MsTokens tokens, const HttpClient& client, const Endpoints& endpoints,
                                     TaskProgressPtr progress, WallClock clock = now_ms);

// New Microsoft tokens from the account's refresh token, then the chain again.
Async<Result<Account>> refresh_account(const HttpClient& client, const Endpoints& endpoints, Account account,
                                       WallClock clock = now_ms);

}  // namespace corvanel
