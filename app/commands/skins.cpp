// The skins and capes commands: the local library (list, add, show, remove,
// the cape the in-game client wears) and the player's Minecraft profile (read
// it, wear a library skin or another arm model, reset the skin, choose an
// official cape).
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "app/accounts.hpp"
#include "app/command_tables.hpp"
#include "app/skins.hpp"
#include "core/accounts/profile.hpp"
#include "core/accounts/skin_library.hpp"
#include "core/support/files.hpp"
#include "core/support/minisign.hpp"
#include "core/support/text.hpp"

namespace corvanel {
namespace {

// Library commands work on skins and capes kept under the data directory, while profile commands
// call the Minecraft profile service. Each profile command first gets a login from skin_account,
// uses its token for the request and replies with the profile that request returned. Commands that
// change the worn skin then call note_worn_skin, so the app's own record changes only after the
// service accepted the change. The prefix below is shared by skin_image, which writes it, and
// cape_save, which requires it.
constexpr std::string_view png_data_url_prefix = "data:image/png;base64,";

// The active account and a token that stays valid for the calls to come.
Async<Result<FreshLogin>> skin_account(App& app) {
    // The active account is read once, and the login is then fetched for exactly that uuid, so a
    // switch of accounts during the wait does not change whose token is returned.
    auto uuid = active_account_uuid(app);
    if (!uuid) co_return fail("Sign in with a Microsoft account (Settings → Accounts) to change skins and capes.");
    CO_TRY_AWAIT(auto login, fresh_account(app, std::move(uuid)));
    // A successful fetch can still hold no login. That case gets the not_found kind, which sets it
    // apart from a failed fetch, whose own error has already been passed on by the line above.
    if (!login) co_return fail("That account is no longer signed in.", ErrorKind::not_found);
    co_return std::move(*login);
}

// The note goes to the account whose token made the change, even when the
// player switched accounts while the request ran; a removed account gets none.
void note_worn_skin(App& app, const FreshLogin& login, std::optional<std::filesystem::path> file,
                    std::optional<std::string> variant, bool reset) {
    if (!is_signed_in(app, login.uuid)) return;
    // The callers use three shapes: skin_use gives a file and a variant, skin_set_variant only a
    // variant because the picture stays the same, and skin_reset neither, with `reset` true.
    set_skin_override(app, login.uuid, std::move(file), std::move(variant), reset);
}

Result<SkinLibrary> skin_library(CommandContext& ctx) { return load_skin_library(ctx.app.data_dir); }

Result<LibrarySkin> skin_add(CommandContext& ctx, std::string path, std::string name, std::string variant) {
    // The whole file is read before the library is touched, so an unreadable path adds nothing.
    auto bytes = TRY(read_file(path));
    return add_skin(ctx.app.data_dir, bytes, name, variant, ctx.app.clock);
}

Result<Json> skin_image(CommandContext& ctx, std::string kind, std::string id) {
    // Only "cape" selects the cape library; any other `kind` is looked up as a skin. An id for
    // which no path can be given ends the command before a file is read.
    auto path = TRY(kind == "cape" ? cape_file_path(ctx.app.data_dir, id) : skin_file_path(ctx.app.data_dir, id));
    auto bytes = TRY(read_file(path));
    // The picture travels inside the JSON reply as text, about a third larger than the file, since
    // Base64 turns three bytes into four characters.
    return Json(std::string(png_data_url_prefix) + encode_base64(bytes));
}

Result<Json> skin_remove(CommandContext& ctx, std::string id) {
    TRY(remove_skin(ctx.app.data_dir, id));
    return Json(nullptr);
}

// `data_url` must be "data:image/png;base64," and strict standard Base64.
Result<LibraryCape> cape_save(CommandContext& ctx, std::string data_url, std::string name,
                              std::optional<std::uint32_t> frame_ms) {
    if (!starts_with(data_url, png_data_url_prefix)) return fail("expected a PNG");
    // The prefix check above guarantees that the text has at least the 22 characters skipped here,
    // so substr cannot throw. The view avoids copying the long text just to drop its start.
    auto bytes = TRY(decode_base64(std::string_view(data_url).substr(png_data_url_prefix.size())));
    return add_cape(ctx.app.data_dir, bytes, name, frame_ms, ctx.app.clock);
}

Result<Json> cape_remove(CommandContext& ctx, std::string id) {
    TRY(remove_cape(ctx.app.data_dir, id));
    return Json(nullptr);
}

Result<Json> cape_set_active(CommandContext& ctx, std::optional<std::string> id) {
    TRY(set_active_cape(ctx.app.data_dir, id));
    return Json(nullptr);
}

Async<Result<Json>> skin_profile(CommandContext& ctx) {
    App& app = ctx.app;
    CO_TRY_AWAIT(auto login, skin_account(app));
    CO_TRY_AWAIT(auto profile, get_profile(*app.http_client, app.endpoints, login.mc_token));
    co_return profile_to_json(profile);
}

Async<Result<Json>> skin_use(CommandContext& ctx, std::string id, std::string variant) {
    App& app = ctx.app;
    // The local file is found and read before the account is asked for, so a missing skin is
    // reported without any request to the profile service.
    auto path = CO_TRY(skin_file_path(app.data_dir, id));
    auto bytes = read_file(path);
    if (!bytes) co_return fail("That skin file is missing.");
    CO_TRY_AWAIT(auto login, skin_account(app));
    // A failed upload returns from here, so the note below is made only for a skin the service
    // took. `path` and `variant` are still needed for that note, which is why only the bytes are
    // moved.
    CO_TRY_AWAIT(auto profile,
                 upload_skin(*app.http_client, app.endpoints, login.mc_token, std::move(*bytes), variant));
    note_worn_skin(app, login, path, variant, false);
    co_return profile_to_json(profile);
}

Async<Result<Json>> skin_set_variant(CommandContext& ctx, std::string variant) {
    App& app = ctx.app;
    CO_TRY_AWAIT(auto login, skin_account(app));
    CO_TRY_AWAIT(auto current, get_profile(*app.http_client, app.endpoints, login.mc_token));
    // `worn` points into `current.skins`, so `current` must stay alive and unchanged until the
    // upload that reads `worn->url` has finished. The first skin marked "ACTIVE" is taken; with an
    // empty list or no such mark the pointer stays null and the command refuses.
    const ProfileSkin* worn = nullptr;
    for (const auto& skin : current.skins) {
        if (skin.state == "ACTIVE") {
            worn = &skin;
            break;
        }
    }
    if (!worn) co_return fail("This account has no skin to change.");
    // The arm model is changed by uploading the worn skin again from its own URL with the new
    // variant, so this works for skins that are not in the local library too.
    CO_TRY_AWAIT(auto profile,
                 reupload_skin_with_variant(*app.http_client, app.endpoints, login.mc_token, worn->url, variant));
    note_worn_skin(app, login, std::nullopt, variant, false);
    co_return profile_to_json(profile);
}

Async<Result<Json>> skin_reset(CommandContext& ctx) {
    App& app = ctx.app;
    CO_TRY_AWAIT(auto login, skin_account(app));
    CO_TRY_AWAIT(auto profile, reset_skin(*app.http_client, app.endpoints, login.mc_token));
    note_worn_skin(app, login, std::nullopt, std::nullopt, true);
    co_return profile_to_json(profile);
}

Async<Result<Json>> official_cape(CommandContext& ctx, std::optional<std::string> cape_id) {
    App& app = ctx.app;
    CO_TRY_AWAIT(auto login, skin_account(app));
    // Only the cape changes here, so no skin note follows. `cape_id` may be absent and is handed
    // on as it came.
    CO_TRY_AWAIT(auto profile, set_official_cape(*app.http_client, app.endpoints, login.mc_token, std::move(cape_id)));
    co_return profile_to_json(profile);
}

// The library commands are in Group::blocking, the profile commands, which are coroutines awaiting
// the network, in Group::worker. The args() names follow the parameter order, with "dataUrl",
// "frameMs" and "capeId" as the caller's spelling.
const CommandSpec skin_command_list[] = {
    {"skin_library", Group::blocking, args(), bind(skin_library)},
    {"skin_add", Group::blocking, args("path", "name", "variant"), bind(skin_add)},
    {"skin_image", Group::blocking, args("kind", "id"), bind(skin_image)},
    {"skin_remove", Group::blocking, args("id"), bind(skin_remove)},
    {"cape_save", Group::blocking, args("dataUrl", "name", "frameMs"), bind(cape_save)},
    {"cape_remove", Group::blocking, args("id"), bind(cape_remove)},
    {"cape_set_active", Group::blocking, args("id"), bind(cape_set_active)},
    {"skin_profile", Group::worker, args(), bind(skin_profile)},
    {"skin_use", Group::worker, args("id", "variant"), bind(skin_use)},
    {"skin_set_variant", Group::worker, args("variant"), bind(skin_set_variant)},
    {"skin_reset", Group::worker, args(), bind(skin_reset)},
    {"official_cape", Group::worker, args("capeId"), bind(official_cape)},
};

}  // namespace

CommandTable skin_commands() { return skin_command_list; }

}  // namespace corvanel
