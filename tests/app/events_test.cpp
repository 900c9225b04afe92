#include "app/events.hpp"

#include <map>
#include <set>

#include <gtest/gtest.h>

#include "app/launch/watcher.hpp"
#include "app/link/requests.hpp"
#include "app/tasks.hpp"
#include "core/support/files.hpp"
#include "test_paths.hpp"

namespace corvanel {
namespace {

// The contract's events: a name and what its payload holds.
struct ContractEvent {
    std::string name;
    Json payload;  // null, "string", or [{key, optional}]
};

const std::vector<ContractEvent>& contract_events() {
    static const std::vector<ContractEvent> events = [] {
        auto text = read_file(fs::path(CORVANEL_SOURCE_DIR) / "app/commands.json");
        EXPECT_TRUE(text) << text.error().text();
        Json contract = Json::parse(text.value_or("{}"), nullptr, false);
        std::vector<ContractEvent> out;
        if (contract.is_object() && contract["events"].is_array())
            for (const Json& event : contract["events"]) out.push_back({event.value("name", ""), event["payload"]});
        return out;
    }();
    return events;
}

// What is wrong with a payload for the contract's event, or "" when nothing is.
std::string payload_mismatch(const ContractEvent& event, const Json& payload) {
    if (event.payload.is_null()) return payload.is_null() ? "" : "carries a payload";
    if (event.payload == "string") return payload.is_string() ? "" : "is no text";
    if (!payload.is_object()) return "is no object";
    std::vector<std::string> sent;
    for (const auto& [key, value] : payload.items()) sent.push_back(key);
    std::vector<std::string> listed;
    for (const Json& key : event.payload) {
        bool optional = key.value("optional", false);
        if (!optional || payload.contains(key["key"].get<std::string>())) listed.push_back(key["key"]);
    }
    if (sent != listed) return "sends " + Json(sent).dump() + ", the contract lists " + Json(listed).dump();
    return "";
}

const ContractEvent& contract_event(Event event) {
    for (const ContractEvent& listed : contract_events())
        if (listed.name == event_name(event)) return listed;
    static const ContractEvent none{"", Json("none")};
    ADD_FAILURE() << event_name(event) << " is not in the contract";
    return none;
}

TEST(EventContract, ListsEveryEventOnceInTheEnumsOrder) {
    std::vector<std::string> names;
    for (Event event : all_events) names.emplace_back(event_name(event));
    std::vector<std::string> listed;
    for (const ContractEvent& event : contract_events()) listed.push_back(event.name);
    EXPECT_EQ(names, listed);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size()) << "a name twice";
}

TEST(EventContract, PayloadsHoldTheListedKeysInOrder) {
    TaskProgress progress;
    Diagnosis crash;
    crash.headline = "The game ran out of memory";
    FpsResult fps;
    fps.avg = 144;
    struct Case {
        const char* what;
        Event event;
        Json payload;
    };
    const Case cases[] = {
        {"progress", Event::task_progress, task_progress_payload("task-1", "Adding Sodium", progress)},
        {"a task done", Event::task_done, task_done_payload("task-1", "Adding Sodium", Json("sodium.jar"))},
        {"a task failed", Event::task_done, task_done_payload("task-1", "Adding Sodium", fail("offline"))},
        {"a task rate limited", Event::task_done,
         task_done_payload("task-1", "Adding Sodium",
                           fail(std::move(Error("HTTP status 429 Too Many Requests", ErrorKind::rate_limited)
                                              .set_wait_s(30)
                                              .set_said("slow down"))))},
        {"starting", Event::game_state, game_state_json({"a", "starting", std::nullopt, std::nullopt, std::nullopt})},
        {"exited with a crash", Event::game_state, game_state_json({"a", "exited", 1, std::nullopt, crash})},
        {"a start failed", Event::game_state,
         game_state_json(
             {"a", "exited", std::nullopt,
              Error("HTTP status 429 Too Many Requests", ErrorKind::rate_limited).set_wait_s(30).set_said("slow down"),
              std::nullopt})},
        {"a mark", Event::game_mark, game_mark_json({"a", "spawned", 120})},
        {"log lines", Event::game_log, game_log_json({"a", {"[main/INFO] hello"}})},
        {"a benchmark", Event::fps_result, fps_result_json({"a", fps})},
        {"no benchmark", Event::fps_result, fps_result_json({"a", std::nullopt})},
        {"a theme", Event::theme_changed, Json("dark")},
        {"skins", Event::skins_changed, Json(nullptr)},
        {"a music key", Event::music_control, music_control_payload(Json{{"action", "next"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(payload_mismatch(contract_event(c.event), c.payload), "");
    }
}

}  // namespace
}  // namespace corvanel
