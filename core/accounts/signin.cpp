/*
 * Builds the PKCE values, the authorize address and the code grant form for an OAuth sign-in. One
 * Pkce spans both steps: its challenge and state go into the address, while its verifier stays out
 * of it and is meant for the form that redeems the code.
 */
#include "core/accounts/signin.hpp"

#include "core/accounts/crypto.hpp"

namespace corvanel {

Result<std::string> random_base64url(std::size_t count) {
    auto bytes = TRY(random_bytes(count));
    return encode_base64url(bytes);
}

// Hashes the verifier's text as sent, not the random bytes it encodes.
std::string pkce_challenge(const std::string& verifier) { return encode_base64url(sha256(verifier)); }

Result<Pkce> make_pkce() {
    Pkce pkce;
    pkce.verifier = TRY(random_base64url(48));
    pkce.challenge = pkce_challenge(pkce.verifier);
    // 16 bytes give 22 characters: the first 15 make 20 and the last one makes 2.
    pkce.state = TRY(random_base64url(16));
    return pkce;
}

std::string authorize_url(const Endpoints& endpoints, const std::string& redirect_uri, const Pkce& pkce) {
    FormPairs query = {
        {"client_id", endpoints.ms_client_id}, {"response_type", "code"},
        {"redirect_uri", redirect_uri},        {"response_mode", "query"},
        {"scope", std::string(ms_scope)},      {"code_challenge", pkce.challenge},
        {"code_challenge_method", "S256"},     {"state", pkce.state},
        {"prompt", "select_account"},
    };
    return endpoints.ms_login + "/consumers/oauth2/v2.0/authorize?" + form_urlencode(query);
}

FormPairs code_grant_form(const Endpoints& endpoints, const std::string& code, const std::string& redirect_uri,
                          const std::string& verifier) {
    return {
        {"grant_type", "authorization_code"}, {"client_id", endpoints.ms_client_id}, {"code", code},
        {"redirect_uri", redirect_uri},       {"code_verifier", verifier},           {"scope", std::string(ms_scope)},
    };
}

}  // namespace corvanel
