#include "core/servers/jump_in.hpp"

#include <algorithm>
#include <system_error>

#include "core/instances/instance.hpp"
#include "core/servers/lists.hpp"
#include "core/support/text.hpp"

namespace corvanel {
namespace {

// The recent list runs oldest first; the first match wins, as the game's own
// address comparison ignores letter case.
std::optional<std::uint64_t> joined_at(const std::vector<RecentServer>& recent, const std::string& ip) {
    for (const auto& entry : recent)
        if (equals_ignore_ascii_case(entry.ip, ip)) return entry.at_ms;
    return std::nullopt;
}

void collect_instance(const fs::path& dir, JumpIn& out) {
    auto meta = load_instance_meta(dir);
    if (!meta) return;
    for (auto& server : list_servers(dir)) {
        auto last = joined_at(meta->recent_servers, server.ip);
        out.servers.push_back(
            {meta->id, meta->name, std::move(server.name), std::move(server.ip), std::move(server.icon), last});
    }
    for (auto& world : list_worlds(dir)) {
        out.worlds.push_back({meta->id, meta->name, std::move(world.folder), std::move(world.name), world.last_ms,
                              std::move(world.icon_path)});
    }
}

}  // namespace

JumpIn collect_jump_in(const fs::path& data_dir) {
    JumpIn out;
    std::error_code ec;
    fs::directory_iterator it(data_dir / "instances", ec);
    if (ec) return out;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        collect_instance(it->path(), out);
    }
    // Undated servers after every dated one; both sorts keep collection order on ties.
    std::stable_sort(out.servers.begin(), out.servers.end(), [](const JumpServer& a, const JumpServer& b) {
        if (a.last_ms && b.last_ms) return *a.last_ms > *b.last_ms;
        return a.last_ms.has_value() && !b.last_ms.has_value();
    });
    std::stable_sort(out.worlds.begin(), out.worlds.end(),
                     [](const JumpWorld& a, const JumpWorld& b) { return a.last_ms > b.last_ms; });
    if (out.servers.size() > jump_in_limit) out.servers.resize(jump_in_limit);
    if (out.worlds.size() > jump_in_limit) out.worlds.resize(jump_in_limit);
    return out;
}

Result<std::vector<std::string>> quick_play_args(const std::optional<std::string>& server,
                                                 const std::optional<std::string>& world) {
    if (server) {
        // A server text that is not valid UTF-8 is trimmed as its valid form.
        std::string text = to_valid_utf8(*server);
        std::string_view trimmed = trim_unicode(text);
        if (!trimmed.empty()) return std::vector<std::string>{"--quickPlayMultiplayer", std::string(trimmed)};
    }
    if (world && !world->empty() && world->find_first_of("/\\") == std::string::npos)
        return std::vector<std::string>{"--quickPlaySingleplayer", *world};
    return fail("Pick a server or a world.");
}

}  // namespace corvanel
