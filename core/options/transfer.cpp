#include "core/options/transfer.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <optional>

#include "core/files/copy.hpp"
#include "core/options/presets.hpp"
#include "core/packs/login_data.hpp"
#include "core/support/files.hpp"
#include "core/support/text.hpp"

namespace corvanel {
namespace {

struct Part {
    std::string_view id;
    std::string_view label;
};

// The fixed order of the reply's lists.
constexpr std::array<Part, 5> parts_in_order{{
    {"keys", "Key binds"},
    {"options", "Game settings"},
    {"servers", "Server list"},
    {"config", "Mod settings"},
    {"corvanel", "Corvanel modules and HUD"},
}};

std::string path_text(const fs::path& path) { return to_valid_utf8(path.native()); }

using RootFn = std::function<Result<fs::path>()>;

// The walk of copy_tree_filtered; the destination root is asked for only when
// the first file is copied, so a backup folder is made only when it gets a file.
Result<std::uint64_t> copy_tree_into(const fs::path& source, const RootFn& destination_root, const SkipTest& skip) {
    if (!is_dir(source)) return 0;
    std::vector<fs::path> folders{source};
    std::vector<fs::path> files;
    while (!folders.empty()) {
        fs::path folder = std::move(folders.back());
        folders.pop_back();
        std::error_code ec;
        fs::directory_iterator it(folder, ec);
        if (ec) return fail(system_error(ec));
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            std::error_code type_ec;
            fs::file_status type = it->symlink_status(type_ec);
            if (type_ec) return fail(system_error(type_ec));
            if (fs::is_directory(type)) {
                folders.push_back(it->path());
            } else {
                files.push_back(it->path());
            }
        }
    }
    std::uint64_t copied = 0;
    for (const auto& file : files) {
        fs::path relative = file.lexically_relative(source);
        if (skip && skip(relative)) continue;
        fs::path root = TRY(destination_root());
        fs::path target = root / relative;
        TRY(create_dirs(target.parent_path()));
        if (auto done = copy_file_replacing(file, target); !done)
            return fail(std::move(done.error().add_context("copy " + path_text(relative))));
        ++copied;
    }
    return copied;
}

// Copies every file below `source` (a link to a file as its contents) to the
// same place below `destination`, replacing files there. Anything that is no
// regular file fails with "copy <relative path>". Returns the files copied;
// 0 when `source` is no folder.
Result<std::uint64_t> copy_tree_filtered(const fs::path& source, const fs::path& destination, const SkipTest& skip) {
    return copy_tree_into(
        source, [&]() -> Result<fs::path> { return destination; }, skip);
}

// The first data version whose options.txt names keys ("key.keyboard.w");
// older games wrote LWJGL 2 key numbers ("17"), which newer games upgrade
// only while the file's own "version" line says it is old.
constexpr long named_keys_version = 1344;

std::optional<long> options_version(const OptionsFile& lines) {
    for (const auto& [key, value] : lines) {
        if (key != "version") continue;
        long number = 0;
        auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
        if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
        return number;
    }
    return std::nullopt;
}

bool is_key_number(std::string_view value) {
    if (value.starts_with('-')) value.remove_prefix(1);
    return !value.empty() && value.find_first_not_of("0123456789") == std::string_view::npos;
}

// Key numbers: a version line below the first with named keys, or, without a
// readable version line, a key bound to a number.
bool has_key_numbers(const OptionsFile& lines) {
    if (auto version = options_version(lines)) return *version < named_keys_version;
    return std::any_of(lines.begin(), lines.end(),
                       [](const auto& line) { return starts_with(line.first, "key_") && is_key_number(line.second); });
}

Result<fs::path> backup_folder(SettingsBackup& backup) {
    if (backup.folder) return *backup.folder;
    TRY(create_dirs(backup.parent));
    // Made exclusively: a second transfer in the same millisecond gets its own folder.
    std::string base = "settings-" + std::to_string(backup.at_ms);
    for (int n = 1; n < 10000; ++n) {
        fs::path folder = backup.parent / (n == 1 ? base : base + "-" + std::to_string(n));
        if (::mkdir(folder.c_str(), 0777) == 0) {
            backup.folder = folder;
            return folder;
        }
        if (errno != EEXIST) return fail(errno_error(errno));
    }
    return fail("too many settings backups at one time");
}

// Saves the destination's `name` (a file, or a folder without its login data).
Status back_up_item(const fs::path& destination, SettingsBackup& backup, const fs::path& name) {
    fs::path item = destination / name;
    if (is_regular(item)) {
        fs::path folder = TRY(backup_folder(backup));
        fs::path copy = folder / name;
        TRY(create_dirs(copy.parent_path()));
        TRY(copy_file_replacing(item, copy));
        backup.count += 1;
    } else if (is_dir(item)) {
        // Login data stays out of backups too: they outlive the transfer.
        auto root = [&]() -> Result<fs::path> { return TRY(backup_folder(backup)) / name; };
        backup.count += TRY(copy_tree_into(item, root, path_has_login_data));
    }
    return {};
}

}  // namespace

std::string transfer_part_label(std::string_view part) {
    for (const auto& known : parts_in_order) {
        if (known.id == part) return std::string(known.label);
    }
    return std::string(part);
}

bool path_has_login_data(const fs::path& relative) {
    for (const auto& component : relative) {
        if (is_login_data(path_text(component))) return true;
    }
    return false;
}

bool skip_config_entry(const fs::path& relative) {
    if (!relative.empty() && *relative.begin() == "corvanel") return true;
    return path_has_login_data(relative);
}

Result<TransferResult> transfer_instance_settings(const fs::path& source, const fs::path& destination,
                                                  const std::vector<std::string>& parts, std::uint64_t now_ms) {
    if (parts.empty()) return fail("Pick at least one thing to copy.");
    auto wants = [&](std::string_view id) { return std::find(parts.begin(), parts.end(), id) != parts.end(); };
    for (const auto& part : parts) {
        bool known =
            std::any_of(parts_in_order.begin(), parts_in_order.end(), [&](const Part& p) { return p.id == part; });
        if (!known) return fail(part + " is not something the launcher copies");
    }
    std::error_code source_ec, destination_ec;
    fs::path source_real = fs::canonical(source, source_ec);
    fs::path destination_real = fs::canonical(destination, destination_ec);
    if ((source_ec && destination_ec) || (!source_ec && !destination_ec && source_real == destination_real))
        return fail("That is this instance's own folder.");

    auto held = lock_instance_options(destination);
    SettingsBackup backup{destination / ".backups", now_ms, std::nullopt, 0};
    bool keys = wants("keys"), options = wants("options");
    if (keys || options) TRY(back_up_item(destination, backup, "options.txt"));
    if (wants("servers")) TRY(back_up_item(destination, backup, "servers.dat"));
    if (wants("config") || wants("corvanel")) TRY(back_up_item(destination, backup, "config"));

    TransferResult result;
    auto note = [&](std::string_view id, bool copied) {
        (copied ? result.copied : result.missing).push_back(transfer_part_label(id));
    };

    if (keys || options) {
        fs::path from = source / "options.txt";
        if (!is_regular(from)) {
            if (keys) note("keys", false);
            if (options) note("options", false);
        } else {
            OptionsFile lines = TRY(read_options_file(from));
            fs::path to = destination / "options.txt";
            OptionsFile merged;
            if (is_regular(to)) merged = TRY(read_options_file(to));
            // The kept "version" line stops the game from upgrading old key
            // numbers: copied, every one would be a dead bind.
            bool old_keys = keys && has_key_numbers(lines) && !has_key_numbers(merged);
            for (const auto& [key, value] : lines) {
                if (key == "version") continue;  // the game's own file format number
                if (starts_with(key, "key_") ? keys && !old_keys : options) set_option(merged, key, value);
            }
            TRY(write_options_file(to, merged));
            if (keys && !old_keys) note("keys", true);
            if (options) note("options", true);
            if (old_keys)
                result.notes.push_back(
                    "Key binds were left out: they come from Minecraft 1.12 or older, whose key numbers this game no "
                    "longer reads.");
        }
    }
    if (wants("servers")) {
        fs::path from = source / "servers.dat";
        bool present = is_regular(from);
        if (present) TRY(copy_file_replacing(from, destination / "servers.dat"));
        note("servers", present);
    }
    if (wants("config")) {
        auto count = TRY(copy_tree_filtered(source / "config", destination / "config", skip_config_entry));
        note("config", count > 0);
    }
    if (wants("corvanel")) {
        auto count = TRY(copy_tree_filtered(source / "config" / "corvanel", destination / "config" / "corvanel",
                                            path_has_login_data));
        note("corvanel", count > 0);
    }
    if (backup.count > 0 && backup.folder) result.backup = path_text(*backup.folder);
    return result;
}

}  // namespace corvanel
