/*
 * Reads JSON text strictly into a tree of nodes that keep number texts and source positions, and
 * converts such trees to and from nlohmann values. One Parser walks the text once with a shared
 * cursor: each parse step starts on the first character of its value and leaves the cursor just
 * past the last. The first error travels up through TRY with the position reached, and no partial
 * tree is returned. Number texts are range-checked while parsing and become integers or doubles
 * only in json_from_node.
 */
#include "core/support/json_node.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "core/support/files.hpp"
#include "core/support/text.hpp"

namespace corvanel {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether a number the converter could not hold is too large (rather than too
// small): the power of ten of its first significant digit is above zero.
bool magnitude_above_one(std::string_view text) {
    if (!text.empty() && text.front() == '-') text.remove_prefix(1);
    auto exponent_at = text.find_first_of("eE");
    std::string_view mantissa = text.substr(0, exponent_at);
    std::int64_t exponent = 0;
    if (exponent_at != std::string_view::npos) {
        std::string_view digits = text.substr(exponent_at + 1);
        bool negative = !digits.empty() && digits.front() == '-';
        if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
        // The cap keeps an exponent of many digits from overflowing; the sign is applied
        // afterwards, so it bounds both directions.
        for (char c : digits) exponent = std::min<std::int64_t>(exponent * 10 + (c - '0'), 1'000'000'000);
        if (negative) exponent = -exponent;
    }
    auto point = mantissa.find('.');
    // The first digit of the mantissa stands for ten to the power whole_digits - 1, and each later
    // digit for one power less. For "0.00123e5" whole_digits is 1 and the first nonzero digit has
    // index 3, so the power is 1 - 1 - 3 + 5 = 2, matching the value 123.
    auto whole_digits = static_cast<std::int64_t>(point == std::string_view::npos ? mantissa.size() : point);
    std::int64_t index = 0;  // among the digits, the point left out
    for (char c : mantissa) {
        if (c == '.') continue;
        if (c != '0') return whole_digits - 1 - index + exponent > 0;
        ++index;
    }
    return false;  // all zeros: no magnitude at all
}

// A recursive-descent parser for a single use: the cursor is never rewound. It holds only views of
// the text and the key list, so both must outlive the parse.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    Result<JsonNode> parse_document() {
        skip_whitespace();
        auto value = TRY(parse_value(1));
        skip_whitespace();
        // One character is consumed before the error so that the reported column is that of the
        // offending character. The other errors about a wrong character do the same, while those
        // about the end of the text leave the cursor where it is.
        if (at_ < text_.size()) {
            advance();
            return error("trailing characters");
        }
        return value;
    }

    // As parse_document, but of a top-level object only the members named in
    // `keys` are built; the others are checked as strictly and dropped.
    Result<JsonNode> parse_document_members(std::span<const std::string_view> keys) {
        keys_ = keys;
        return parse_document();
    }

private:
    std::string_view text_;
    // Unset means that every member is built, whereas a set but empty list drops them all.
    std::optional<std::span<const std::string_view>> keys_;
    std::size_t at_ = 0;
    JsonPos pos_{1, 0};

    bool done() const { return at_ >= text_.size(); }
    char peek() const { return text_[at_]; }

    // Must not be called at the end of the text, since it reads the current character. Moving only
    // through here keeps at_ and pos_ in step.
    void advance() {
        if (text_[at_] == '\n') {
            ++pos_.line;
            pos_.column = 0;
        } else {
            ++pos_.column;
        }
        ++at_;
    }

    tl::unexpected<Error> error(std::string message) const { return fail(message + position_suffix(pos_)); }

    void skip_whitespace() {
        while (!done() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) advance();
    }

    Result<JsonNode> parse_value(int depth) {
        if (done()) return error("EOF while parsing a value");
        JsonNode node;
        char c = peek();
        switch (c) {
            case '{':
            case '[':
                // The document's own value has depth 1 and each container adds one, so containers
                // nest at most json_max_depth - 1 deep. This bounds the recursion, and with it the
                // stack that hostile or broken input can use. Scalars are not counted against the
                // limit.
                if (depth >= json_max_depth) {
                    advance();
                    return error("recursion limit exceeded");
                }
                return c == '{' ? parse_object(depth) : parse_array(depth);
            case '"':
                node.kind = JsonNode::Kind::string;
                node.text = TRY(parse_string());
                break;
            case 't':
            case 'f':
            case 'n':
                TRY(parse_literal(node));
                break;
            default:
                if (c == '-' || (c >= '0' && c <= '9')) {
                    node.kind = JsonNode::Kind::number;
                    node.text = TRY(parse_number());
                    break;
                }
                advance();
                return error("expected value");
        }
        // A scalar's position is the one just after its last character; containers have returned
        // above and set their own.
        node.pos = pos_;
        return node;
    }

    Status parse_literal(JsonNode& node) {
        // Only the word itself is matched: "truex" yields true here, and the caller then rejects
        // the x as a trailing character or a missing comma. Without a match just one character is
        // consumed, so "nul" is reported at its n.
        for (std::string_view word : {"true", "false", "null"}) {
            if (text_.substr(at_, word.size()) == word) {
                for (std::size_t i = 0; i < word.size(); ++i) advance();
                node.kind = word == "null" ? JsonNode::Kind::null : JsonNode::Kind::boolean;
                node.boolean = word == "true";
                return {};
            }
        }
        advance();
        return error("expected value");
    }

    Result<std::string> parse_number() {
        std::size_t start = at_;
        if (peek() == '-') advance();
        if (done() || !is_digit(peek())) return error("invalid number");
        // A leading zero ends the whole part, so in "012" the number is "0" and the caller fails
        // on the 1 that follows.
        if (peek() == '0') {
            advance();
        } else {
            while (!done() && is_digit(peek())) advance();
        }
        if (!done() && peek() == '.') {
            advance();
            if (done() || !is_digit(peek())) return error("invalid number");
            while (!done() && is_digit(peek())) advance();
        }
        if (!done() && (peek() == 'e' || peek() == 'E')) {
            advance();
            if (!done() && (peek() == '+' || peek() == '-')) advance();
            if (done() || !is_digit(peek())) return error("invalid number");
            while (!done() && is_digit(peek())) advance();
        }
        std::string text(text_.substr(start, at_ - start));
        // Only a number too large for a double fails; one too small counts as zero and passes. The
        // node keeps the text as written, so no digits are lost before conversion.
        if (!json_number_to_double(text)) return error("number out of range");
        return text;
    }

    Result<std::uint32_t> parse_hex4() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            if (done()) return error("EOF while parsing a string");
            char c = peek();
            advance();
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                value |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value |= static_cast<std::uint32_t>(c - 'A' + 10);
            else
                return error("invalid escape");
        }
        return value;
    }

    Result<std::string> parse_string() {
        advance();  // opening quote
        std::string out;
        // Start of the stretch of plain bytes not yet copied. It is appended in one piece when a
        // quote or a backslash ends it, and a new stretch begins after each escape.
        std::size_t run_start = at_;
        while (true) {
            if (done()) return error("EOF while parsing a string");
            char c = peek();
            if (c == '"') {
                out.append(text_.substr(run_start, at_ - run_start));
                advance();
                break;
            }
            // Without the cast, bytes from 0x80 up would be negative where char is signed, and
            // UTF-8 text would be refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20) {
                advance();
                return error("control character (\\u0000-\\u001F) found while parsing a string");
            }
            if (c != '\\') {
                advance();
                continue;
            }
            out.append(text_.substr(run_start, at_ - run_start));
            advance();
            if (done()) return error("EOF while parsing a string");
            char e = peek();
            advance();
            switch (e) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    std::uint32_t code = TRY(parse_hex4());
                    if (code >= 0xDC00 && code <= 0xDFFF) return error("lone leading surrogate in hex escape");
                    if (code >= 0xD800 && code <= 0xDBFF) {
                        if (text_.substr(at_, 2) != "\\u") return error("unexpected end of hex escape");
                        advance();
                        advance();
                        std::uint32_t low = TRY(parse_hex4());
                        if (low < 0xDC00 || low > 0xDFFF) return error("lone leading surrogate in hex escape");
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    }
                    append_utf8(out, code);
                    break;
                }
                default:
                    return error("invalid escape");
            }
            run_start = at_;
        }
        // Checked on the finished string, since the loop above copies bytes from 0x80 up without
        // looking at them. Keys pass through here as well.
        if (!is_valid_utf8(out)) return error("invalid unicode code point");
        return out;
    }

    // A value checked as parse_value checks it, with no node built for a container.
    Status skip_value(int depth) {
        // Scalars go through parse_value and their node is thrown away, so a bad number or string
        // in a dropped member still fails the document. The end of the text takes this path too
        // and gets parse_value's error.
        if (done() || (peek() != '{' && peek() != '[')) return parse_value(depth).map([](JsonNode&&) {});
        if (depth >= json_max_depth) {
            advance();
            return error("recursion limit exceeded");
        }
        bool object = peek() == '{';
        char close = object ? '}' : ']';
        const char* eof = object ? "EOF while parsing an object" : "EOF while parsing a list";
        advance();
        skip_whitespace();
        // An empty container is settled before the loop, because inside it a value or a key is
        // required after each comma; that is how "[1,]" is refused.
        if (!done() && peek() == close) {
            advance();
            return {};
        }
        while (true) {
            skip_whitespace();
            if (object) {
                if (done()) return error(eof);
                if (peek() != '"') {
                    advance();
                    return error("key must be a string");
                }
                // The key is parsed only for its errors.
                TRY(parse_string());
                skip_whitespace();
                if (done()) return error(eof);
                if (peek() != ':') {
                    advance();
                    return error("expected `:`");
                }
                advance();
                skip_whitespace();
            }
            // The depth grows as in parse_value, so a dropped member meets the same nesting limit
            // as a built one.
            TRY(skip_value(depth + 1));
            skip_whitespace();
            if (done()) return error(eof);
            char c = peek();
            advance();
            if (c == close) return {};
            if (c != ',') return error(object ? "expected `,` or `}`" : "expected `,` or `]`");
        }
    }

    Result<JsonNode> parse_array(int depth) {
        JsonNode node;
        node.kind = JsonNode::Kind::array;
        advance();
        skip_whitespace();
        if (!done() && peek() == ']') {
            advance();
            node.pos = node.end_pos = pos_;
            return node;
        }
        while (true) {
            skip_whitespace();
            // After a comma a value must follow, so a "]" there fails with "expected value".
            node.items.push_back(TRY(parse_value(depth + 1)));
            skip_whitespace();
            if (done()) return error("EOF while parsing a list");
            char c = peek();
            advance();
            if (c == ']') break;
            if (c != ',') return error("expected `,` or `]`");
        }
        // Both positions lie just after the closing bracket, not at the opening one.
        node.pos = node.end_pos = pos_;
        return node;
    }

    Result<JsonNode> parse_object(int depth) {
        JsonNode node;
        node.kind = JsonNode::Kind::object;
        advance();
        skip_whitespace();
        if (!done() && peek() == '}') {
            advance();
            node.pos = node.end_pos = pos_;
            return node;
        }
        while (true) {
            skip_whitespace();
            if (done()) return error("EOF while parsing an object");
            if (peek() != '"') {
                advance();
                return error("key must be a string");
            }
            std::string key = TRY(parse_string());
            // Taken before the whitespace and the colon are passed, so it points just after the
            // key's closing quote.
            JsonPos key_pos = pos_;
            skip_whitespace();
            if (done()) return error("EOF while parsing an object");
            if (peek() != ':') {
                advance();
                return error("expected `:`");
            }
            advance();
            skip_whitespace();
            // The filter applies to members of the top-level object alone: inside a kept member
            // everything is built, and a document whose top value is an array is not filtered. The
            // key is compared after its escapes are decoded.
            if (depth == 1 && keys_ && std::find(keys_->begin(), keys_->end(), key) == keys_->end()) {
                TRY(skip_value(depth + 1));
            } else {
                auto value = TRY(parse_value(depth + 1));
                // Members stay in the order of the text and a repeated key is kept each time.
                // member_key_pos grows together with members, so one index serves both.
                node.members.emplace_back(std::move(key), std::move(value));
                node.member_key_pos.push_back(key_pos);
            }
            skip_whitespace();
            if (done()) return error("EOF while parsing an object");
            char c = peek();
            advance();
            if (c == '}') break;
            if (c != ',') return error("expected `,` or `}`");
        }
        node.pos = node.end_pos = pos_;
        return node;
    }
};

// A template because the two public overloads take different nlohmann types. It recurses once for
// each level and sets no depth limit of its own.
template <class J>
JsonNode node_from(const J& value) {
    JsonNode node;
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            break;
        case nlohmann::json::value_t::boolean:
            node.kind = JsonNode::Kind::boolean;
            node.boolean = value.template get<bool>();
            break;
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::number_float:
            node.kind = JsonNode::Kind::number;
            // The number becomes text as the library prints it, since a node holds numbers only as
            // text.
            node.text = value.dump();
            break;
        case nlohmann::json::value_t::string:
            node.kind = JsonNode::Kind::string;
            node.text = value.template get<std::string>();
            break;
        case nlohmann::json::value_t::array:
            node.kind = JsonNode::Kind::array;
            for (const auto& item : value) node.items.push_back(node_from(item));
            break;
        case nlohmann::json::value_t::object:
            node.kind = JsonNode::Kind::object;
            for (auto it = value.begin(); it != value.end(); ++it) {
                node.members.emplace_back(it.key(), node_from(it.value()));
                // There is no source text to point into; the empty position keeps this list as
                // long as members.
                node.member_key_pos.push_back({});
            }
            break;
        default:
            break;  // binary and discarded values never reach us
    }
    return node;
}

// Integers that fit stay integers, as nlohmann's own reader keeps them.
Json number_from_text(const std::string& text) {
    const char* first = text.data();
    const char* last = first + text.size();
    // Negative integers are tried as 64-bit signed and the others as 64-bit unsigned. One that
    // fits neither, such as 18446744073709551616, falls through to the double below and may lose
    // digits.
    if (text.find_first_of(".eE") == std::string::npos) {
        if (!text.empty() && text.front() == '-') {
            std::int64_t value = 0;
            if (auto [end, ec] = std::from_chars(first, last, value); ec == std::errc() && end == last) return value;
        } else {
            std::uint64_t value = 0;
            if (auto [end, ec] = std::from_chars(first, last, value); ec == std::errc() && end == last) return value;
        }
    }
    // The strict reader admits no number past the double range, and nlohmann's
    // own values never hold one; only a node made by hand could.
    if (auto value = json_number_to_double(text)) return *value;
    return nullptr;
}

}  // namespace

std::optional<double> json_number_to_double(std::string_view text) {
    const char* first = text.data();
    const char* last = first + text.size();
    double value = 0;
    auto [end, ec] = std::from_chars(first, last, value);
    // from_chars reports too large and too small alike and leaves `value` untouched, so the text
    // itself must decide: "1e400" gives none, "1e-400" gives 0.0 and "-1e-400" gives -0.0.
    if (ec == std::errc::result_out_of_range && end == last) {
        if (magnitude_above_one(text)) return std::nullopt;
        return text.front() == '-' ? -0.0 : 0.0;
    }
    // Text left over after the number is refused as well, so "1x" gives none rather than 1.
    if (ec != std::errc() || end != last) return std::nullopt;
    return value;
}

// Judged by spelling, not by value: "1.0" and "1e3" are not integers here, while a run of digits
// too long for 64 bits is.
bool JsonNode::is_integer_text() const {
    return kind == Kind::number && text.find_first_of(".eE") == std::string::npos;
}

Result<JsonNode> parse_json_strict(std::string_view text) { return Parser(text).parse_document(); }

Result<JsonNode> parse_json_strict_members(std::string_view text, std::span<const std::string_view> keys) {
    return Parser(text).parse_document_members(keys);
}

JsonNode json_node_from(const nlohmann::json& value) { return node_from(value); }
JsonNode json_node_from(const Json& value) { return node_from(value); }

Json json_from_node(const JsonNode& node) {
    switch (node.kind) {
        case JsonNode::Kind::null:
            return nullptr;
        case JsonNode::Kind::boolean:
            return node.boolean;
        case JsonNode::Kind::number:
            return number_from_text(node.text);
        case JsonNode::Kind::string:
            return node.text;
        case JsonNode::Kind::array: {
            Json out = Json::array();
            for (const auto& item : node.items) out.push_back(json_from_node(item));
            return out;
        }
        case JsonNode::Kind::object: {
            Json out = Json::object();
            // Assignment by key means that the last of several equal keys wins, although the node
            // still holds them all.
            for (const auto& [key, value] : node.members) out[key] = json_from_node(value);
            return out;
        }
    }
    return nullptr;
}

// nlohmann::json keeps its members in a std::map, whose order is byte order.
Json with_sorted_keys(const Json& value) { return Json(nlohmann::json(value)); }

std::string position_suffix(JsonPos pos) {
    if (pos.line == 0) return "";
    return " at line " + std::to_string(pos.line) + " column " + std::to_string(pos.column);
}

std::string describe_json_value(const JsonNode& node) {
    switch (node.kind) {
        case JsonNode::Kind::null:
            return "null";
        case JsonNode::Kind::boolean:
            return std::string("boolean `") + (node.boolean ? "true" : "false") + "`";
        case JsonNode::Kind::number:
            return (node.is_integer_text() ? "integer `" : "floating point `") + node.text + "`";
        case JsonNode::Kind::string:
            // Dumping adds the quotes and escapes. The replace handler matters for nodes not built
            // by the parser: by default the library throws on invalid UTF-8, here it puts U+FFFD
            // in its place.
            return "string " + Json(node.text).dump(-1, ' ', false, Json::error_handler_t::replace);
        case JsonNode::Kind::array:
            return "sequence";
        case JsonNode::Kind::object:
            return "map";
    }
    return "value";
}

std::optional<Json> read_json_file(const std::filesystem::path& path, std::uint64_t limit) {
    auto bytes = read_file(path, limit);
    // The outer test catches a failed read and the inner one a file over the limit. Together with
    // a parse error they all give none, so a caller that needs the reason must read and parse by
    // itself.
    if (!bytes || !*bytes) return std::nullopt;
    auto node = parse_json_strict(**bytes);
    if (!node) return std::nullopt;
    return json_from_node(*node);
}

}  // namespace corvanel
