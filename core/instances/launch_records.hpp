// What the launcher keeps from past plays of an instance: the timings of the
// last launch, benchmark results and the servers joined.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/support/record.hpp"

namespace corvanel {

// A start-up mark: its name and the time after the process start, in ms.
using LaunchMark = std::pair<std::string, std::uint64_t>;

// In the field table below just at_ms and marks are required. The optional members keep "not
// recorded" apart from zero: an exit_code of 0 is a code the process returned, an empty one means
// that none was stored.
struct LaunchTimes {
    std::uint64_t at_ms = 0;
    std::optional<std::uint64_t> to_title_ms;
    std::optional<std::uint64_t> to_usable_ms;
    std::vector<LaunchMark> marks;
    std::optional<std::int32_t> exit_code;
    bool stopped = false;
    friend bool operator==(const LaunchTimes&, const LaunchTimes&) = default;
};

struct FpsResult {
    // Also serves as the key of a result: remove_fps_result erases by this value, so two results
    // with the same at_ms are removed together.
    std::uint64_t at_ms = 0;
    double avg = 0;
    double median = 0;
    std::uint32_t low5 = 0;
    std::uint32_t min = 0;
    std::uint32_t max = 0;
    std::vector<std::uint32_t> samples;
    std::uint32_t render_distance = 0;
    std::string window;
    bool fullscreen = false;
    std::uint32_t mods = 0;
    std::string minecraft;
    std::string java;
    bool hud = true;
    std::optional<std::string> preset;
    std::map<std::string, std::string> settings;  // sorted: written in byte-wise key order
    std::string note;
    // The comparison uses == on avg and median, so a result holding NaN is unequal even to its own
    // copy. Don't rely on equality to find such a result in a list.
    friend bool operator==(const FpsResult&, const FpsResult&) = default;
};

// Equality covers the time too, so two joins of one ip at different moments are different records.
struct RecentServer {
    std::string ip;
    std::uint64_t at_ms = 0;
    friend bool operator==(const RecentServer&, const RecentServer&) = default;
};

// A mark is written as a two-element array: ["spawned", 430].
template <>
struct JsonCodec<LaunchMark> {
    static Status read(const JsonNode& node, LaunchMark& out) {
        // The kind is tested before the length, and the length before items[0] and items[1] are
        // touched. An array of three such as ["spawned", 430, 1] is refused with "invalid length
        // 3" instead of losing its last element.
        if (node.kind != JsonNode::Kind::array) return invalid_type(node, "a tuple of size 2");
        if (node.items.size() != 2)
            return fail("invalid length " + std::to_string(node.items.size()) + ", expected a tuple of size 2" +
                        position_suffix(node.end_pos));
        // The name is stored before the number is checked, so a failed read can leave `out` half
        // filled; discard it on failure.
        TRY(JsonCodec<std::string>::read(node.items[0], out.first));
        return JsonCodec<std::uint64_t>::read(node.items[1], out.second);
    }
    static Result<Json> write(const LaunchMark& mark) { return Json::array({mark.first, mark.second}); }
};

// A frame rate that was not finite is stored as null; reading it back gives
// NaN, so one odd benchmark never makes the whole instance unreadable.
struct FrameRateCodec {
    static Status read(const JsonNode& node, double& out) {
        // Null has to be caught before the plain double codec sees the node. Other kinds go on to
        // that codec and get its usual errors.
        if (node.kind == JsonNode::Kind::null) {
            out = std::numeric_limits<double>::quiet_NaN();
            return {};
        }
        return JsonCodec<double>::read(node, out);
    }
    static Result<Json> write(double value) { return JsonCodec<double>::write(value); }
};

// Binds each JSON key to its member. A new member of the struct needs an entry here to be stored,
// and the specialization must be visible wherever a LaunchTimes is read or written.
template <>
inline constexpr auto fields<LaunchTimes> = record_fields("LaunchTimes", field("at_ms", &LaunchTimes::at_ms, required),
                                                          field("to_title_ms", &LaunchTimes::to_title_ms),
                                                          field("to_usable_ms", &LaunchTimes::to_usable_ms),
                                                          field("marks", &LaunchTimes::marks, required),
                                                          field("exit_code", &LaunchTimes::exit_code),
                                                          field("stopped", &LaunchTimes::stopped));

// avg and median go through FrameRateCodec because they are the two floating-point values; low5,
// min and max are unsigned integers and cannot be NaN. preset is the one plain field() entry
// without `required`.
template <>
inline constexpr auto fields<FpsResult> = record_fields(
    "FpsResult", field("at_ms", &FpsResult::at_ms, required), field_with<FrameRateCodec>("avg", &FpsResult::avg, true),
    field_with<FrameRateCodec>("median", &FpsResult::median, true), field("low5", &FpsResult::low5, required),
    field("min", &FpsResult::min, required), field("max", &FpsResult::max, required),
    field("samples", &FpsResult::samples, required), field("render_distance", &FpsResult::render_distance, required),
    field("window", &FpsResult::window, required), field("fullscreen", &FpsResult::fullscreen, required),
    field("mods", &FpsResult::mods, required), field("minecraft", &FpsResult::minecraft, required),
    field("java", &FpsResult::java, required), field("hud", &FpsResult::hud, required),
    field("preset", &FpsResult::preset), field("settings", &FpsResult::settings, required),
    field("note", &FpsResult::note, required));

template <>
inline constexpr auto fields<RecentServer> = record_fields("RecentServer", field("ip", &RecentServer::ip, required),
                                                           field("at_ms", &RecentServer::at_ms, required));

}  // namespace corvanel
