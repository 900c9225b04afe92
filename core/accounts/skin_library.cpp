/*
 * Keeps skin and cape images as PNG files named by a digest of their bytes, with library.json as
 * the index over them. Adding checks the image first, then under one process-wide lock stores it,
 * loads the index, swaps in the new entry and saves. Removing an image and choosing the active
 * cape go through the same lock, load and save. Plain reads take an unreadable index as empty and
 * leave it in place, while a change moves it aside before writing a new one.
 */
#include "core/accounts/skin_library.hpp"

#include <algorithm>
#include <mutex>

#include "core/support/digest.hpp"
#include "core/support/files.hpp"
#include "core/support/json_node.hpp"
#include "core/support/text.hpp"

namespace corvanel {
namespace {

constexpr std::string_view library_file = "library.json";
constexpr std::size_t name_limit = 40;

// Every change in this process (commands, the game link, the launch) reads,
// changes and writes library.json under this one lock.
std::mutex& library_lock() {
    // The mutex is not recursive, so code already holding it must not call load_skin_library,
    // which takes it as well.
    static std::mutex lock;
    return lock;
}

std::uint32_t big_endian_u32(std::string_view bytes, std::size_t at) {
    // Going through unsigned char stops a byte such as 0x89 from being sign-extended to 0xFFFFFF89
    // where char is signed.
    auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])); };
    return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

std::string size_text(std::uint32_t width, std::uint32_t height) {
    return std::to_string(width) + " by " + std::to_string(height) + ".";
}

// Counts the stacked frames, each half as tall as it is wide, so frames = 2 * height / width. For
// 64 by 96 that is 192 / 64 = 3; 64 by 48 is refused because 96 is no multiple of 64. `frames` is
// written only on success.
Status check_cape_size(std::uint32_t width, std::uint32_t height, std::uint32_t& frames) {
    // The height comes straight from the file and may use all 32 bits, so doubling it needs 64.
    std::uint64_t twice_height = std::uint64_t(height) * 2;
    // The lower bound on width comes first, so a zero width never reaches the remainder or the
    // division.
    bool ok = width >= 64 && width <= 2048 && width % 2 == 0 && twice_height >= width && twice_height % width == 0 &&
              twice_height / width <= 128;
    if (!ok)
        return fail(
            "A cape image must be twice as wide as tall (at least 64 by 32), or such frames stacked; this one is " +
            size_text(width, height));
    frames = static_cast<std::uint32_t>(twice_height / width);
    return {};
}

std::optional<SkinLibrary> read_library(const fs::path& path) {
    auto bytes = read_file(path);
    if (!bytes) return std::nullopt;
    auto node = parse_json_strict(*bytes);
    if (!node || node->kind != JsonNode::Kind::object) return std::nullopt;
    auto library = read_json_node<SkinLibrary>(*node);
    if (!library) return std::nullopt;
    return std::move(*library);
}

// The library to change. A library.json that is there but cannot be read is
// moved aside first, so the save that follows never overwrites the only copy
// of entries a player may still mend by hand.
Result<SkinLibrary> load_for_change(const fs::path& data_dir, const WallClock& clock) {
    fs::path path = skins_dir(data_dir) / library_file;
    // An empty result means either no file or a damaged one; the check below tells the two apart.
    if (auto library = read_library(path)) return std::move(*library);
    std::error_code ec;
    // symlink_status does not follow links, so a link with a missing target still counts as
    // present and is moved aside.
    if (!fs::exists(fs::symlink_status(path, ec))) return SkinLibrary{};
    fs::path kept = path;
    kept += ".damaged-" + std::to_string(clock());
    fs::rename(path, kept, ec);
    // Failing here ends the change before the save, so the damaged file stays where it was.
    if (ec) return fail(io_error("keep the damaged", path, ec));
    return SkinLibrary{};
}

std::string stored_name(std::string_view name) {
    std::string valid = to_valid_utf8(name);
    return std::string(truncate_code_points(trim_unicode(valid), name_limit));
}

bool is_hex_id(std::string_view id) {
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

Result<fs::path> image_path(const fs::path& data_dir, std::string_view id, std::string_view kind) {
    // Hex digits contain no slash or dot, so an id cannot lead the path out of the skins folder.
    if (!is_hex_id(id)) return fail("bad " + std::string(kind) + " id");
    return skins_dir(data_dir) / (std::string(kind) + "-" + std::string(id) + ".png");
}

// Images are written whole or not at all: the game may be reading the old one.
Status store_image(const fs::path& path, std::string_view bytes) {
    AtomicWriteOptions options;
    options.create_parents = true;
    return write_file_atomic(path, bytes, options);
}

template <class Entry>
void remove_id(std::vector<Entry>& entries, std::string_view id) {
    // An id that is not in the list changes nothing and is no error.
    std::erase_if(entries, [&](const Entry& entry) { return entry.id == id; });
}

// Writes library.json whole, pretty-printed, through the atomic writer.
Status save_skin_library(const fs::path& data_dir, const SkinLibrary& library) {
    // Choosing a cape or removing an image stores no file, so the folder may not exist yet.
    TRY(create_dirs(skins_dir(data_dir)));
    auto text = TRY(write_json_pretty(library));
    return write_file_atomic(skins_dir(data_dir) / library_file, text);
}

// The width and height of a PNG from its header, or "A <what> must be a PNG image."
Result<std::pair<std::uint32_t, std::uint32_t>> png_size(std::string_view bytes, std::string_view what) {
    constexpr std::string_view signature("\x89PNG\r\n\x1a\n", 8);
    // The 24 bytes are the 8-byte signature, a 4-byte chunk length, the type at 12, the width at
    // 16 and the height at 20. The size test comes first so the later reads stay in bounds.
    if (bytes.size() < 24 || bytes.substr(0, 8) != signature || bytes.substr(12, 4) != "IHDR")
        return fail("A " + std::string(what) + " must be a PNG image.");
    return std::pair{big_endian_u32(bytes, 16), big_endian_u32(bytes, 20)};
}

}  // namespace

Status check_skin_image(std::string_view bytes) {
    auto [width, height] = TRY(png_size(bytes, "skin"));
    if (width != 64 || (height != 64 && height != 32))
        return fail("A skin must be 64 by 64 pixels (or the old 64 by 32); this image is " + size_text(width, height));
    return {};
}

std::string image_id(std::string_view bytes) { return digest_hex(HashKind::sha1, bytes).substr(0, 16); }

fs::path skins_dir(const fs::path& data_dir) { return data_dir / "skins"; }

SkinLibrary load_skin_library(const fs::path& data_dir) {
    std::lock_guard guard(library_lock());
    return read_library(skins_dir(data_dir) / library_file).value_or(SkinLibrary{});
}

Result<LibrarySkin> add_skin(const fs::path& data_dir, std::string_view bytes, std::string_view name,
                             std::string_view variant, const WallClock& clock) {
    TRY(check_skin_image(bytes));
    LibrarySkin entry{.id = image_id(bytes),
                      .name = stored_name(name),
                      .variant = variant == "slim" ? "slim" : "classic",
                      .added_ms = clock()};
    fs::path path = TRY(skin_file_path(data_dir, entry.id));

    std::lock_guard guard(library_lock());
    // The image goes in before the index. If a later step fails, the folder holds an image without
    // an entry, not a new entry without its image.
    TRY(store_image(path, bytes));
    auto library = TRY(load_for_change(data_dir, clock));
    // Equal bytes give an equal id, so adding an image again moves it to the front with its new
    // name, variant and time instead of listing it twice.
    remove_id(library.skins, entry.id);
    library.skins.insert(library.skins.begin(), entry);
    TRY(save_skin_library(data_dir, library));
    return entry;
}

Result<LibraryCape> add_cape(const fs::path& data_dir, std::string_view bytes, std::string_view name,
                             std::optional<std::uint32_t> frame_ms, const WallClock& clock) {
    auto [width, height] = TRY(png_size(bytes, "cape"));
    std::uint32_t frames = 0;
    TRY(check_cape_size(width, height, frames));
    if (bytes.size() > cape_byte_limit) return fail("That cape is larger than 8 MB.");

    LibraryCape entry{.id = image_id(bytes), .name = stored_name(name), .added_ms = clock(), .frame_ms = std::nullopt};
    // A single-frame cape ignores the caller's frame time. Otherwise none becomes 100, 5 becomes
    // 20 and 5000 becomes 1000.
    if (frames > 1) entry.frame_ms = std::clamp<std::uint32_t>(frame_ms.value_or(100), 20, 1000);
    fs::path path = TRY(cape_file_path(data_dir, entry.id));

    std::lock_guard guard(library_lock());
    TRY(store_image(path, bytes));
    auto library = TRY(load_for_change(data_dir, clock));
    // active_cape is not touched: the id stays the same, so adding the active cape again keeps it
    // active.
    remove_id(library.capes, entry.id);
    library.capes.insert(library.capes.begin(), entry);
    TRY(save_skin_library(data_dir, library));
    return entry;
}

Status remove_skin(const fs::path& data_dir, std::string_view id) {
    fs::path path = TRY(skin_file_path(data_dir, id));
    std::lock_guard guard(library_lock());
    auto library = TRY(load_for_change(data_dir, now_ms));
    remove_id(library.skins, id);
    std::error_code ignored;  // already gone is as good as deleted
    fs::remove(path, ignored);
    return save_skin_library(data_dir, library);
}

Status remove_cape(const fs::path& data_dir, std::string_view id) {
    fs::path path = TRY(cape_file_path(data_dir, id));
    std::lock_guard guard(library_lock());
    auto library = TRY(load_for_change(data_dir, now_ms));
    remove_id(library.capes, id);
    // Without this the index would go on naming a cape that is no longer listed.
    if (library.active_cape == id) library.active_cape.reset();
    std::error_code ignored;
    fs::remove(path, ignored);
    return save_skin_library(data_dir, library);
}

Status set_active_cape(const fs::path& data_dir, const std::optional<std::string>& id) {
    std::lock_guard guard(library_lock());
    auto library = TRY(load_for_change(data_dir, now_ms));
    // Checked under the lock, so a cape removed by another caller in the meantime cannot be
    // chosen. An empty id skips the check and clears the choice.
    if (id && std::none_of(library.capes.begin(), library.capes.end(),
                           [&](const LibraryCape& cape) { return cape.id == *id; }))
        return fail("That cape is no longer in the library.", ErrorKind::not_found);
    library.active_cape = id;
    return save_skin_library(data_dir, library);
}

Result<fs::path> skin_file_path(const fs::path& data_dir, std::string_view id) {
    return image_path(data_dir, id, "skin");
}

Result<fs::path> cape_file_path(const fs::path& data_dir, std::string_view id) {
    return image_path(data_dir, id, "cape");
}

std::optional<std::pair<fs::path, std::optional<std::uint32_t>>> active_cape_file(const fs::path& data_dir) {
    SkinLibrary library = load_skin_library(data_dir);
    if (!library.active_cape) return std::nullopt;
    std::optional<std::uint32_t> frame_ms;
    auto found = std::find_if(library.capes.begin(), library.capes.end(),
                              [&](const LibraryCape& cape) { return cape.id == *library.active_cape; });
    // An active id without an entry still yields its file, just with no frame time.
    if (found != library.capes.end()) frame_ms = found->frame_ms;
    auto path = cape_file_path(data_dir, *library.active_cape);
    // The id comes from library.json, which may have been edited by hand, so one that is not hex
    // counts as no cape.
    if (!path) return std::nullopt;
    std::error_code ec;
    if (!fs::is_regular_file(*path, ec)) return std::nullopt;
    return std::pair{std::move(*path), frame_ms};
}

}  // namespace corvanel
