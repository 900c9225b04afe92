#include "core/servers/lists.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <system_error>

#include "core/servers/nbt.hpp"
#include "core/support/files.hpp"
#include "core/support/text.hpp"

namespace corvanel {
namespace {

// Both files are small in practice; a larger one is not read at all.
Result<std::string> read_game_file(const fs::path& path) {
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    if (ec) return tl::unexpected(io_error("read", path, ec));
    if (size > nbt_max_inflated_bytes) return fail(path.string() + " is too large");
    return read_file(path);
}

// Records "the same key twice" for the keys a compound knows.
struct SeenKeys {
    std::vector<std::string_view> keys;
    Status note(std::string_view key) {
        if (std::find(keys.begin(), keys.end(), key) != keys.end())
            return fail("duplicate NBT key " + std::string(key));
        keys.push_back(key);
        return {};
    }
};

Result<std::string> read_string_entry(NbtReader& reader, NbtType type, std::string_view key) {
    if (type != NbtType::string) return fail("NBT key " + std::string(key) + " is not a string");
    return reader.read_string();
}

struct ServerNbt {
    std::string name;
    std::string ip;
    std::optional<std::string> icon;
    bool hidden = false;  // kept in the file, left out of the game's server list
};

// As the game reads a flag: the low byte of any whole number, else false.
Result<bool> read_flag(NbtReader& reader, NbtType type) {
    bool whole = type == NbtType::byte_ || type == NbtType::short_ || type == NbtType::int_ || type == NbtType::long_;
    if (!whole) {
        TRY(reader.skip(type));
        return false;
    }
    return static_cast<std::int8_t>(TRY(reader.read_integer(type))) != 0;
}

Result<ServerNbt> read_server_nbt(NbtReader& reader) {
    TRY(reader.enter_compound());
    ServerNbt server;
    SeenKeys seen;
    std::string key;
    for (;;) {
        NbtType type = TRY(reader.next_entry(key));
        if (type == NbtType::end) return server;
        if (key == "name") {
            TRY(seen.note("name"));
            server.name = TRY(read_string_entry(reader, type, key));
        } else if (key == "ip") {
            TRY(seen.note("ip"));
            server.ip = TRY(read_string_entry(reader, type, key));
        } else if (key == "icon") {
            TRY(seen.note("icon"));
            server.icon = TRY(read_string_entry(reader, type, key));
        } else if (key == "hidden") {
            TRY(seen.note("hidden"));
            server.hidden = TRY(read_flag(reader, type));
        } else {
            TRY(reader.skip(type));
        }
    }
}

Result<std::vector<ServerNbt>> read_servers_list(NbtReader& reader, NbtType type) {
    if (type != NbtType::list) return fail("NBT key servers is not a list");
    auto header = TRY(reader.read_list_header());
    if (header.count > 0 && header.element != NbtType::compound)
        return fail("NBT key servers is not a list of compounds");
    std::vector<ServerNbt> servers;
    for (std::uint32_t k = 0; k < header.count; ++k) servers.push_back(TRY(read_server_nbt(reader)));
    return servers;
}

Result<LevelSummary> read_level_data(NbtReader& reader) {
    TRY(reader.enter_compound());
    LevelSummary level;
    SeenKeys seen;
    std::string key;
    for (;;) {
        NbtType type = TRY(reader.next_entry(key));
        if (type == NbtType::end) return level;
        if (key == "LevelName") {
            TRY(seen.note("LevelName"));
            level.name = TRY(read_string_entry(reader, type, key));
        } else if (key == "LastPlayed") {
            TRY(seen.note("LastPlayed"));
            level.last_played = TRY(reader.read_integer(type).map_error(context("NBT key LastPlayed")));
        } else {
            TRY(reader.skip(type));
        }
    }
}

std::uint64_t file_mtime_ms(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || info.st_mtim.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000 +
           static_cast<std::uint64_t>(info.st_mtim.tv_nsec) / 1000000;
}

bool is_blank(std::string_view text) { return trim_unicode(text).empty(); }

}  // namespace

Result<std::vector<ServerEntry>> read_server_list(std::string_view bytes) {
    NbtReader reader(bytes);
    TRY(reader.enter_root());
    std::vector<ServerNbt> stored;
    SeenKeys seen;
    std::string key;
    for (;;) {
        NbtType type = TRY(reader.next_entry(key));
        if (type == NbtType::end) break;
        if (key == "servers") {
            TRY(seen.note("servers"));
            stored = TRY(read_servers_list(reader, type));
        } else {
            TRY(reader.skip(type));
        }
    }
    std::vector<ServerEntry> servers;
    for (auto& server : stored) {
        if (server.hidden || is_blank(server.ip)) continue;
        ServerEntry entry;
        entry.name = is_blank(server.name) ? server.ip : std::move(server.name);
        entry.ip = std::move(server.ip);
        if (server.icon) entry.icon = "data:image/png;base64," + *server.icon;
        servers.push_back(std::move(entry));
    }
    return servers;
}

Result<LevelSummary> read_level_summary(std::string_view bytes) {
    NbtReader reader(bytes);
    TRY(reader.enter_root());
    std::optional<LevelSummary> level;
    std::string key;
    for (;;) {
        NbtType type = TRY(reader.next_entry(key));
        if (type == NbtType::end) break;
        if (key == "Data") {
            if (level) return fail("duplicate NBT key Data");
            if (type != NbtType::compound) return fail("NBT key Data is not a compound");
            level = TRY(read_level_data(reader));
        } else {
            TRY(reader.skip(type));
        }
    }
    if (!level) return fail("no Data in level.dat");
    return *level;
}

std::vector<ServerEntry> list_servers(const fs::path& instance_dir) {
    auto bytes = read_game_file(instance_dir / "servers.dat");
    if (!bytes) return {};
    // The game never compresses this file; a compressed one is not its own.
    if (bytes->size() >= 2 && static_cast<unsigned char>((*bytes)[0]) == 0x1F &&
        static_cast<unsigned char>((*bytes)[1]) == 0x8B)
        return {};
    auto servers = read_server_list(*bytes);
    return servers ? std::move(*servers) : std::vector<ServerEntry>{};
}

std::vector<WorldEntry> list_worlds(const fs::path& instance_dir) {
    std::vector<WorldEntry> worlds;
    std::error_code ec;
    fs::directory_iterator it(instance_dir / "saves", ec);
    if (ec) return worlds;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        fs::path dir = it->path();
        fs::path level_path = dir / "level.dat";
        auto bytes = read_game_file(level_path);
        if (!bytes) continue;
        WorldEntry world;
        world.folder = to_valid_utf8(dir.filename().string());
        // A world saved without compression is read as it is.
        auto inflated = gunzip(*bytes);
        std::string_view nbt = inflated ? std::string_view(*inflated) : std::string_view(*bytes);
        std::int64_t candidate = 0;
        if (auto level = read_level_summary(nbt)) {
            world.name = std::move(level->name);
            candidate = level->last_played;
        }
        if (world.name.empty()) world.name = world.folder;
        world.last_ms = candidate > 0 ? static_cast<std::uint64_t>(candidate) : file_mtime_ms(level_path);
        fs::path icon = dir / "icon.png";
        if (fs::is_regular_file(icon, ec)) world.icon_path = to_valid_utf8(icon.string());
        ec.clear();
        worlds.push_back(std::move(world));
    }
    std::stable_sort(worlds.begin(), worlds.end(),
                     [](const WorldEntry& a, const WorldEntry& b) { return a.last_ms > b.last_ms; });
    return worlds;
}

}  // namespace corvanel
