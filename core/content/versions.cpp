#include "core/content/versions.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>

#include "core/support/text.hpp"

namespace corvanel {
namespace {

std::vector<std::string_view> split_on(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        std::size_t at = text.find_first_of(separators, start);
        if (at == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

std::uint64_t piece_number(std::string_view piece) {
    std::string valid = to_valid_utf8(piece);
    std::string_view trimmed = trim_unicode(valid);
    if (!trimmed.empty() && trimmed.front() == '+') trimmed.remove_prefix(1);
    if (trimmed.empty()) return 0;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
    if (error != std::errc() || end != trimmed.data() + trimmed.size()) return 0;
    return value;
}

std::uint64_t segment(const ParsedVersion& version, std::size_t index) {
    return index < version.segments.size() ? version.segments[index] : 0;
}

// Build metadata after "+" is dropped; the core's dot-separated pieces are
// numbers, a piece that is not one counting 0.
ParsedVersion parse_version(std::string_view text) {
    text = text.substr(0, text.find('+'));
    ParsedVersion parsed;
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        text = text.substr(0, dash);
        parsed.pre_release = true;
    }
    for (auto piece : split_on(text, ".")) parsed.segments.push_back(piece_number(piece));
    return parsed;
}

// The numbered parts alone, a missing one as 0.
int compare_numbers(const ParsedVersion& left, const ParsedVersion& right) {
    std::size_t length = std::max(left.segments.size(), right.segments.size());
    for (std::size_t i = 0; i < length; ++i) {
        auto x = segment(left, i);
        auto y = segment(right, i);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

// Fabric Loader's versions. A text that follows its semantic form (numbers
// joined by ".", an optional "-" pre-release of dot-separated [-0-9A-Za-z]
// pieces, an optional "+" build) is a semantic version; any other text is a
// plain text version, equal only to itself.
constexpr std::int32_t wildcard = -1;

struct FabricVersion {
    bool semantic = false;
    std::vector<std::int32_t> components;  // wildcard for "x", "X" or "*" (only in predicates)
    std::optional<std::string> pre_release;
    std::optional<std::string> build;
    std::string text;  // as the loader prints it: the semantic parts rebuilt, or the text itself

    // Past the last component: a wildcard repeats, anything else counts 0.
    std::int32_t component(std::size_t at) const {
        if (at < components.size()) return components[at];
        return components.back() == wildcard ? wildcard : 0;
    }
    bool has_wildcard() const { return std::find(components.begin(), components.end(), wildcard) != components.end(); }
};

bool is_id_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Empty, or non-empty runs of [-0-9A-Za-z] joined by single dots.
bool is_dot_separated_id(std::string_view text) {
    if (text.empty()) return true;
    for (std::string_view piece : split_on(text, "."))
        if (piece.empty() || !std::all_of(piece.begin(), piece.end(), is_id_char)) return false;
    return true;
}

bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A component as Java's int reads it: digits (leading zeros allowed) up to 2^31-1.
std::optional<std::int32_t> component_number(std::string_view piece) {
    if (!all_digits(piece)) return std::nullopt;
    std::int32_t value = 0;
    auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (error != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
    return value;
}

void rebuild_text(FabricVersion& version) {
    version.text.clear();
    for (std::size_t i = 0; i < version.components.size(); ++i) {
        if (i) version.text += '.';
        version.text += version.components[i] == wildcard ? "x" : std::to_string(version.components[i]);
    }
    if (version.pre_release) version.text += "-" + *version.pre_release;
    if (version.build) version.text += "+" + *version.build;
}

// The semantic reading of `text`, or none where the loader falls back to a
// text version. `wildcards`: a predicate's version, where the last
// components may be "x".
std::optional<FabricVersion> parse_semantic(std::string_view text, bool wildcards) {
    FabricVersion out;
    out.semantic = true;
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        out.build = std::string(text.substr(plus + 1));
        text = text.substr(0, plus);
    }
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        out.pre_release = std::string(text.substr(dash + 1));
        text = text.substr(0, dash);
        if (!is_dot_separated_id(*out.pre_release)) return std::nullopt;
    }
    if (text.empty() || text.front() == '.' || text.back() == '.') return std::nullopt;
    std::optional<std::size_t> first_wildcard;
    for (std::string_view piece : split_on(text, ".")) {
        if (wildcards && (piece == "x" || piece == "X" || piece == "*")) {
            if (out.pre_release) return std::nullopt;  // no X-ranges in pre-releases
            if (!first_wildcard) first_wildcard = out.components.size();
            out.components.push_back(wildcard);
            continue;
        }
        if (!out.components.empty() && out.components.back() == wildcard) return std::nullopt;  // 1.x.2
        auto number = component_number(piece);
        if (!number) return std::nullopt;
        out.components.push_back(*number);
    }
    if (out.components.size() == 1 && out.components[0] == wildcard) return std::nullopt;  // "x" alone
    // 1.x.x reads as 1.x.
    if (first_wildcard && *first_wildcard > 0) out.components.resize(*first_wildcard + 1);
    rebuild_text(out);
    return out;
}

FabricVersion parse_fabric_version(std::string_view text, bool wildcards) {
    if (auto semantic = parse_semantic(text, wildcards)) return std::move(*semantic);
    FabricVersion plain;
    plain.text = std::string(text);
    return plain;
}

bool is_unsigned_integer(std::string_view piece) { return piece == "0" || (all_digits(piece) && piece[0] != '0'); }

// Pieces between dots, empty ones skipped (as Java's tokenizer does).
std::vector<std::string_view> pre_release_pieces(std::string_view text) {
    std::vector<std::string_view> out;
    for (auto piece : split_on(text, "."))
        if (!piece.empty()) out.push_back(piece);
    return out;
}

int sign(int value) { return value < 0 ? -1 : value > 0 ? 1 : 0; }

// Both semantic. Wildcard components compare equal to anything.
int compare_semantic(const FabricVersion& a, const FabricVersion& b) {
    for (std::size_t i = 0; i < std::max(a.components.size(), b.components.size()); ++i) {
        std::int32_t x = a.component(i), y = b.component(i);
        if (x == wildcard || y == wildcard) continue;
        if (x != y) return x < y ? -1 : 1;
    }
    if (!a.pre_release && !b.pre_release) return 0;
    if (!b.pre_release) return b.has_wildcard() ? 0 : -1;
    if (!a.pre_release) return a.has_wildcard() ? 0 : 1;
    auto left = pre_release_pieces(*a.pre_release), right = pre_release_pieces(*b.pre_release);
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (i >= right.size()) return 1;
        bool x_number = is_unsigned_integer(left[i]), y_number = is_unsigned_integer(right[i]);
        if (x_number != y_number) return x_number ? -1 : 1;
        if (x_number && left[i].size() != right[i].size()) return left[i].size() < right[i].size() ? -1 : 1;
        if (int order = left[i].compare(right[i]); order != 0) return sign(order);
    }
    return right.size() > left.size() ? -1 : 0;
}

int compare_fabric(const FabricVersion& a, const FabricVersion& b) {
    if (a.semantic && b.semantic) return compare_semantic(a, b);
    return sign(a.text.compare(b.text));
}

// The loader's operators, longest first so that ">=" is not read as ">".
enum class Operator { at_least, at_most, above, below, equal, same_minor, same_major };

constexpr std::pair<std::string_view, Operator> operator_texts[] = {
    {">=", Operator::at_least}, {"<=", Operator::at_most},   {">", Operator::above},      {"<", Operator::below},
    {"=", Operator::equal},     {"~", Operator::same_minor}, {"^", Operator::same_major},
};

// An operator with an upper or lower bound that includes its version: on a
// text version it asks for that exact text.
bool includes_bound(Operator op) { return op != Operator::above && op != Operator::below; }

struct Term {
    Operator op = Operator::equal;
    FabricVersion version;
};

// Java's trim: every character up to the space goes at both ends.
std::string_view java_trim(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
    return text;
}

// The terms of one predicate text; none when the loader refuses the text.
std::optional<std::vector<Term>> parse_predicate(std::string_view predicate) {
    std::vector<Term> terms;
    for (std::string_view piece : split_on(predicate, " ")) {
        piece = java_trim(piece);
        if (piece.empty() || piece == "*") continue;
        Term term;
        for (auto [text, op] : operator_texts) {
            if (piece.starts_with(text)) {
                term.op = op;
                piece.remove_prefix(text.size());
                break;
            }
        }
        if (piece.empty()) return std::nullopt;  // an operator without a version
        term.version = parse_fabric_version(piece, true);
        if (term.version.semantic && term.version.has_wildcard()) {
            // "1.20.x" is "~1.20-" and "1.x" is "^1-": not below any pre-release of them.
            if (term.op != Operator::equal) return std::nullopt;
            std::size_t count = term.version.components.size();
            term.op = count == 2 ? Operator::same_major : Operator::same_minor;
            term.version.components.resize(count - 1);
            if (term.version.components[0] == wildcard) return std::nullopt;  // "x.x"
            term.version.pre_release = "";
            rebuild_text(term.version);
        } else if (!term.version.semantic) {
            if (!includes_bound(term.op)) return std::nullopt;
            term.op = Operator::equal;
        }
        terms.push_back(std::move(term));
    }
    return terms;
}

bool term_holds(const Term& term, const FabricVersion& installed) {
    const FabricVersion& wanted = term.version;
    if (!installed.semantic || !wanted.semantic) return includes_bound(term.op) && installed.text == wanted.text;
    int order = compare_semantic(installed, wanted);
    switch (term.op) {
        case Operator::at_least:
            return order >= 0;
        case Operator::at_most:
            return order <= 0;
        case Operator::above:
            return order > 0;
        case Operator::below:
            return order < 0;
        case Operator::equal:
            return order == 0;
        case Operator::same_minor:
            return order >= 0 && installed.component(0) == wanted.component(0) &&
                   installed.component(1) == wanted.component(1);
        case Operator::same_major:
            return order >= 0 && installed.component(0) == wanted.component(0);
    }
    return false;
}

}  // namespace

int compare_versions(std::string_view a, std::string_view b) {
    auto left = parse_version(a);
    auto right = parse_version(b);
    if (int numbers = compare_numbers(left, right)) return numbers;
    if (left.pre_release != right.pre_release) return left.pre_release ? -1 : 1;
    return 0;
}

int compare_semantic_versions(std::string_view a, std::string_view b) {
    return compare_fabric(parse_fabric_version(a, false), parse_fabric_version(b, false));
}

bool version_predicate_matches(std::string_view installed, const std::vector<std::string>& alternatives) {
    std::vector<std::vector<Term>> parsed;
    for (const auto& alternative : alternatives) {
        auto terms = parse_predicate(alternative);
        if (!terms) return false;
        parsed.push_back(std::move(*terms));
    }
    FabricVersion version = parse_fabric_version(installed, false);
    for (const auto& terms : parsed)
        if (std::all_of(terms.begin(), terms.end(), [&](const Term& term) { return term_holds(term, version); }))
            return true;
    return false;
}

}  // namespace corvanel
