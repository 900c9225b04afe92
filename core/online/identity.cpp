/*
 * Finds a usable token by reading the online.json of the instance folders and keeping the best
 * entry. best_online_token() works out the expiry a token must exceed, then has candidate_in()
 * look up the key in each file; the key must be spelled as the files spell it, which
 * online_identity_key() takes care of. No state is kept between calls.
 */
#include "core/online/identity.hpp"

#include <charconv>
#include <limits>
#include <system_error>

#include "core/support/files.hpp"
#include "core/support/json_node.hpp"
#include "core/support/unicode.hpp"

namespace corvanel {
namespace {

const JsonNode* member(const JsonNode& object, std::string_view name) {
    if (object.kind != JsonNode::Kind::object) return nullptr;
    for (const auto& [key, value] : object.members)
        if (key == name) return &value;
    return nullptr;
}

// Only an integer written as one: 1.7e12 or 2^63 make the entry unusable.
std::optional<std::int64_t> exact_i64(const JsonNode* node) {
    if (!node || node->kind != JsonNode::Kind::number || !node->is_integer_text()) return std::nullopt;
    std::int64_t value = 0;
    const char* end = node->text.data() + node->text.size();
    auto [ptr, ec] = std::from_chars(node->text.data(), end, value);
    // Both checks count: an overflow sets ec, and text left over after the number leaves ptr short
    // of end.
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

struct Candidate {
    std::string token;
    std::int64_t expires = 0;
};

std::optional<Candidate> candidate_in(const fs::path& file, const std::string& key) {
    auto text = read_file(file);
    if (!text) return std::nullopt;
    auto root = parse_json_strict(*text);
    if (!root) return std::nullopt;
    const JsonNode* entry = member(*root, key);
    if (!entry) return std::nullopt;
    const JsonNode* token = member(*entry, "token");
    auto expires = exact_i64(member(*entry, "expires"));
    // A token without a usable expiry counts as no entry at all.
    if (!token || token->kind != JsonNode::Kind::string || !expires) return std::nullopt;
    return Candidate{token->text, *expires};
}

}  // namespace

std::string online_identity_key(std::string_view uuid) {
    std::string plain;
    for (char c : uuid)
        if (c != '-') plain.push_back(c);
    plain = unicode_lower(plain);
    // "0123456789ABCDEF0123456789ABCDEF" becomes "01234567-89ab-cdef-0123-456789abcdef".
    if (plain.size() != 32) return plain;
    return plain.substr(0, 8) + "-" + plain.substr(8, 4) + "-" + plain.substr(12, 4) + "-" + plain.substr(16, 4) + "-" +
           plain.substr(20);
}

std::optional<std::string> best_online_token(const fs::path& data_dir, const std::string& key, std::uint64_t now_ms) {
    constexpr auto i64_max = std::numeric_limits<std::int64_t>::max();
    // This step and the next stop at the largest int64 instead of overflowing; with the threshold
    // there, no expiry can exceed it and no token is found.
    std::int64_t now = now_ms > static_cast<std::uint64_t>(i64_max) ? i64_max : static_cast<std::int64_t>(now_ms);
    std::int64_t threshold = now > i64_max - online_token_margin_ms ? i64_max : now + online_token_margin_ms;

    std::optional<Candidate> best;
    std::error_code ec;
    fs::directory_iterator it(data_dir / "instances", ec);
    if (ec) return std::nullopt;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        // A listing that fails midway ends the search but keeps the best token so far.
        if (ec) break;
        auto found = candidate_in(it->path() / "config" / "corvanel" / "online.json", key);
        // With now at 1,000,000 the threshold is 4,600,000: that expiry is refused, 4,600,001
        // passes.
        if (!found || found->expires <= threshold) continue;
        if (!best || found->expires > best->expires) best = std::move(found);
    }
    if (!best) return std::nullopt;
    return std::move(best->token);
}

}  // namespace corvanel
