#include "tests/core/content/predicate_table.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "test_paths.hpp"

namespace corvanel::testing {
namespace {

PredicateTable load() {
    std::ifstream file(std::string(CORVANEL_SOURCE_DIR) + "/tests/core/content/fabric_predicates.json");
    std::stringstream text;
    text << file.rdbuf();
    Json doc = Json::parse(text.str());
    PredicateTable table;
    for (const auto& row : doc.at("minecraft"))
        table.minecraft.push_back({row.at("depends"), row.at("game").get<std::string>(), row.at("loads").get<bool>(),
                                   row.at("from").get<std::string>()});
    for (const auto& row : doc.at("mods"))
        table.mods.push_back({row.at("depends").get<std::string>(), row.at("installed").get<std::string>(),
                              row.at("loads").get<bool>(), row.at("from").get<std::string>()});
    for (const auto& row : doc.at("names"))
        table.names.push_back({row.at("mojang").get<std::string>(), row.at("fabric").get<std::string>(),
                               row.at("from").get<std::string>()});
    return table;
}

}  // namespace

std::vector<std::string> MinecraftPredicateRow::alternatives() const {
    if (depends.is_string()) return {depends.get<std::string>()};
    std::vector<std::string> out;
    for (const auto& item : depends) out.push_back(item.get<std::string>());
    return out;
}

std::string MinecraftPredicateRow::label() const { return depends.dump() + " on " + game + " (" + from + ")"; }

const PredicateTable& predicate_table() {
    static const PredicateTable table = load();
    return table;
}

}  // namespace corvanel::testing
