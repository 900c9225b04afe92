// The crash rules: what Java, the Fabric loader, its Mixin code patcher and
// the graphics stack print when the game dies, turned into one Diagnosis. The
// rules are tried in order and the first that matches decides; the last always
// matches. Pure: no files, no clock.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/instances/crash_records.hpp"
#include "core/launch/mod_index.hpp"

namespace corvanel {

// Every text a rule looks for first, each matched as it stands (the benchmark
// hands the same list to grep).
std::span<const std::string_view> crash_trigger_texts();

// The diagnosis of one UTF-8 text (a crash report, a fatal-error log or the
// game's output). `source` stays null and `at_ms` 0.
Diagnosis crash_rules(std::string_view text, const ModIndex& index);

// The detail when nothing in the text is recognised (the last rule): with no
// file to read only the game's output was looked at.
inline constexpr std::string_view nothing_found_detail = "No crash report was written. The log may show more.";

// That detail when the text was a crash report or error log the game wrote.
std::string nothing_found_in(std::string_view file_name);

// Names the mod `id` as the cause, with the trimmed line (its first 400
// characters) as evidence. Only a "high" diagnosis of an indexed mod other
// than the platform and the launcher's own client mod gets the jar to switch off.
Diagnosis attach_mod(Diagnosis diagnosis, const std::string& id, const ModIndex& index, std::string_view line);

// The first id of the index (ascending) whose hyphen-free form equals one of
// the segments of a stack frame's class name, ASCII letters compared without case.
std::optional<std::string> mod_for_frame(const ModIndex& index, const std::vector<std::string_view>& segments);

}  // namespace corvanel
