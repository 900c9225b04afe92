// The game's requests about accounts, skins and capes.
#include <algorithm>
#include <filesystem>
#include <mutex>
#include <utility>

#include "app/accounts.hpp"
#include "app/events.hpp"
#include "app/link/link.hpp"
#include "app/link/requests.hpp"
#include "app/runtime.hpp"
#include "app/shell.hpp"
#include "app/skins.hpp"
#include "app/state.hpp"
#include "core/accounts/profile.hpp"
#include "core/accounts/skin_library.hpp"
#include "core/support/files.hpp"
#include "core/support/text.hpp"

namespace corvanel {

namespace fs = std::filesystem;

namespace {

// File names can hold bytes that are not valid UTF-8, which JSON text cannot carry.
std::string path_text(const fs::path& path) { return to_valid_utf8(path.string()); }

// The reason for a failure is dropped: the library entry stays in the list with a null file.
Json path_or_null(const Result<fs::path>& path) { return path ? Json(path_text(*path)) : Json(nullptr); }

Json optional_json(const std::optional<std::uint32_t>& value) { return value ? Json(*value) : Json(nullptr); }

// "slim" only for exactly that string.
std::string model_arg(const Json& request) {
    auto variant = ipc_text(request, "variant");
    return variant && *variant == "slim" ? "slim" : "classic";
}

// The stored uuid of the first account that is the same uuid as `uuid`.
std::optional<std::string> stored_uuid(App& app, std::string_view uuid) {
    // Returns a copy in the stored spelling, made under the lock. Later steps compare uuids as
    // plain strings, so they need that spelling and not the one the game sent.
    std::lock_guard guard(app.accounts_lock);
    for (const auto& account : app.accounts.accounts)
        if (same_uuid(account.uuid, uuid)) return account.uuid;
    return std::nullopt;
}

Json cape_file_json(const fs::path& file, const std::optional<std::uint32_t>& frame_ms) {
    Json cape = Json::object();
    cape["file"] = path_text(file);
    cape["frameMs"] = optional_json(frame_ms);
    return cape;
}

Json active_cape_json(const fs::path& data_dir) {
    auto active = active_cape_file(data_dir);
    if (!active) return Json(nullptr);
    return cape_file_json(active->first, active->second);
}

Json skin_note_json(App& app, std::string_view uuid) {
    // Held until the object is built, because `note` refers into the shared map.
    std::lock_guard guard(app.skin_overrides_lock);
    auto found = app.skin_overrides.find(skin_override_key(uuid));
    // Null means nothing is noted for this account, which differs from a note whose own file is
    // null, as a change of variant leaves behind.
    if (found == app.skin_overrides.end()) return Json(nullptr);
    const SkinOverride& note = found->second;
    Json skin = Json::object();
    skin["file"] = note.file ? Json(path_text(*note.file)) : Json(nullptr);
    skin["rev"] = note.rev;
    skin["variant"] = note.variant ? Json(*note.variant) : Json(nullptr);
    skin["reset"] = note.reset;
    return skin;
}

Json library_json(const fs::path& data_dir, const SkinLibrary& library) {
    Json skins = Json::array();
    for (const auto& skin : library.skins) {
        Json entry = Json::object();
        entry["id"] = skin.id;
        entry["name"] = skin.name;
        entry["variant"] = skin.variant;
        entry["file"] = path_or_null(skin_file_path(data_dir, skin.id));
        skins.push_back(std::move(entry));
    }
    Json capes = Json::array();
    for (const auto& cape : library.capes) {
        Json entry = Json::object();
        entry["id"] = cape.id;
        entry["name"] = cape.name;
        entry["frameMs"] = optional_json(cape.frame_ms);
        entry["file"] = path_or_null(cape_file_path(data_dir, cape.id));
        capes.push_back(std::move(entry));
    }
    Json out = Json::object();
    out["skins"] = std::move(skins);
    out["capes"] = std::move(capes);
    out["activeCape"] = library.active_cape ? Json(*library.active_cape) : Json(nullptr);
    return out;
}

// A skin chosen by library id, or read from a file and added to the library.
struct ChosenSkin {
    std::string bytes;
    fs::path file;
};

// Reads and writes files, so it is run on the blocking pool. Either way the result names the file
// in the library, not the player's source, which may be moved or deleted later.
Result<ChosenSkin> choose_skin(App& app, const Json& request, const std::string& model) {
    // An id wins over a path when both are given, and the skin is then not added a second time.
    if (auto id = ipc_text(request, "id")) {
        auto file = TRY(skin_file_path(app.data_dir, *id));
        auto bytes = read_file(file);
        if (!bytes) return fail("That skin file is missing.");
        return ChosenSkin{std::move(*bytes), std::move(file)};
    }
    fs::path source = ipc_text_or_empty(request, "path");
    auto bytes = read_file(source);
    if (!bytes) return fail("Cannot read that file.");
    std::string stem = source.stem().string();
    // "hat.png" is added as "hat"; a stem that is not valid UTF-8 falls back to "Skin".
    std::string name = is_valid_utf8(stem) ? stem : "Skin";
    auto added = TRY(add_skin(app.data_dir, *bytes, name, model, app.clock));
    auto file = TRY(skin_file_path(app.data_dir, added.id));
    return ChosenSkin{std::move(*bytes), std::move(file)};
}

struct AddedCape {
    LibraryCape cape;
    fs::path file;
};

// Adds the cape and wears it at once. The steps depend on each other: the id that is made active
// exists only once the cape has been added.
Result<AddedCape> add_cape_file(App& app, const Json& request) {
    auto bytes = read_file(fs::path(ipc_text_or_empty(request, "path")));
    if (!bytes) return fail("Cannot read that file.");
    auto given = ipc_text(request, "name");
    std::string name = given ? std::string(trim_unicode(*given)) : "";
    // Covers a missing name as well as one of nothing but spaces, which the trim leaves empty.
    if (name.empty()) name = "Cape";
    auto cape = TRY(add_cape(app.data_dir, *bytes, name, cape_frame_arg(request), app.clock));
    TRY(set_active_cape(app.data_dir, cape.id));
    auto file = TRY(cape_file_path(app.data_dir, cape.id));
    return AddedCape{std::move(cape), std::move(file)};
}

}  // namespace

std::optional<std::uint32_t> cape_frame_arg(const Json& request) {
    const Json& value = ipc_arg(request, "frameMs");
    // A missing value, text, a fraction or a negative number counts as no frame time and is not an
    // error.
    if (!value.is_number_unsigned()) return std::nullopt;
    // The cap is applied in 64 bits before the cast, so 5000 becomes 1000 and 4294967297 also
    // becomes 1000 instead of wrapping to 1.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(value.get<std::uint64_t>(), 1000));
}

// `request` is a reference that must outlive every suspension here; the callers keep it in their
// own coroutine frame and await this to its end. An account that is not in the store is refused
// before any refresh is tried.
Async<Result<std::string>> request_account_token(CommandContext ctx, const Json& request) {
    auto uuid = stored_uuid(ctx.app, ipc_text_or_empty(request, "uuid"));
    if (!uuid) co_return fail(not_signed_in_message);
    CO_TRY_AWAIT(auto login, fresh_account(ctx.app, std::move(uuid)));
    if (!login) co_return fail(not_signed_in_message);
    co_return std::move(login->mc_token);
}

Async<Result<Json>> ipc_add_account(CommandContext ctx, Json) {
    // Nobody follows this progress: the player watches the browser.
    auto progress = std::make_shared<TaskProgress>();
    CO_TRY_AWAIT(auto login, sign_in_new_account(ctx.app, ctx.shell, progress));
    // Sent only after a completed sign-in; a failed or abandoned one returns its error above and
    // leaves the page as it is.
    send_event(ctx.shell, Event::accounts_changed);
    Json added = Json::object();
    added["uuid"] = login.uuid;
    added["name"] = login.name;
    co_return added;
}

Async<Result<Json>> ipc_accounts(CommandContext ctx, Json) {
    Json list = Json::array();
    {
        // The block ends the lock before the reply is put together. With no active account, every
        // entry has "active" false.
        std::lock_guard guard(ctx.app.accounts_lock);
        const auto& store = ctx.app.accounts;
        for (const auto& account : store.accounts) {
            Json entry = Json::object();
            entry["uuid"] = account.uuid;
            entry["name"] = account.name;
            entry["active"] = store.active && *store.active == account.uuid;
            list.push_back(std::move(entry));
        }
    }
    Json out = Json::object();
    out["accounts"] = std::move(list);
    co_return out;
}

Async<Result<Json>> ipc_switch_account(CommandContext ctx, Json request) {
    App& app = ctx.app;
    auto uuid = stored_uuid(app, ipc_text_or_empty(request, "uuid"));
    if (!uuid) co_return fail(no_longer_signed_in_message);
    // The login is refreshed before anything changes, so an account that can no longer sign in
    // does not become the active one.
    CO_TRY_AWAIT(auto login, fresh_account(app, *uuid));
    if (!login) co_return fail(no_longer_signed_in_message);
    StoreSnapshot snapshot;
    {
        // The change and its snapshot share one lock, so the snapshot holds this choice. The lock
        // ends before the save is awaited, since a coroutine may resume on another thread and a
        // mutex must be unlocked by the thread that locked it.
        std::lock_guard guard(app.accounts_lock);
        app.accounts.active = *uuid;
        snapshot = take_store_snapshot(app);
    }
    CO_CHECK_AWAIT(save_store_snapshot_async(app, std::move(snapshot)));
    send_event(ctx.shell, Event::accounts_changed);
    Json out = Json::object();
    out["uuid"] = login->uuid;
    out["name"] = login->name;
    out["token"] = login->mc_token;
    co_return out;
}

Async<Result<Json>> ipc_look(CommandContext ctx, Json request) {
    // The cape comes from disk and is read on the blocking pool, with the folder copied into the
    // task; the skin note is already in memory.
    auto reading =
        offload(ctx.runtime.blocking(), [data_dir = ctx.app.data_dir] { return active_cape_json(data_dir); });
    CO_TRY_AWAIT(Json cape, std::move(reading));
    Json out = Json::object();
    out["cape"] = std::move(cape);
    out["skin"] = skin_note_json(ctx.app, ipc_text_or_empty(request, "uuid"));
    co_return out;
}

Async<Result<Json>> ipc_cosmetics(CommandContext ctx, Json request) {
    App& app = ctx.app;
    auto reading = offload(ctx.runtime.blocking(),
                           [data_dir = app.data_dir] { return library_json(data_dir, load_skin_library(data_dir)); });
    CO_TRY_AWAIT(Json out, std::move(reading));

    // A missing token or a failed fetch becomes an "error" inside "profile" instead of failing the
    // request, so the game can still show the local library when offline or signed out.
    Json profile;
    auto asking = request_account_token(ctx, request);
    auto token = co_await std::move(asking);
    if (!token) {
        profile = Json::object();
        profile["error"] = token.error().text();
    } else {
        auto fetching = get_profile(*app.http_client, app.endpoints, std::move(*token));
        auto fetched = co_await std::move(fetching);
        if (fetched) {
            profile = profile_to_json(*fetched);
        } else {
            profile = Json::object();
            profile["error"] = fetched.error().text();
        }
    }
    out["profile"] = std::move(profile);
    co_return out;
}

Async<Result<Json>> ipc_set_skin(CommandContext ctx, Json request) {
    App& app = ctx.app;
    std::string model = model_arg(request);
    // The task borrows `app` and `request`; that holds because it is awaited right here, while
    // this coroutine's frame keeps the request alive.
    auto choosing =
        offload(ctx.runtime.blocking(), [&app, &request, model] { return choose_skin(app, request, model); });
    CO_TRY_AWAIT(auto chosen, std::move(choosing));
    CO_TRY_AWAIT(auto token, request_account_token(ctx, request));
    CO_TRY_AWAIT(auto profile,
                 upload_skin(*app.http_client, app.endpoints, std::move(token), std::move(chosen.bytes), model));
    // Comes after the upload has succeeded, so a skin the service refused is neither noted as worn
    // nor announced.
    set_skin_override(app, ipc_text_or_empty(request, "uuid"), chosen.file, model, false);
    send_event(ctx.shell, Event::skins_changed);
    co_return profile_to_json(profile);
}

// Changes only the arm model: the skin now worn is looked up in the profile and uploaded again
// from its own URL with the new variant.
Async<Result<Json>> ipc_set_variant(CommandContext ctx, Json request) {
    App& app = ctx.app;
    std::string model = model_arg(request);
    CO_TRY_AWAIT(auto token, request_account_token(ctx, request));
    // The token is copied here because the upload below needs it again and takes it by move.
    CO_TRY_AWAIT(auto current, get_profile(*app.http_client, app.endpoints, token));
    auto worn = std::find_if(current.skins.begin(), current.skins.end(),
                             [](const ProfileSkin& skin) { return skin.state == "ACTIVE"; });
    // Without an active skin in the profile there is no URL to upload from.
    if (worn == current.skins.end()) co_return fail("This account wears the default skin; choose a skin first.");
    std::string url = worn->url;
    CO_TRY_AWAIT(auto profile,
                 reupload_skin_with_variant(*app.http_client, app.endpoints, std::move(token), std::move(url), model));
    // No file is noted, since the image came from the profile and not from the library.
    set_skin_override(app, ipc_text_or_empty(request, "uuid"), std::nullopt, model, false);
    send_event(ctx.shell, Event::skins_changed);
    co_return profile_to_json(profile);
}

// Changes the cape on the account itself; the library's active cape and the skin notes stay
// untouched.
Async<Result<Json>> ipc_set_official_cape(CommandContext ctx, Json request) {
    App& app = ctx.app;
    CO_TRY_AWAIT(auto token, request_account_token(ctx, request));
    CO_TRY_AWAIT(auto profile,
                 set_official_cape(*app.http_client, app.endpoints, std::move(token), ipc_text(request, "capeId")));
    send_event(ctx.shell, Event::skins_changed);
    co_return profile_to_json(profile);
}

Async<Result<Json>> ipc_set_cape(CommandContext ctx, Json request) {
    auto setting = offload(ctx.runtime.blocking(), [data_dir = ctx.app.data_dir, id = ipc_text(request, "id")] {
        return set_active_cape(data_dir, id);
    });
    CO_CHECK_AWAIT(std::move(setting));
    send_event(ctx.shell, Event::skins_changed);
    // The reply is read back from the stored choice and not built from the request, so the game is
    // told what actually took effect.
    auto reading =
        offload(ctx.runtime.blocking(), [data_dir = ctx.app.data_dir] { return active_cape_json(data_dir); });
    CO_TRY_AWAIT(Json cape, std::move(reading));
    // No active cape gives an empty object here, whereas ipc_look sends null for it.
    co_return cape.is_null() ? Json::object() : cape;
}

Async<Result<Json>> ipc_add_cape(CommandContext ctx, Json request) {
    App& app = ctx.app;
    // Borrows `app` and `request` as ipc_set_skin does, and is likewise awaited at once. The cape
    // is already active when the event goes out, so listeners that reload see it worn.
    auto adding = offload(ctx.runtime.blocking(), [&app, &request] { return add_cape_file(app, request); });
    CO_TRY_AWAIT(auto added, std::move(adding));
    send_event(ctx.shell, Event::skins_changed);
    Json out = Json::object();
    out["id"] = added.cape.id;
    out["file"] = path_text(added.file);
    out["frameMs"] = optional_json(added.cape.frame_ms);
    co_return out;
}

Async<Result<Json>> ipc_open_accounts(CommandContext ctx, Json) {
    // The window is brought up before the event, so the accounts page opens where the player,
    // coming from the game, can see it.
    ctx.shell.unminimize_main_window();
    ctx.shell.show_main_window();
    ctx.shell.focus_main_window();
    send_event(ctx.shell, Event::open_accounts);
    co_return Json::object();
}

}  // namespace corvanel
