/*
 * Turns Microsoft tokens into a Minecraft account through a chain of web requests.
 * request_ms_tokens obtains the Microsoft tokens, and sign_in_chain trades the access token for an
 * Xbox user token, that for an XSTS token, and that for a Minecraft token, with which it reads the
 * profile. Each step needs the result of the one before, and the first failure ends the chain with
 * its own message. refresh_account runs the same path from a stored refresh token. Nothing is kept
 * between calls; the new Account carries the whole result.
 */
#include "core/accounts/microsoft.hpp"

#include <charconv>

#include <nlohmann/json.hpp>

#include "core/support/json_node.hpp"
#include "core/support/system.hpp"

namespace corvanel {
namespace {

// One day, used when the Minecraft reply gives no usable lifetime.
constexpr std::uint64_t default_lifetime_s = 86'400;
// Taken off the lifetime so that a token counts as expired five minutes before the service drops
// it.
constexpr std::uint64_t lifetime_margin_s = 300;

// Null for a missing name and also for a node that is no object, so lookups can be chained without
// checking the type first. With a repeated name the first one wins. The pointer leads into `node`
// and is valid only as long as that lives.
const JsonNode* member(const JsonNode& node, std::string_view key) {
    if (node.kind != JsonNode::Kind::object) return nullptr;
    for (const auto& [name, value] : node.members)
        if (name == key) return &value;
    return nullptr;
}

const std::string* text_member(const JsonNode& node, std::string_view key) {
    const JsonNode* value = member(node, key);
    return value && value->kind == JsonNode::Kind::string ? &value->text : nullptr;
}

// Only a plain non-negative integer counts; a sign, fraction or exponent does not.
std::optional<std::uint64_t> unsigned_member(const JsonNode& node, std::string_view key) {
    const JsonNode* value = member(node, key);
    if (!value || value->kind != JsonNode::Kind::number || !value->is_integer_text() || value->text.front() == '-')
        return std::nullopt;
    std::uint64_t out = 0;
    auto [end, ec] = std::from_chars(value->text.data(), value->text.data() + value->text.size(), out);
    // A number too large for 64 bits ends here as well, as from_chars reports it out of range;
    // callers then use their own default.
    if (ec != std::errc() || end != value->text.data() + value->text.size()) return std::nullopt;
    return out;
}

Error status_error(const HttpResponse& response) { return http_status_error(response); }

// A JSON body for the Xbox and Minecraft services: compact, keys ascending.
std::string json_body(const nlohmann::json& value) { return value.dump(); }

HttpRequest json_post(std::string url, const nlohmann::json& body, bool accept_json) {
    HttpRequest request;
    request.method = "POST";
    request.url = std::move(url);
    // Caps the size of the reply; the sign-in services send only small JSON documents.
    request.max_body = small_reply_limit;
    request.headers.emplace_back("Content-Type", "application/json");
    if (accept_json) request.headers.emplace_back("Accept", "application/json");
    request.body = json_body(body);
    return request;
}

// Cuts at the first line feed and drops a carriage return before it: "a\r\nb" gives "a". Text
// without a line feed is kept whole.
std::string first_line(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

std::string https_skin(std::string url) {
    if (auto at = url.find("http://"); at != std::string::npos) url.replace(at, 7, "https://");
    return url;
}

// The first ACTIVE skin decides; later skins are not looked at.
std::optional<std::string> active_skin_url(const JsonNode& profile) {
    const JsonNode* skins = member(profile, "skins");
    if (!skins || skins->kind != JsonNode::Kind::array) return std::nullopt;
    for (const auto& skin : skins->items) {
        const std::string* state = text_member(skin, "state");
        if (!state || *state != "ACTIVE") continue;
        const std::string* url = text_member(skin, "url");
        // An active skin without an address ends the search with no skin rather than falling
        // through to another one.
        if (!url) return std::nullopt;
        return https_skin(*url);
    }
    return std::nullopt;
}

// The token goes on to XSTS; the hash is needed later, beside the XSTS token, in the Minecraft
// login.
struct XboxUser {
    std::string token;
    std::string user_hash;
};

// As in the other coroutines here, the client and endpoints are held by reference and must outlive
// the awaited call, while the token is passed by value and lives in the coroutine itself.
Async<Result<XboxUser>> xbox_user(const HttpClient& client, const Endpoints& endpoints, std::string ms_access_token) {
    nlohmann::json body = {
        {"Properties",
         {{"AuthMethod", "RPS"},
          {"SiteName", url_host(endpoints.xbox_user_auth)},
          {"RpsTicket", "d=" + ms_access_token}}},
        {"RelyingParty", endpoints.xbox_relying_party},
        {"TokenType", "JWT"},
    };
    auto request = json_post(endpoints.xbox_user_auth + "/user/authenticate", body, true);
    CO_TRY_AWAIT(auto response, client.request(std::move(request)));
    if (response.status >= 400)
        co_return fail(std::move(status_error(response).add_context("Xbox Live sign-in failed")));
    auto reply = CO_TRY(parse_json_strict(response.body));
    const std::string* token = text_member(reply, "Token");
    if (!token) co_return fail("Xbox Live reply without a token");
    // The hash sits at DisplayClaims.xui[0].uhs. A missing level or a wrong type on the way leaves
    // this null and becomes the error below.
    const std::string* hash = nullptr;
    if (const JsonNode* claims = member(reply, "DisplayClaims")) {
        const JsonNode* xui = member(*claims, "xui");
        if (xui && xui->kind == JsonNode::Kind::array && !xui->items.empty()) hash = text_member(xui->items[0], "uhs");
    }
    if (!hash) co_return fail("Xbox Live reply without a user hash");
    // Both strings are copied, since the pointers lead into `reply`, which dies with this
    // coroutine.
    co_return XboxUser{*token, *hash};
}

// The message for an XSTS refusal code.
std::string xbox_error_message(std::uint64_t code, const Endpoints& endpoints) {
    switch (code) {
        case 2148916227:
            return "This account is banned from Xbox Live.";
        case 2148916233:
            return "This Microsoft account has no Xbox profile. Sign in once at " + endpoints.xbox_site + " or " +
                   endpoints.minecraft_site + ", then try again.";
        case 2148916235:
            return "Xbox Live is not available in this account's country.";
        case 2148916236:
        case 2148916237:
            return "This account needs adult verification on the Xbox website first.";
        case 2148916238:
            return "This is a child account. An adult has to add it to a Microsoft family first.";
        default:
            return "Xbox Live refused the sign-in (XErr " + std::to_string(code) + ").";
    }
}

Async<Result<std::string>> xsts_token(const HttpClient& client, const Endpoints& endpoints, std::string user_token) {
    nlohmann::json body = {
        {"Properties", {{"SandboxId", "RETAIL"}, {"UserTokens", nlohmann::json::array({user_token})}}},
        {"RelyingParty", endpoints.minecraft_relying_party},
        {"TokenType", "JWT"},
    };
    auto request = json_post(endpoints.xsts_auth + "/xsts/authorize", body, true);
    CO_TRY_AWAIT(auto response, client.request(std::move(request)));
    // Checked before the general failure below, because a 401 carries a code in its body that
    // names the reason. A body that can't be read, or has no such code, counts as code 0 and gets
    // the default message with "XErr 0".
    if (response.status == 401) {
        std::uint64_t code = 0;
        if (auto reply = parse_json_strict(response.body)) code = unsigned_member(*reply, "XErr").value_or(0);
        co_return fail(xbox_error_message(code, endpoints));
    }
    if (response.status >= 400)
        co_return fail(std::move(status_error(response).add_context("Xbox Live (XSTS) sign-in failed")));
    auto reply = CO_TRY(parse_json_strict(response.body));
    const std::string* token = text_member(reply, "Token");
    if (!token) co_return fail("XSTS reply without a token");
    co_return *token;
}

struct MinecraftLogin {
    std::string access_token;
    std::uint64_t lifetime_s = default_lifetime_s;
};

Async<Result<MinecraftLogin>> minecraft_login(const HttpClient& client, const Endpoints& endpoints,
                                              std::string identity) {
    nlohmann::json body = {{"identityToken", identity}};
    auto request = json_post(endpoints.minecraft_services + "/authentication/login_with_xbox", body, false);
    CO_TRY_AWAIT(auto response, client.request(std::move(request)));
    // Has its own message because the usual cause lies with the app's registration, not with the
    // user's account; other failures get the general text.
    if (response.status == 403)
        co_return fail("Minecraft refused this app (403). The Corvanel app may not be on Mojang's allow list yet.");
    if (response.status >= 400)
        co_return fail(std::move(status_error(response).add_context("Minecraft sign-in failed")));
    auto reply = CO_TRY(parse_json_strict(response.body));
    const std::string* token = text_member(reply, "access_token");
    if (!token) co_return fail("Minecraft reply without a token");
    // A missing, negative or fractional expires_in falls back to one day instead of failing the
    // sign-in.
    co_return MinecraftLogin{*token, unsigned_member(reply, "expires_in").value_or(default_lifetime_s)};
}

struct ProfileOutline {
    std::string id;
    std::string name;
    std::optional<std::string> skin_url;
};

Async<Result<ProfileOutline>> read_profile_outline(const HttpClient& client, const Endpoints& endpoints,
                                                   std::string mc_token) {
    HttpRequest request;
    request.url = endpoints.minecraft_services + "/minecraft/profile";
    request.max_body = small_reply_limit;
    request.headers.emplace_back("Authorization", "Bearer " + mc_token);
    CO_TRY_AWAIT(auto response, client.request(std::move(request)));
    // The account signed in correctly but has no player name yet, so the message says how to get
    // one instead of reporting a plain HTTP failure.
    if (response.status == 404)
        co_return fail("This account has no Minecraft profile yet. Open the official launcher or " +
                       endpoints.minecraft_site + " once to pick a name.");
    if (response.status >= 400)
        co_return fail(std::move(status_error(response).add_context("cannot read the Minecraft profile")));
    auto reply = CO_TRY(parse_json_strict(response.body));
    // A profile without an active skin is still valid; only the id and the name are required.
    auto skin = active_skin_url(reply);
    const std::string* id = text_member(reply, "id");
    if (!id) co_return fail("profile without id");
    const std::string* name = text_member(reply, "name");
    if (!name) co_return fail("profile without name");
    co_return ProfileOutline{*id, *name, std::move(skin)};
}

}  // namespace

// Encodes pairs in the order given, names and values alike. The name "a b" with the value "c&d"
// gives "a+b=c%26d".
std::string form_urlencode(const FormPairs& pairs) {
    static constexpr char hex[] = "0123456789ABCDEF";
    auto encode = [](std::string& out, std::string_view text) {
        // Unsigned, so that bytes above 127 give an index from 0 to 15 for each hex digit. Text in
        // UTF-8 is encoded byte by byte: "é" becomes "%C3%A9".
        for (unsigned char c : text) {
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                c == '.' || c == '*') {
                out += static_cast<char>(c);
            } else if (c == ' ') {
                out += '+';
            } else {
                out += '%';
                out += hex[c >> 4];
                out += hex[c & 15];
            }
        }
    };
    std::string out;
    for (const auto& [name, value] : pairs) {
        // Empty only before the first pair, as every pair adds at least its "=".
        if (!out.empty()) out += '&';
        encode(out, name);
        out += '=';
        encode(out, value);
    }
    return out;
}

// Drops the scheme, if there is one, and everything from the first slash after it. A port stays
// part of the result.
std::string url_host(std::string_view base_url) {
    if (auto scheme = base_url.find("://"); scheme != std::string_view::npos) base_url.remove_prefix(scheme + 3);
    return std::string(base_url.substr(0, base_url.find('/')));
}

Async<Result<MsTokens>> request_ms_tokens(const HttpClient& client, const Endpoints& endpoints, FormPairs form) {
    HttpRequest request;
    request.method = "POST";
    request.url = endpoints.ms_login + "/consumers/oauth2/v2.0/token";
    request.max_body = small_reply_limit;
    request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    request.body = form_urlencode(form);
    auto sending = client.request(std::move(request));
    auto response = co_await std::move(sending);
    if (!response) co_return fail(std::move(response.error().add_context("cannot reach Microsoft sign-in")));
    // A busy service asks to wait, with or without a JSON body.
    if (response->status == 429)
        co_return fail(std::move(status_error(*response).add_context("Microsoft sign-in failed")));
    // Parsed before the status is checked, because a refusal explains itself in a JSON body too.
    auto reply = parse_json_strict(response->body);
    if (!reply) {
        Error unread = std::move(reply.error().add_context("unexpected reply from Microsoft sign-in"));
        // A failing server often answers with an error page instead of JSON; the kind lets callers
        // tell that from a reply that is merely malformed.
        if (response->status >= 500) unread.set_kind(ErrorKind::service_failing);
        co_return fail(std::move(unread));
    }
    if (response->status < 200 || response->status > 299) {
        const std::string* error = text_member(*reply, "error");
        const std::string* description = text_member(*reply, "error_description");
        // A 400 becomes "refused" and a 503 "service_failing". Without an error name the text says
        // "error", and without a description nothing follows the colon.
        Error refused("Microsoft sign-in refused (" + (error ? *error : std::string("error")) +
                          "): " + (description ? first_line(*description) : std::string()),
                      response->status >= 500 ? ErrorKind::service_failing : ErrorKind::refused);
        // Keeps the service's own words apart from the message built around them. Only the first
        // line is used, as in the message.
        if (description) refused.set_said(first_line(*description));
        co_return fail(std::move(refused));
    }
    co_return read_json_node<MsTokens>(*reply);
}

// Runs the steps after the Microsoft login. `progress` must not be null, as it is dereferenced at
// once.
Async<Result<Account>> sign_in_chain(MsTokens tokens, const HttpClient& client, const Endpoints& endpoints,
                                     TaskProgressPtr progress, WallClock clock) {
    set_task_step(*progress, "Signing in to Xbox Live");
    std::string ms_access = std::move(tokens.access_token);
    CO_TRY_AWAIT(auto user, xbox_user(client, endpoints, std::move(ms_access)));
    CO_TRY_AWAIT(auto xsts, xsts_token(client, endpoints, user.token));

    set_task_step(*progress, "Signing in to Minecraft");
    // Joins the user hash and the XSTS token in the form the Minecraft login expects: hash 123 and
    // token abc give "XBL3.0 x=123;abc".
    std::string identity = "XBL3.0 x=" + user.user_hash + ";" + xsts;
    CO_TRY_AWAIT(auto login, minecraft_login(client, endpoints, std::move(identity)));
    CO_TRY_AWAIT(auto profile, read_profile_outline(client, endpoints, login.access_token));

    // The test keeps the unsigned subtraction from wrapping: 86,400 s leave 86,100 s, while 300 s
    // or less leave 0, so the token counts as expired from the start.
    std::uint64_t lifetime_s = login.lifetime_s > lifetime_margin_s ? login.lifetime_s - lifetime_margin_s : 0;
    Account account;
    account.uuid = std::move(profile.id);
    account.name = std::move(profile.name);
    account.skin_url = std::move(profile.skin_url);
    // The refresh token from this reply is the one to store, in place of the one used to ask for
    // it.
    account.ms_refresh_token = std::move(tokens.refresh_token);
    account.mc_token = std::move(login.access_token);
    // Seconds become milliseconds, so 86,100 s add 86,100,000. The clock is read after the profile
    // request, so the margin also has to cover the time since the token was issued.
    account.mc_expires_ms = clock() + lifetime_s * 1000;
    co_return account;
}

// Uses only the refresh token of `account`. The result is built anew by sign_in_chain, so a caller
// that keeps other values in the old account has to carry them over.
Async<Result<Account>> refresh_account(const HttpClient& client, const Endpoints& endpoints, Account account,
                                       WallClock clock) {
    FormPairs form = {
        {"grant_type", "refresh_token"},
        {"client_id", endpoints.ms_client_id},
        {"refresh_token", account.ms_refresh_token},
        {"scope", std::string(ms_scope)},
    };
    auto requesting = request_ms_tokens(client, endpoints, std::move(form));
    auto tokens = co_await std::move(requesting);
    if (!tokens)
        co_return fail(
            std::move(tokens.error().add_context("Your Microsoft sign-in expired. Sign in again in Settings.")));
    // Nobody shows a refresh's stages.
    auto chain = sign_in_chain(std::move(*tokens), client, endpoints, std::make_shared<TaskProgress>(), clock);
    co_return co_await std::move(chain);
}

}  // namespace corvanel
