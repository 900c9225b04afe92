/*
 * Reads and changes a player's Minecraft profile through the services' HTTP interface. Calls to
 * the services get their request from services_request, which attaches the bearer token, and pass
 * it through send_for_profile to read_profile_reply, so a change yields a Profile or an error in
 * the same way as a plain read. Switching the model of the worn skin first downloads its image,
 * then takes the normal upload path. No state is held between calls; client and endpoints are
 * taken by reference and must outlive the awaited call.
 */
#include "core/accounts/profile.hpp"

#include <utility>

#include "core/accounts/crypto.hpp"
#include "core/accounts/skin_library.hpp"
#include "core/net/http_status.hpp"
#include "core/net/multipart.hpp"
#include "core/support/json_node.hpp"
#include "core/support/text.hpp"

namespace corvanel {
namespace {

// services_request appends these to the base address with no separator, so the leading slash has
// to stay.
constexpr std::string_view profile_path = "/minecraft/profile";
constexpr std::string_view skins_path = "/minecraft/profile/skins";
constexpr std::string_view active_skin_path = "/minecraft/profile/skins/active";
constexpr std::string_view active_cape_path = "/minecraft/profile/capes/active";

// Holds what the service calls share; callers add a content type and body themselves where they
// need one. The reply size is capped at small_reply_limit.
HttpRequest services_request(std::string method, const Endpoints& endpoints, std::string_view path,
                             const std::string& token) {
    HttpRequest request;
    request.method = std::move(method);
    request.url = endpoints.minecraft_services + std::string(path);
    request.max_body = small_reply_limit;
    request.headers.emplace_back("Authorization", "Bearer " + token);
    return request;
}

// A failure of the request itself returns from here; a reply that did arrive goes on to
// read_profile_reply, which decides by status between profile and error.
Async<Result<Profile>> send_for_profile(const HttpClient& client, HttpRequest request) {
    auto sending = client.request(std::move(request));
    CO_TRY_AWAIT(auto response, std::move(sending));
    co_return read_profile_reply(response);
}

// The record reader also takes a record written as an array; the services
// only ever send objects, and anything else is not a profile.
Status require_object(const JsonNode& node, std::string_view record) {
    if (node.kind != JsonNode::Kind::object) return invalid_type(node, "struct " + std::string(record));
    return {};
}

// Checks items only where the key holds an array: a missing key passes, and another kind of value
// is left to the record reader in parse_profile. The loop goes on after a match, so if the key
// occurs twice in members, both arrays are checked.
Status require_object_items(const JsonNode& profile, std::string_view key, std::string_view record) {
    for (const auto& [name, value] : profile.members) {
        if (name != key || value.kind != JsonNode::Kind::array) continue;
        for (const auto& item : value.items) TRY(require_object(item, record));
    }
    return {};
}

// Best effort: a body that is not a JSON object, or whose errorMessage is absent or not a string,
// gives an empty string, which read_profile_reply takes as no detail to add.
std::string refusal_detail(const std::string& body) {
    auto node = parse_json_strict(body);
    if (!node || node->kind != JsonNode::Kind::object) return "";
    for (const auto& [name, value] : node->members)
        if (name == "errorMessage") return value.kind == JsonNode::Kind::string ? value.text : "";
    return "";
}

// The texture server's address with its trailing slash, so a look-alike host
// ("textures.example.evil") never passes for it.
std::string texture_prefix(const Endpoints& endpoints) {
    std::string prefix = endpoints.textures_base;
    if (!ends_with(prefix, "/")) prefix += "/";
    return prefix;
}

}  // namespace

// The shape checks have to run before read_json_node, which would accept arrays in place of these
// objects. The first failure ends the parse.
Result<Profile> parse_profile(std::string_view body) {
    auto node = TRY(parse_json_strict(body));
    TRY(require_object(node, "Profile"));
    TRY(require_object_items(node, "skins", "ProfileSkin"));
    TRY(require_object_items(node, "capes", "ProfileCape"));
    return read_json_node<Profile>(node);
}

Json profile_to_json(const Profile& profile) {
    // Every member has a JSON form, so the writer cannot fail here.
    return to_json_value(profile).value_or(Json::object());
}

Result<Profile> read_profile_reply(const HttpResponse& response) {
    long status = response.status;
    if (status >= 200 && status <= 299)
        return parse_profile(response.body).map_error(context("unexpected profile reply"));
    // Our own sentences, with the kind and wait the status gives.
    Error given = http_status_error(status, response.headers);
    if (status == 401) return fail(Error("The sign-in expired. Sign in again under Settings → Accounts."));
    if (status == 429)
        return fail(reworded_error(given, "Mojang limits how often skins can change. Wait a minute and try again."));
    std::string_view reason = http_reason_phrase(status);
    std::string said = refusal_detail(response.body);
    // With status 400, reason "Bad Request" and errorMessage "bad image" the text is "Mojang
    // refused the change (400 Bad Request): bad image"; without an errorMessage it ends at the
    // bracket.
    Error refused = reworded_error(given, "Mojang refused the change (" + std::to_string(status) + " " +
                                              std::string(reason.empty() ? "<unknown status code>" : reason) + ")" +
                                              (said.empty() ? "" : ": " + said));
    // Only an error of kind refused carries the message as a separate value; for other kinds it
    // appears in the wording alone.
    if (refused.kind() == ErrorKind::refused && !said.empty()) refused.set_said(said);
    return fail(std::move(refused));
}

Async<Result<Profile>> get_profile(const HttpClient& client, const Endpoints& endpoints, std::string token) {
    auto request = services_request("GET", endpoints, profile_path, token);
    auto sending = send_for_profile(client, std::move(request));
    co_return co_await std::move(sending);
}

Async<Result<Profile>> upload_skin(const HttpClient& client, const Endpoints& endpoints, std::string token,
                                   std::string bytes, std::string variant) {
    CO_TRY(check_skin_image(bytes));
    // The boundary must not occur inside the image data, so it is random. 18 bytes are six groups
    // of three, which base64url turns into 24 characters without padding.
    auto nonce = CO_TRY(random_bytes(18));
    std::vector<FormPart> parts(2);
    parts[0].name = "variant";
    // The match is exact and case-sensitive: "Slim" is sent as "classic".
    parts[0].data = variant == "slim" ? "slim" : "classic";
    parts[1].name = "file";
    parts[1].data = std::move(bytes);
    parts[1].file_name = "skin.png";
    parts[1].content_type = "image/png";
    auto form = encode_multipart(parts, "corvanel-" + encode_base64url(nonce));
    auto request = services_request("POST", endpoints, skins_path, token);
    // The type comes from the encoder because it has to name the same boundary that separates the
    // parts in the body.
    request.headers.emplace_back("Content-Type", form.content_type);
    request.body = std::move(form.body);
    auto sending = send_for_profile(client, std::move(request));
    co_return co_await std::move(sending);
}

Async<Result<Profile>> reupload_skin_with_variant(const HttpClient& client, const Endpoints& endpoints,
                                                  std::string token, std::string url, std::string variant) {
    if (auto plain = url.find("http://"); plain != std::string::npos) url.replace(plain, 7, "https://");
    if (!starts_with(url, texture_prefix(endpoints)))
        co_return fail("The current skin is not on Mojang's texture server.");
    // Built by hand rather than with services_request, so the player's token is not sent to the
    // texture server.
    HttpRequest request;
    request.url = url;
    request.max_body = small_reply_limit;
    auto fetching = client.request(std::move(request));
    CO_TRY_AWAIT(auto response, std::move(fetching));
    if (response.status < 200 || response.status > 299)
        co_return fail(std::move(http_status_error(response).add_context("download the current skin")));
    // The downloaded bytes get the same image check as a user's file, since upload_skin runs it
    // before sending.
    auto uploading = upload_skin(client, endpoints, std::move(token), std::move(response.body), std::move(variant));
    co_return co_await std::move(uploading);
}

Async<Result<Profile>> reset_skin(const HttpClient& client, const Endpoints& endpoints, std::string token) {
    auto request = services_request("DELETE", endpoints, active_skin_path, token);
    auto sending = send_for_profile(client, std::move(request));
    co_return co_await std::move(sending);
}

Async<Result<Profile>> set_official_cape(const HttpClient& client, const Endpoints& endpoints, std::string token,
                                         std::optional<std::string> cape_id) {
    // The presence of an id picks the method: PUT with a JSON body to show a cape, DELETE without
    // a body to show none. An empty string still counts as an id.
    auto request = services_request(cape_id ? "PUT" : "DELETE", endpoints, active_cape_path, token);
    if (cape_id) {
        Json body = Json::object();
        body["capeId"] = *cape_id;
        request.headers.emplace_back("Content-Type", "application/json");
        request.body = dump_compact(body);
    }
    auto sending = send_for_profile(client, std::move(request));
    co_return co_await std::move(sending);
}

}  // namespace corvanel
