// The player's Minecraft profile at the Minecraft services: reading it,
// uploading a skin, wearing the worn skin with another arm model, resetting the
// skin and choosing an official cape. Every call answers with the profile as
// the services return it after the change; nothing is kept.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/net/endpoints.hpp"
#include "core/net/http.hpp"
#include "core/support/async.hpp"
#include "core/support/record.hpp"

namespace corvanel {

struct ProfileSkin {
    std::string id;
    std::string state;  // "ACTIVE" for the skin worn now
    std::string url;
    std::string variant;
    std::optional<std::string> alias;
};

struct ProfileCape {
    std::string id;
    std::string state;
    std::string url;
    std::optional<std::string> alias;
};

struct Profile {
    std::string id;
    std::string name;
    std::vector<ProfileSkin> skins;
    std::vector<ProfileCape> capes;
};

template <>
inline constexpr auto fields<ProfileSkin> = record_fields(  //
    "ProfileSkin",                                          //
    field("id", &ProfileSkin::id, required),                //
    field("state", &ProfileSkin::state, required),          //
    field("url", &ProfileSkin::url, required),              //
    field("variant", &ProfileSkin::variant),                //
    field("alias", &ProfileSkin::alias));

template <>
inline constexpr auto fields<ProfileCape> = record_fields(  //
    "ProfileCape",                                          //
    field("id", &ProfileCape::id, required),                //
    field("state", &ProfileCape::state, required),          //
    field("url", &ProfileCape::url, required),              //
    field("alias", &ProfileCape::alias));

template <>
inline constexpr auto fields<Profile> = record_fields(  //
    "Profile",                                          //
    field("id", &Profile::id, required),                //
    field("name", &Profile::name, required),            //
    field("skins", &Profile::skins),                    //
    field("capes", &Profile::capes));

// The reply body as one JSON object; its skins and capes objects too.
Result<Profile> parse_profile(std::string_view body);
// The command reply: id, name, skins, capes; absent aliases as null.
Json profile_to_json(const Profile& profile);

// 401 and 429 have messages of their own; a 2xx body is the profile; any other
// status is "Mojang refused the change (<code> <reason>)" with the body's
// errorMessage after it when there is one. Each keeps the kind of its status
// (429 rate limited with its wait, 5xx the service failing, a refusal with
// the errorMessage as what the service said).
Result<Profile> read_profile_reply(const HttpResponse& response);

Async<Result<Profile>> get_profile(const HttpClient& client, const Endpoints& endpoints, std::string token);

// Checks the image (PNG, 64 by 64 or 64 by 32) before anything is sent, then
// posts it with the model "slim" for exactly "slim" and "classic" otherwise.
Async<Result<Profile>> upload_skin(const HttpClient& client, const Endpoints& endpoints, std::string token,
                                   std::string bytes, std::string variant);

// Fetches the worn skin from the texture server (over https only) and uploads
// it again with another model.
Async<Result<Profile>> reupload_skin_with_variant(const HttpClient& client, const Endpoints& endpoints,
                                                  std::string token, std::string url, std::string variant);

// Back to the default skin.
Async<Result<Profile>> reset_skin(const HttpClient& client, const Endpoints& endpoints, std::string token);

// Shows the official cape with this id, or none.
Async<Result<Profile>> set_official_cape(const HttpClient& client, const Endpoints& endpoints, std::string token,
                                         std::optional<std::string> cape_id);

}  // namespace corvanel
