// Records declared once as a field table; the strict reader and both writers
// come from that table, so key order, defaults and null rules cannot drift.
//
//   struct RecentServer { std::string ip; std::uint64_t at_ms = 0; };
//   template <> inline constexpr auto fields<RecentServer> = record_fields(
//       "RecentServer",
//       field("ip", &RecentServer::ip, required),
//       field("at_ms", &RecentServer::at_ms, required));
//
// Reading rules (one set for every record): keys match exactly; unknown keys
// are skipped; a known key twice fails ("duplicate field `k`"); a missing
// required key fails ("missing field `k`"), any other missing key keeps the
// member's initialiser; null only where the member is std::optional; the array
// form lists the values in declaration order. Messages end with the position.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/support/error.hpp"
#include "core/support/json_node.hpp"
#include "core/support/text.hpp"

namespace corvanel {

// Converts C++ values to JSON and back, choosing the reader and writer for each member type at
// compile time. field() ties a key to a member and its codec, record_fields() packs those into a
// table, and the record codec walks the table in both directions. Text becomes a JsonNode tree,
// then read_json_node lets the codecs recurse through containers and nested records; writing
// recurses the same way into a Json value that the dump functions print. The first error ends the
// work and travels up through TRY. The general template has no body, so a type without a codec
// does not compile.
template <class V, class Enable = void>
struct JsonCodec;

// These two tags pick a field() overload. Leaving the tag out selects the defaulted one, so a
// field is required only where its table says so.
inline constexpr struct required_t {
} required{};
inline constexpr struct defaulted_t {
} defaulted{};

// The codec is carried as a type and takes no room in the object. The key is only a view, so its
// text must outlive the table, as a string literal does.
template <class T, class M, class Codec>
struct Field {
    std::string_view key;
    M T::*member;
    bool is_required;
    using codec = Codec;
    using owner = T;
    using member_type = M;
};

template <class T, class M>
constexpr auto field(std::string_view key, M T::*member, required_t) {
    return Field<T, M, JsonCodec<M>>{key, member, true};
}
template <class T, class M>
constexpr auto field(std::string_view key, M T::*member, defaulted_t = defaulted) {
    return Field<T, M, JsonCodec<M>>{key, member, false};
}
// A field with its own reader/writer: Codec has static read(node, M&) and write(const M&).
template <class Codec, class T, class M>
constexpr auto field_with(std::string_view key, M T::*member, bool is_required) {
    return Field<T, M, Codec>{key, member, is_required};
}

// Every field has its own type, hence a tuple and not an array. An index known only at run time
// therefore has to go through visit_field.
template <class... F>
struct RecordSpec {
    std::string_view name;
    std::tuple<F...> fields;
    static constexpr std::size_t size = sizeof...(F);
};

// The order of the arguments matters: it is the order in which keys are written and the meaning of
// each position in the array form.
template <class... F>
constexpr auto record_fields(std::string_view name, F... f) {
    return RecordSpec<F...>{name, std::tuple<F...>{f...}};
}

struct NoFields {};
// A record specialises this variable. The specialisation has to be declared before the first use
// of the codec or is_record for that type.
template <class T>
inline constexpr auto fields = NoFields{};

// The type of a constexpr variable is const, so without remove_cv_t the comparison with NoFields
// would never match and every type would count as a record.
template <class T>
inline constexpr bool is_record = !std::is_same_v<std::remove_cv_t<decltype(fields<T>)>, NoFields>;

// ---- messages -------------------------------------------------------------

inline tl::unexpected<Error> invalid_type(const JsonNode& node, std::string_view expected) {
    return fail("invalid type: " + describe_json_value(node) + ", expected " + std::string(expected) +
                position_suffix(node.pos));
}
// For a node of the right kind whose value does not fit, such as 300 for a u8; a node of the wrong
// kind gets invalid_type instead.
inline tl::unexpected<Error> invalid_value(const JsonNode& node, std::string_view expected) {
    return fail("invalid value: " + describe_json_value(node) + ", expected " + std::string(expected) +
                position_suffix(node.pos));
}

// ---- scalar codecs --------------------------------------------------------

template <>
struct JsonCodec<std::string> {
    static Status read(const JsonNode& node, std::string& out) {
        if (node.kind != JsonNode::Kind::string) return invalid_type(node, "a string");
        out = node.text;
        return {};
    }
    static Result<Json> write(const std::string& value) { return Json(value); }
};

template <>
struct JsonCodec<bool> {
    static Status read(const JsonNode& node, bool& out) {
        if (node.kind != JsonNode::Kind::boolean) return invalid_type(node, "a boolean");
        out = node.boolean;
        return {};
    }
    static Result<Json> write(bool value) { return Json(value); }
};

namespace detail {
// The names only serve as the expected part of error messages; the accepted range comes from
// numeric_limits.
template <class I>
constexpr std::string_view integer_name() {
    if constexpr (std::is_same_v<I, std::uint8_t>)
        return "u8";
    else if constexpr (std::is_same_v<I, std::uint16_t>)
        return "u16";
    else if constexpr (std::is_same_v<I, std::uint32_t>)
        return "u32";
    else if constexpr (std::is_same_v<I, std::uint64_t>)
        return "u64";
    else if constexpr (std::is_same_v<I, std::int32_t>)
        return "i32";
    else
        return "i64";
}
}  // namespace detail

template <class I>
struct JsonCodec<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
    static Status read(const JsonNode& node, I& out) {
        constexpr std::string_view name = detail::integer_name<I>();
        // A number not written as an integer is reported as a wrong type, before its size is
        // looked at.
        if (node.kind != JsonNode::Kind::number || !node.is_integer_text()) return invalid_type(node, name);
        bool negative = node.text.front() == '-';
        std::string_view digits = std::string_view(node.text).substr(negative ? 1 : 0);
        // The sign has been cut off by now, so without this check -5 would be read as 5. The text
        // -0 is let through and reads as 0.
        if (negative && std::is_unsigned_v<I> && digits != "0") return invalid_value(node, name);
        // Accumulate the magnitude in 64 bits, refusing anything past the type's range.
        constexpr auto max_magnitude = static_cast<std::uint64_t>(std::numeric_limits<I>::max());
        // A signed type reaches one further below zero than above it: for i32 the limit is
        // 2147483648 after a minus sign and 2147483647 otherwise.
        std::uint64_t limit = negative && std::is_signed_v<I> ? max_magnitude + 1 : max_magnitude;
        std::uint64_t magnitude = 0;
        for (char c : digits) {
            auto digit = static_cast<std::uint64_t>(c - '0');
            // Tested before multiplying, so the 64-bit sum itself cannot wrap. For a u8 the limit
            // is 255: after 25, a digit 6 gives (255 - 6) / 10 = 24, and 25 > 24 is refused, while
            // a digit 5 gives 25 and passes as 255.
            if (magnitude > (limit - digit) / 10) return invalid_value(node, name);
            magnitude = magnitude * 10 + digit;
        }
        if (negative && std::is_signed_v<I>) {
            // The lowest value is assigned directly because its magnitude has no positive
            // counterpart: 9223372036854775808 does not fit an int64, and negating it there would
            // overflow.
            out = magnitude == max_magnitude + 1 ? std::numeric_limits<I>::min()
                                                 : static_cast<I>(-static_cast<std::int64_t>(magnitude));
        } else {
            out = static_cast<I>(magnitude);
        }
        return {};
    }
    static Result<Json> write(I value) { return Json(value); }
};

template <>
struct JsonCodec<double> {
    static Status read(const JsonNode& node, double& out) {
        // Unlike the integer codec this asks only for a number, so 5 is taken as well as 5.0.
        if (node.kind != JsonNode::Kind::number) return invalid_type(node, "f64");
        auto value = json_number_to_double(node.text);
        if (!value) return fail("number out of range" + position_suffix(node.pos));
        out = *value;
        return {};
    }
    // Non-finite values have no JSON form; they are written as null.
    static Result<Json> write(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }
};

template <>
struct JsonCodec<std::filesystem::path> {
    static Status read(const JsonNode& node, std::filesystem::path& out) {
        if (node.kind != JsonNode::Kind::string) return invalid_type(node, "path string");
        out = node.text;
        return {};
    }
    static Result<Json> write(const std::filesystem::path& value) {
        // A native path on Linux may hold any bytes, while JSON text must be UTF-8. Failing here
        // keeps the dump functions from putting U+FFFD in the bad places, which would save the
        // name of a different file.
        if (!is_valid_utf8(value.native())) return fail("path contains invalid UTF-8 characters");
        return Json(value.native());
    }
};

// Any JSON value, kept as it is.
template <>
struct JsonCodec<Json> {
    // There is no check of the kind, so a member of type Json takes null too and keeps it as a
    // value.
    static Status read(const JsonNode& node, Json& out) {
        out = json_from_node(node);
        return {};
    }
    static Result<Json> write(const Json& value) { return value; }
};

// ---- containers -----------------------------------------------------------

template <class V>
struct JsonCodec<std::optional<V>> {
    static Status read(const JsonNode& node, std::optional<V>& out) {
        if (node.kind == JsonNode::Kind::null) {
            out.reset();
            return {};
        }
        // Read into a local first, so a failed read leaves the optional as it was. A missing key
        // never gets here; the member then keeps its initialiser.
        V value{};
        TRY(JsonCodec<V>::read(node, value));
        out = std::move(value);
        return {};
    }
    static Result<Json> write(const std::optional<V>& value) {
        // An empty optional is written as null and its key is not left out, so a record's output
        // holds all its keys.
        if (!value) return Json(nullptr);
        return JsonCodec<V>::write(*value);
    }
};

template <class V>
struct JsonCodec<std::vector<V>> {
    static Status read(const JsonNode& node, std::vector<V>& out) {
        if (node.kind != JsonNode::Kind::array) return invalid_type(node, "a sequence");
        // The list read replaces any default items instead of adding to them. If an item fails,
        // the ones before it stay in the output, so a caller must not use it after an error.
        out.clear();
        out.reserve(node.items.size());
        for (const auto& item : node.items) {
            // A fresh value for each item, so that a key missing in one record cannot inherit what
            // the item before it held.
            V value{};
            TRY(JsonCodec<V>::read(item, value));
            out.push_back(std::move(value));
        }
        return {};
    }
    static Result<Json> write(const std::vector<V>& values) {
        Json out = Json::array();
        for (const auto& value : values) out.push_back(TRY(JsonCodec<V>::write(value)));
        return out;
    }
};

// Adds a member whose key the object does not hold yet, without the search
// for it that operator[] makes (linear in an ordered object, so a map of
// thousands of keys would cost their square).
inline void append_new_member(Json& object, const std::string& key, Json value) {
    // The cast reaches the vector beneath nlohmann's ordered map. Nothing here notices a repeated
    // key, which would then be printed twice; the callers are safe because they take keys from
    // maps. The value passed in must already be an object, or get_ref throws.
    auto& members = object.get_ref<Json::object_t&>();
    static_cast<Json::object_t::Container&>(members).emplace_back(key, std::move(value));
}

// Maps are written in byte-wise key order (std::string compares as unsigned
// bytes); a key repeated inside the object keeps its later value.
template <class V>
struct JsonCodec<std::map<std::string, V>> {
    static Status read(const JsonNode& node, std::map<std::string, V>& out) {
        if (node.kind != JsonNode::Kind::object) return invalid_type(node, "a map");
        out.clear();
        for (const auto& [key, item] : node.members) {
            V value{};
            TRY(JsonCodec<V>::read(item, value));
            // From {"a": 1, "a": 2} the map keeps 2, where a record would refuse the second key.
            // Both values are decoded, so an unreadable earlier one still fails the read.
            out.insert_or_assign(key, std::move(value));
        }
        return {};
    }
    static Result<Json> write(const std::map<std::string, V>& values) {
        Json out = Json::object();
        for (const auto& [key, value] : values) append_new_member(out, key, TRY(JsonCodec<V>::write(value)));
        return out;
    }
};

// A hash map is read the same way and written in the same byte-wise key order.
template <class V>
struct JsonCodec<std::unordered_map<std::string, V>> {
    static Status read(const JsonNode& node, std::unordered_map<std::string, V>& out) {
        if (node.kind != JsonNode::Kind::object) return invalid_type(node, "a map");
        out.clear();
        out.reserve(node.members.size());
        for (const auto& [key, item] : node.members) {
            V value{};
            TRY(JsonCodec<V>::read(item, value));
            out.insert_or_assign(key, std::move(value));
        }
        return {};
    }
    static Result<Json> write(const std::unordered_map<std::string, V>& values) {
        // Hash order is not fixed, so without sorting the same data could give different text.
        // Pointers are sorted to avoid copying the values; they hold because the map is not
        // changed meanwhile.
        std::vector<const std::pair<const std::string, V>*> sorted;
        sorted.reserve(values.size());
        for (const auto& entry : values) sorted.push_back(&entry);
        std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
        Json out = Json::object();
        for (const auto* entry : sorted) append_new_member(out, entry->first, TRY(JsonCodec<V>::write(entry->second)));
        return out;
    }
};

// ---- records --------------------------------------------------------------

template <class T>
struct JsonCodec<T, std::enable_if_t<is_record<T>>> {
    static constexpr auto& table = fields<T>;
    static constexpr std::size_t count = std::remove_cvref_t<decltype(table)>::size;

    static std::string struct_name() { return "struct " + std::string(table.name); }

    // Both forms fill the same members: the object form finds fields by key, the array form by
    // position.
    static Status read(const JsonNode& node, T& out) {
        if (node.kind == JsonNode::Kind::object) return read_object(node, out);
        if (node.kind == JsonNode::Kind::array) return read_array(node, out);
        return invalid_type(node, struct_name());
    }

    static Result<Json> write(const T& value) {
        Json out = Json::object();
        Status status;
        // The fold visits the fields in table order. Once one fails, the conditional passes the
        // status along and skips the remaining writers, so the first error is the one returned.
        std::apply([&](const auto&... f) { ((status = status ? write_field(f, value, out) : status), ...); },
                   table.fields);
        if (!status) return tl::unexpected(std::move(status).error());
        return out;
    }

private:
    template <class F>
    static Status write_field(const F& f, const T& value, Json& out) {
        out[std::string(f.key)] = TRY(F::codec::write(value.*(f.member)));
        return {};
    }

    template <class F>
    static Status read_field(const F& f, const JsonNode& node, T& out) {
        // Reads straight into the member, over its initialiser. That is how a field whose key is
        // absent keeps its default.
        return F::codec::read(node, out.*(f.member));
    }

    // Calls fn(field) for the field at `index`.
    template <class Fn>
    static auto visit_field(std::size_t index, Fn&& fn) {
        return visit_impl(index, fn, std::make_index_sequence<count>{});
    }
    template <class Fn, std::size_t... I>
    static Status visit_impl(std::size_t index, Fn& fn, std::index_sequence<I...>) {
        // Turns a run-time index into a tuple position: the fold compares each position in turn
        // and stops at the match. For index 1, position 0 yields false, position 1 runs fn and
        // ends the search. An index past the end would call nothing and return success, so callers
        // stay below count.
        Status result;
        ((index == I ? (result = fn(std::get<I>(table.fields)), true) : false) || ...);
        return result;
    }

    static std::array<std::string_view, count> keys() {
        std::array<std::string_view, count> out{};
        std::size_t i = 0;
        // The comma fold runs left to right, so slot i here is the same field that visit_field
        // reaches with index i. required_flags relies on the same order.
        std::apply([&](const auto&... f) { ((out[i++] = f.key), ...); }, table.fields);
        return out;
    }
    static std::array<bool, count> required_flags() {
        std::array<bool, count> out{};
        std::size_t i = 0;
        std::apply([&](const auto&... f) { ((out[i++] = f.is_required), ...); }, table.fields);
        return out;
    }

    static Status read_object(const JsonNode& node, T& out) {
        // Built once per record type and reused by later reads.
        static const auto key_list = keys();
        std::array<bool, count> seen{};
        for (std::size_t m = 0; m < node.members.size(); ++m) {
            const auto& [key, value] = node.members[m];
            // Starting at count, which is no valid index, marks a key that has not been found.
            std::size_t index = count;
            for (std::size_t i = 0; i < count; ++i) {
                if (key_list[i] == key) {
                    index = i;
                    break;
                }
            }
            // Skipped before its value is looked at, so an unknown key may hold anything, null
            // included.
            if (index == count) continue;
            if (seen[index]) {
                // Key positions are kept in a list parallel to the members. Where that list is
                // shorter, the message uses a default position instead of reading past its end.
                JsonPos pos = m < node.member_key_pos.size() ? node.member_key_pos[m] : JsonPos{};
                return fail("duplicate field `" + key + "`" + position_suffix(pos));
            }
            seen[index] = true;
            TRY(visit_field(index, [&](const auto& f) { return read_field(f, value, out); }));
        }
        static const auto required_list = required_flags();
        for (std::size_t i = 0; i < count; ++i) {
            // Checked after all members have been read, so a bad value is reported before a
            // missing key. Of several missing keys, the first in table order is named.
            if (required_list[i] && !seen[i])
                return fail("missing field `" + std::string(key_list[i]) + "`" + position_suffix(node.end_pos));
        }
        return {};
    }

    static Status read_array(const JsonNode& node, T& out) {
        static const auto required_list = required_flags();
        std::size_t length = node.items.size();
        for (std::size_t i = 0; i < count; ++i) {
            if (i < length) {
                TRY(visit_field(i, [&](const auto& f) { return read_field(f, node.items[i], out); }));
            } else if (required_list[i]) {
                // A short array is fine while the fields left over are defaulted: [2048, "dark"]
                // is a whole Settings. For SpotifyLink, two items fail at title, with "invalid
                // length 2, expected struct SpotifyLink with 4 elements".
                return fail("invalid length " + std::to_string(length) + ", expected " + struct_name() + " with " +
                            std::to_string(count) + " elements" + position_suffix(node.end_pos));
            }
        }
        // Extra items are refused, not skipped like unknown keys. The test comes last, so a bad
        // value in a known position is reported first.
        if (length > count)
            return fail("invalid length " + std::to_string(length) + ", expected fewer elements in array" +
                        position_suffix(node.end_pos));
        return {};
    }
};

// ---- entry points ---------------------------------------------------------

template <class T>
Result<T> read_json_node(const JsonNode& node) {
    // The braces matter: they give each member its initialiser before the read. The codecs may
    // leave a half-filled record on failure, but it stays in this local and only the error gets
    // out.
    T out{};
    TRY(JsonCodec<T>::read(node, out));
    return out;
}

// Strict parse of a whole document into T.
template <class T>
Result<T> read_json_text(std::string_view text) {
    auto node = TRY(parse_json_strict(text));
    return read_json_node<T>(node);
}

template <class T>
Result<Json> to_json_value(const T& value) {
    return JsonCodec<T>::write(value);
}

// Two spaces per level, ": " after keys, empty containers as "[]"/"{}", no final line feed.
std::string dump_pretty(const Json& value);
// No whitespace at all.
std::string dump_compact(const Json& value);

template <class T>
Result<std::string> write_json_pretty(const T& value) {
    // Writing can fail, for example on a path that is not valid UTF-8, so no text is made until
    // the whole value has been converted.
    return dump_pretty(TRY(to_json_value(value)));
}
template <class T>
Result<std::string> write_json_compact(const T& value) {
    return dump_compact(TRY(to_json_value(value)));
}

}  // namespace corvanel
