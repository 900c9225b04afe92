// The browser half of Microsoft sign-in: PKCE values from the system's random
// source and the authorize address the browser opens.
#pragma once

#include <cstddef>
#include <string>

#include "core/accounts/microsoft.hpp"
#include "core/net/endpoints.hpp"
#include "core/support/error.hpp"

namespace corvanel {

// `count` fresh random bytes in base64url without padding (48 → 64 characters).
Result<std::string> random_base64url(std::size_t count);

struct Pkce {
    std::string verifier;   // 64 characters
    std::string challenge;  // base64url of the verifier's SHA-256, 43 characters
    std::string state;      // 22 characters
};

// A random-source failure fails the sign-in: it cannot go on without them.
Result<Pkce> make_pkce();

std::string pkce_challenge(const std::string& verifier);

// https://<login>/consumers/oauth2/v2.0/authorize?client_id=…&prompt=select_account
std::string authorize_url(const Endpoints& endpoints, const std::string& redirect_uri, const Pkce& pkce);

// The code grant, with the same redirect URI as the authorize address.
FormPairs code_grant_form(const Endpoints& endpoints, const std::string& code, const std::string& redirect_uri,
                          const std::string& verifier);

}  // namespace corvanel
