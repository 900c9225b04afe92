#include "core/launch/fps_bench.hpp"

#include <cmath>

#include "core/launch/markers.hpp"
#include "core/options/compare.hpp"
#include "core/options/presets.hpp"
#include "core/support/files.hpp"
#include "core/support/record.hpp"
#include "core/support/text.hpp"

namespace corvanel {

namespace {

std::optional<double> number_at(const JsonNode& root, std::string_view key) {
    const auto* node = json_member(root, key);
    if (!node || node->kind != JsonNode::Kind::number) return std::nullopt;
    return json_number_to_double(node->text);
}

// Clamped into 0..2^32-1, fraction dropped.
std::uint32_t to_u32(std::optional<double> value) {
    if (!value || std::isnan(*value) || *value <= 0) return 0;
    if (*value >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(*value);
}

std::optional<bool> bool_at(const JsonNode& root, std::string_view key) {
    const auto* node = json_member(root, key);
    if (!node || node->kind != JsonNode::Kind::boolean) return std::nullopt;
    return node->boolean;
}

std::optional<std::string> string_at(const JsonNode& root, std::string_view key) {
    const auto* node = json_member(root, key);
    if (!node || node->kind != JsonNode::Kind::string) return std::nullopt;
    return node->text;
}

// Sorts an object's keys by bytes, at every level.
Json sorted(const Json& value) {
    if (value.is_array()) {
        Json out = Json::array();
        for (const auto& item : value) out.push_back(sorted(item));
        return out;
    }
    if (!value.is_object()) return value;
    std::map<std::string, const Json*> keys;
    for (const auto& [key, item] : value.items()) keys[key] = &item;
    Json out = Json::object();
    for (const auto& [key, item] : keys) out[key] = sorted(*item);
    return out;
}

}  // namespace

std::optional<FpsResult> read_fps_bench(const fs::path& instance_dir, const InstanceMeta& meta, std::uint64_t now) {
    auto text = read_file(instance_dir / fps_bench_file);
    if (!text || !is_valid_utf8(*text)) return std::nullopt;
    auto root = parse_json_strict(*text);
    if (!root) return std::nullopt;

    FpsResult result;
    const auto* finished = json_member(*root, "finished_ms");
    auto finished_ms = finished ? json_unsigned(*finished) : std::nullopt;
    result.at_ms = finished_ms.value_or(now);
    result.avg = number_at(*root, "avg").value_or(0);
    result.median = number_at(*root, "median").value_or(0);
    result.low5 = to_u32(number_at(*root, "low5"));
    result.min = to_u32(number_at(*root, "min"));
    result.max = to_u32(number_at(*root, "max"));
    if (const auto* samples = json_member(*root, "samples"); samples && samples->kind == JsonNode::Kind::array)
        for (const auto& item : samples->items)
            if (auto value = json_unsigned(item)) result.samples.push_back(static_cast<std::uint32_t>(*value));
    result.render_distance = to_u32(number_at(*root, "render_distance"));
    result.window = std::to_string(to_u32(number_at(*root, "window_width"))) + "x" +
                    std::to_string(to_u32(number_at(*root, "window_height")));
    result.fullscreen = bool_at(*root, "fullscreen").value_or(false);
    result.mods = to_u32(number_at(*root, "mods"));
    result.minecraft = string_at(*root, "minecraft").value_or(meta.minecraft);
    result.java = string_at(*root, "java").value_or("");
    result.hud = bool_at(*root, "hud").value_or(true);
    result.preset = detect_preset(instance_dir);
    result.settings = read_video_settings(instance_dir);
    return result;
}

Json fps_result_object(const FpsResult& result) {
    auto value = to_json_value(result);
    return value ? sorted(*value) : Json(nullptr);
}

}  // namespace corvanel
