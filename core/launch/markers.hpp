// The start-up marks the in-game client appends to the markers file, one JSON
// object per line ({"mark": name, "epoch_ms": wall clock}), read a turn at a
// time from where the last turn stopped.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/content/jar_meta.hpp"  // json_member
#include "core/support/json_node.hpp"

namespace corvanel {

namespace fs = std::filesystem;

inline constexpr const char* markers_file = "corvanel-markers.jsonl";

struct StartMark {
    std::string name;
    std::uint64_t epoch_ms = 0;
};

// Where the next read starts; moves only past whole lines.
struct MarkersCursor {
    std::uint64_t offset = 0;
};

// The marks of the lines completed since the last call. A line still without
// its line feed waits for a later call; lines that never parse are passed over
// for good. A file that is missing or not UTF-8 gives nothing and keeps the place.
std::vector<StartMark> read_new_marks(const fs::path& path, MarkersCursor& cursor);

// A JSON integer from 0 to 2^64 - 1.
std::optional<std::uint64_t> json_unsigned(const JsonNode& node);

}  // namespace corvanel
