// The result of one crash analysis, kept as an instance's last crash.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/support/record.hpp"

namespace corvanel {

struct Diagnosis {
    std::string headline;
    std::string detail;
    std::string cause;
    std::string confidence;  // "high", "medium" or "low"
    std::optional<std::string> mod_id;
    std::optional<std::string> mod_name;
    std::optional<std::string> mod_file;  // a jar of the instance's mods folder the player may switch off
    std::optional<std::string> source;
    std::optional<std::string> evidence;
    std::uint64_t at_ms = 0;
    friend bool operator==(const Diagnosis&, const Diagnosis&) = default;
};

Diagnosis new_diagnosis(std::string cause, std::string confidence, std::string headline, std::string detail);

template <>
inline constexpr auto fields<Diagnosis> = record_fields(
    "Diagnosis", field("headline", &Diagnosis::headline, required), field("detail", &Diagnosis::detail, required),
    field("cause", &Diagnosis::cause, required), field("confidence", &Diagnosis::confidence, required),
    field("mod_id", &Diagnosis::mod_id), field("mod_name", &Diagnosis::mod_name),
    field("mod_file", &Diagnosis::mod_file), field("source", &Diagnosis::source),
    field("evidence", &Diagnosis::evidence), field("at_ms", &Diagnosis::at_ms, required));

}  // namespace corvanel
