#include "core/launch/markers.hpp"

#include <charconv>
#include <fstream>
#include <iterator>

#include "core/support/text.hpp"

namespace corvanel {

std::optional<std::uint64_t> json_unsigned(const JsonNode& node) {
    if (node.kind != JsonNode::Kind::number || !node.is_integer_text()) return std::nullopt;
    std::uint64_t value = 0;
    const char* end = node.text.data() + node.text.size();
    auto [at, error] = std::from_chars(node.text.data(), end, value);
    if (error != std::errc() || at != end) return std::nullopt;
    return value;
}

std::vector<StartMark> read_new_marks(const fs::path& path, MarkersCursor& cursor) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return {};
    file.seekg(static_cast<std::streamoff>(cursor.offset));
    if (!file) return {};
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad() || !is_valid_utf8(text)) return {};
    auto last = text.rfind('\n');
    if (last == std::string::npos) return {};
    cursor.offset += last + 1;

    std::vector<StartMark> marks;
    std::string_view rest(text.data(), last + 1);
    while (!rest.empty()) {
        auto end = rest.find('\n');
        auto line = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        auto node = parse_json_strict(line);
        if (!node) continue;
        const auto* name = json_member(*node, "mark");
        const auto* at = json_member(*node, "epoch_ms");
        if (!name || name->kind != JsonNode::Kind::string || !at) continue;
        auto epoch = json_unsigned(*at);
        if (!epoch) continue;
        marks.push_back({name->text, *epoch});
    }
    return marks;
}

}  // namespace corvanel
