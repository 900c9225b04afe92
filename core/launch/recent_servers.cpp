#include "core/launch/recent_servers.hpp"

#include <algorithm>

#include "core/support/files.hpp"
#include "core/support/text.hpp"

namespace corvanel {

std::vector<std::string> servers_in_log_text(std::string_view text) {
    constexpr std::string_view marker = "Connecting to ";
    std::vector<std::string> out;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        auto at = line.find(marker);
        if (at == std::string_view::npos) continue;
        auto rest = line.substr(at + marker.size());
        auto comma = rest.find(',');
        if (comma == std::string_view::npos) continue;
        auto host = trim_unicode(rest.substr(0, comma));
        auto port_piece = rest.substr(comma + 1);
        auto port = trim_unicode(port_piece.substr(0, port_piece.find(',')));
        if (host.empty() || host.find(' ') != std::string_view::npos) continue;

        std::string address(host);
        if (port != "25565") address += ":" + std::string(port);
        std::erase(out, address);
        out.push_back(std::move(address));
    }
    return out;
}

std::vector<std::string> servers_from_log(const fs::path& instance_dir) {
    auto text = read_file(instance_dir / "logs" / "latest.log");
    if (!text || !is_valid_utf8(*text)) return {};
    return servers_in_log_text(*text);
}

void remember_recent_servers(std::vector<RecentServer>& list, const std::vector<std::string>& addresses,
                             std::uint64_t now_ms) {
    for (const auto& address : addresses) {
        std::erase_if(list, [&](const RecentServer& entry) { return entry.ip == address; });
        list.push_back({address, now_ms});
    }
    if (list.size() > recent_servers_kept)
        list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(recent_servers_kept));
}

}  // namespace corvanel
