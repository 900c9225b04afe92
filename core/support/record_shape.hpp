// The shape of the JSON a value's writer produces, read from the same field
// tables, so that a copy of a reply written by hand (the interface's preview
// samples) can be held to what the back end really sends:
//   "string", "number", "boolean", "null", "any" (whatever JSON);
//   {"nullable": S}, {"array": S}, {"map": S} (an object of S by any key);
//   {"record": name, "fields": {key: S, ...}}: every key always written.
// A field with a codec of its own, and a type with no table, is "any".
#pragma once

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "core/support/record.hpp"

namespace corvanel {

namespace detail {

template <class T>
struct shape_is_optional : std::false_type {};
template <class T>
struct shape_is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct shape_is_vector : std::false_type {};
template <class T>
struct shape_is_vector<std::vector<T>> : std::true_type {};
template <class T>
struct shape_is_map : std::false_type {};
template <class T>
struct shape_is_map<std::map<std::string, T>> : std::true_type {};

// `open` holds the records being described, so a record that nests itself ends
// in its bare name.
template <class T>
Json json_shape_of(std::vector<std::string_view>& open) {
    if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::filesystem::path>) {
        return "string";
    } else if constexpr (std::is_same_v<T, bool>) {
        return "boolean";
    } else if constexpr (std::is_arithmetic_v<T>) {
        return "number";
    } else if constexpr (std::is_void_v<T> || std::is_same_v<T, std::nullptr_t>) {
        return "null";
    } else if constexpr (shape_is_optional<T>::value) {
        return Json{{"nullable", json_shape_of<typename T::value_type>(open)}};
    } else if constexpr (shape_is_vector<T>::value) {
        return Json{{"array", json_shape_of<typename T::value_type>(open)}};
    } else if constexpr (shape_is_map<T>::value) {
        return Json{{"map", json_shape_of<typename T::mapped_type>(open)}};
    } else if constexpr (is_record<T>) {
        constexpr auto& table = fields<T>;
        Json out{{"record", std::string(table.name)}};
        if (std::find(open.begin(), open.end(), table.name) != open.end()) return out;
        open.push_back(table.name);
        Json keys = Json::object();
        std::apply(
            [&](const auto&... f) {
                auto one = [&](const auto& field) {
                    using F = std::remove_cvref_t<decltype(field)>;
                    using M = typename F::member_type;
                    if constexpr (std::is_same_v<typename F::codec, JsonCodec<M>>) {
                        keys[std::string(field.key)] = json_shape_of<M>(open);
                    } else {
                        keys[std::string(field.key)] = "any";
                    }
                };
                (one(f), ...);
            },
            table.fields);
        open.pop_back();
        out["fields"] = std::move(keys);
        return out;
    } else {
        return "any";
    }
}

}  // namespace detail

template <class T>
Json json_shape() {
    std::vector<std::string_view> open;
    return detail::json_shape_of<T>(open);
}

}  // namespace corvanel
