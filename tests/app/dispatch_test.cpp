#include "app/dispatch.hpp"

#include <atomic>
#include <future>
#include <map>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/command_harness.hpp"

namespace corvanel {
namespace {

using testing::CommandHarness;

TEST(CommandCatalog, HoldsTheFullListByGroup) {
    std::set<std::string_view> names;
    std::map<Group, int> per_group;
    for (const auto& entry : command_catalog()) {
        EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
        EXPECT_GE(entry.name.size(), 6u) << entry.name;
        EXPECT_LE(entry.name.size(), 21u) << entry.name;
        ++per_group[entry.group];
    }
    EXPECT_EQ(names.size(), 124u);
    EXPECT_EQ(per_group[Group::main], 17);
    EXPECT_EQ(per_group[Group::task], 13);
    EXPECT_EQ(per_group[Group::blocking], 60);
    EXPECT_EQ(per_group[Group::worker], 34);
}

TEST(CommandCatalog, EveryRegisteredCommandIsListedInItsGroup) {
    std::map<std::string_view, Group> listed;
    for (const auto& entry : command_catalog()) listed.emplace(entry.name, entry.group);
    std::set<std::string_view> seen;
    for (CommandTable table : command_tables()) {
        for (const CommandSpec& command : table) {
            SCOPED_TRACE(command.name);
            EXPECT_TRUE(seen.insert(command.name).second) << "registered twice";
            auto it = listed.find(command.name);
            ASSERT_NE(it, listed.end()) << "not a command of the interface";
            EXPECT_EQ(command.group, it->second);
            EXPECT_EQ(command.keys.size(), command.body.arity) << "one key per argument";
            EXPECT_EQ(find_command(command.name), &command);
        }
    }
}

TEST(Dispatch, MatchesNamesExactly) {
    CommandHarness harness;
    auto info = harness.call("app_info");
    ASSERT_TRUE(info.has_value()) << info.error();
    EXPECT_EQ((*info)["version"], "1.0.5");
    for (std::string name : {"App_info", "app_info ", "app_inf", "abcde", "abcdefghijklmnopqrstuv"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(find_command(name), nullptr);
        EXPECT_EQ(harness.call(name), tl::unexpected("Command " + name + " not found"));
    }
}

// Test commands, registered only here.
std::atomic<int> body_runs{0};

Result<Json> echo_id(CommandContext&, const std::string& id) {
    ++body_runs;
    return Json(id);
}

Result<Json> two_args(CommandContext&, const std::string& id, bool favorite) {
    ++body_runs;
    return Json{{"id", id}, {"favorite", favorite}};
}

Result<Json> optional_tag(CommandContext&, const std::optional<std::string>& tag) {
    return tag ? Json(*tag) : Json("newest");
}

struct Patch {
    std::string name;
    std::optional<std::uint32_t> memory;
};

}  // namespace

template <>
inline constexpr auto fields<Patch> = record_fields("Patch", field("name", &Patch::name, required),
                                                    field("memory", &Patch::memory));

namespace {

Result<Patch> read_patch(CommandContext&, Patch patch) { return patch; }

Status nothing(CommandContext&) { return {}; }

Result<Json> failing(CommandContext&) {
    Error error("No such file or directory");
    error.add_context("read /x/corvanel.json").add_context("load instance");
    return fail(error);
}

Result<Json> throwing(CommandContext&) { throw std::runtime_error("boom"); }

TEST(Dispatch, ReadsArgumentsByKeyInOrder) {
    CommandHarness harness;
    CommandSpec echo{"get_instance", Group::blocking, args("id"), bind(echo_id)};
    CommandSpec pair{"set_favorite", Group::blocking, args("id", "favorite"), bind(two_args)};
    body_runs = 0;

    EXPECT_EQ(harness.call_registered(echo, {{"id", "a"}, {"extra", 1}}), Json("a"));
    EXPECT_EQ(harness.call_registered(echo, Json::object()),
              tl::unexpected(std::string(
                  "invalid args `id` for command `get_instance`: command get_instance missing required key id")));
    EXPECT_EQ(harness.call_registered(echo, {{"id", 5}}),
              tl::unexpected(std::string(
                  "invalid args `id` for command `get_instance`: invalid type: integer `5`, expected a string")));
    EXPECT_EQ(harness.call_registered(echo, {{"id", nullptr}}),
              tl::unexpected(
                  std::string("invalid args `id` for command `get_instance`: invalid type: null, expected a string")));
    // The first argument that fails is the one reported.
    EXPECT_EQ(harness.call_registered(pair, {{"id", 1}, {"favorite", "yes"}}).error().rfind("invalid args `id`", 0),
              0u);
    EXPECT_EQ(harness.call_registered(pair, {{"id", "a"}}).error(),
              "invalid args `favorite` for command `set_favorite`: command set_favorite missing required key favorite");
    EXPECT_EQ(body_runs, 1) << "the body runs only when every argument reads";
    EXPECT_EQ(harness.call_registered(pair, {{"favorite", true}, {"id", "b"}}),
              (Json{{"id", "b"}, {"favorite", true}}));
}

TEST(Dispatch, OptionalArgumentsTakeMissingAndNullAsNone) {
    CommandHarness harness;
    CommandSpec command{"install_update", Group::worker, args("tag"), bind(optional_tag)};
    EXPECT_EQ(harness.call_registered(command, Json::object()), Json("newest"));
    EXPECT_EQ(harness.call_registered(command, {{"tag", nullptr}}), Json("newest"));
    EXPECT_EQ(harness.call_registered(command, {{"tag", "v1.2.0"}}), Json("v1.2.0"));
    EXPECT_EQ(harness.call_registered(command, {{"tag", 3}}).error(),
              "invalid args `tag` for command `install_update`: invalid type: integer `3`, expected a string");
}

TEST(Dispatch, RecordArgumentsUseTheStrictReader) {
    CommandHarness harness;
    CommandSpec command{"update_instance", Group::worker, args("patch"), bind(read_patch)};
    EXPECT_EQ(harness.call_registered(command, {{"patch", {{"name", "A"}, {"memory", 4096}}}}),
              (Json{{"name", "A"}, {"memory", 4096}}));
    EXPECT_EQ(harness.call_registered(command, {{"patch", {{"memory", 1}}}}).error(),
              "invalid args `patch` for command `update_instance`: missing field `name`");
}

TEST(Dispatch, FailuresReplyTheErrorChain) {
    CommandHarness harness;
    CommandSpec fails{"get_instance", Group::blocking, args(), bind(failing)};
    CommandSpec throws{"list_instances", Group::blocking, args(), bind(throwing)};
    CommandSpec empty{"set_frozen", Group::blocking, args(), bind(nothing)};
    EXPECT_EQ(harness.call_registered(fails).error(),
              "load instance: read /x/corvanel.json: No such file or directory");
    EXPECT_EQ(harness.call_registered(throws).error(), "command list_instances panicked: boom");
    EXPECT_EQ(harness.call_registered(empty), Json(nullptr));
}

struct Where {
    bool main = false;
    bool worker = false;
    bool blocking = false;
};
Where where_it_ran;
testing::RecorderShell* current_shell = nullptr;

Result<Json> note_thread(CommandContext& ctx) {
    where_it_ran.main = current_shell->on_main_thread();
    where_it_ran.worker = ctx.runtime.workers().get_executor().running_in_this_thread();
    where_it_ran.blocking = ctx.runtime.blocking().get_executor().running_in_this_thread();
    return Json(nullptr);
}

TEST(Dispatch, GroupsChooseTheThread) {
    CommandHarness harness;
    current_shell = &harness.shell;
    struct Case {
        std::string_view name;
        Group group;
        bool main, worker, blocking;
    };
    for (const Case& c :
         {Case{"app_info", Group::main, true, false, false}, Case{"add_account", Group::task, true, false, false},
          Case{"create_instance", Group::task, false, true, false},
          Case{"get_instance", Group::blocking, false, false, true},
          Case{"get_settings", Group::worker, false, true, false}}) {
        SCOPED_TRACE(c.name);
        where_it_ran = {};
        CommandSpec command{c.name, c.group, args(), bind(note_thread)};
        ASSERT_TRUE(harness.call_registered(command).has_value());
        EXPECT_EQ(where_it_ran.main, c.main);
        EXPECT_EQ(where_it_ran.worker, c.worker);
        EXPECT_EQ(where_it_ran.blocking, c.blocking);
    }
}

std::atomic<int> running_together{0};

Result<Json> wait_for_company(CommandContext&) {
    ++running_together;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (running_together < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return Json(running_together.load() >= 2);
}

TEST(Dispatch, CallsRunIndependently) {
    CommandHarness harness;
    CommandSpec command{"list_instances", Group::blocking, args(), bind(wait_for_company)};
    auto first = std::async(std::launch::async, [&] { return harness.call_registered(command); });
    auto second = std::async(std::launch::async, [&] { return harness.call_registered(command); });
    EXPECT_EQ(first.get(), Json(true));
    EXPECT_EQ(second.get(), Json(true));
}

TEST(EnsureInstanceClosed, RefusesWhileTheGameRuns) {
    App app;
    app.running.emplace("alpha", nullptr);
    EXPECT_EQ(ensure_instance_closed(app, "alpha", "duplicating it").error().text(),
              "Close the game before duplicating it.");
    EXPECT_TRUE(ensure_instance_closed(app, "beta", "duplicating it").has_value());
}

}  // namespace
}  // namespace corvanel
