/*
 * Checks the command tables against the JSON contract and then drives calls through dispatch to
 * test argument reading, error replies and thread choice. The contract tests share one parsed copy
 * of app/commands.json and compare it with the registered specs, the written defaults and the
 * reply shapes. The dispatch tests mostly wrap small local bodies in a CommandSpec and pass it to
 * the harness, while calls by name go through the real tables. A body gets nothing but its context
 * and arguments, so what it observes travels back through namespace-level variables that the test
 * reads after the reply. Some tests set or clear those variables before calling, and that order
 * matters.
 */
#include "app/dispatch.hpp"

#include <atomic>
#include <future>
#include <map>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "app/backend.hpp"
#include "app/reply_shapes.hpp"
#include "core/net/http.hpp"
#include "core/support/files.hpp"
#include "core/support/settings.hpp"
#include "test_paths.hpp"
#include "tests/support/command_harness.hpp"
#include "tests/support/hang_guard.hpp"
#include "tests/support/instance_fixture.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using testing::CommandHarness;

// The command contract as the back end reads it; keys it does not need
// (method, default, trim) are the interface's.
struct ContractArg {
    std::string key;
    // Must be one of the names arg_type_named() knows; the contract test fails on any other text.
    std::string type;
    // Not marked required in the field table, so a contract entry may leave it out and the
    // argument then counts as mandatory.
    bool optional = false;
};

// The order of args carries meaning: it is compared element by element with the keys a registered
// command reads.
struct ContractCommand {
    std::string name;
    std::string group;
    // May be true only for a command of the "task" group, and has to agree with
    // RunsOn::main_thread in the registered spec.
    bool main_thread = false;
    std::vector<ContractArg> args;
};

struct Contract {
    std::vector<ContractCommand> commands;
};

}  // namespace

// An explicit specialization has to stand in a namespace that encloses its template, so the
// unnamed namespace is closed around these tables and reopened after them. The strings are the
// JSON keys, and a key marked required makes the read fail when it is missing.
template <>
inline constexpr auto fields<ContractArg> = record_fields("ContractArg", field("key", &ContractArg::key, required),
                                                          field("type", &ContractArg::type, required),
                                                          field("optional", &ContractArg::optional));
template <>
inline constexpr auto fields<ContractCommand> = record_fields("ContractCommand",
                                                              field("name", &ContractCommand::name, required),
                                                              field("group", &ContractCommand::group, required),
                                                              field("main_thread", &ContractCommand::main_thread),
                                                              field("args", &ContractCommand::args, required));
// Contract contains ContractCommand, which contains ContractArg. All three tables have to be
// declared before command_contract() instantiates the reader for them.
template <>
inline constexpr auto fields<Contract> = record_fields("Contract", field("commands", &Contract::commands, required));

namespace {

// The file is read on the first call and kept until the program ends, so string views and pointers
// into the contract stay valid in every test. A read failure is recorded against whichever test
// calls first; later callers get the same empty contract.
const Contract& command_contract() {
    static const Contract contract = [] {
        auto text = read_file(fs::path(CORVANEL_SOURCE_DIR) / "app/commands.json");
        EXPECT_TRUE(text) << text.error().text();
        // If the file could not be read, "{}" takes its place. It lacks the required "commands"
        // key, so the next expectation fails too and an empty contract is returned instead of a
        // missing value being dereferenced.
        auto read = read_json_text<Contract>(text.value_or("{}"));
        EXPECT_TRUE(read) << "app/commands.json: " << (read ? "" : read.error().text());
        return read.value_or(Contract{});
    }();
    return contract;
}

// Gives the contract's spelling of a group so that the two can be compared as text.
std::string_view group_name(Group group) {
    switch (group) {
        case Group::main:
            return "main";
        case Group::task:
            return "task";
        case Group::blocking:
            return "blocking";
        case Group::worker:
            return "worker";
    }
    // Reached only for a value outside the listed enumerators. None of the spellings above is "?",
    // so it cannot pass for one of these groups.
    return "?";
}

// Returns nullopt for an unknown name. ArgType::any has no spelling here: a parameter may accept
// anything, but the contract must name a concrete type.
std::optional<ArgType> arg_type_named(std::string_view name) {
    static const std::map<std::string_view, ArgType> types = {
        {"string", ArgType::string}, {"number", ArgType::number}, {"boolean", ArgType::boolean},
        {"array", ArgType::array},   {"object", ArgType::object},
    };
    auto it = types.find(name);
    return it == types.end() ? std::nullopt : std::optional(it->second);
}

// Checks the contract by itself, before the registered commands are held to it: unique names,
// unique keys within a command, known types and the expected totals.
TEST(CommandContract, HoldsEveryCommandOnceByGroup) {
    const Contract& contract = command_contract();
    std::set<std::string_view> names;
    std::map<std::string_view, int> per_group;
    for (const ContractCommand& command : contract.commands) {
        SCOPED_TRACE(command.name);
        EXPECT_TRUE(names.insert(command.name).second) << "listed twice";
        // The bounds are tight: "search" has 6 characters and "disable_mod_and_retry" has 21. Both
        // are looked up by name at the end of this test.
        EXPECT_GE(command.name.size(), 6u);
        EXPECT_LE(command.name.size(), 21u);
        ++per_group[command.group];
        std::set<std::string_view> keys;
        for (const ContractArg& arg : command.args) {
            EXPECT_TRUE(keys.insert(arg.key).second) << arg.key << " twice";
            EXPECT_NE(arg_type_named(arg.type), std::nullopt) << arg.key << ": no type " << arg.type;
        }
        // Written as an implication: a command without main_thread passes whatever its group, and
        // one with it passes only in "task".
        EXPECT_TRUE(!command.main_thread || command.group == "task")
            << "only a task command is moved to the main thread";
    }
    // The group counts below add up to this total, 18 + 13 + 60 + 34 = 125, so adding a command
    // means changing both this number and the count of its group.
    EXPECT_EQ(names.size(), 125u);
    // Comparing whole maps also catches a misspelled group, which would appear as an extra key.
    EXPECT_EQ(per_group,
              (std::map<std::string_view, int>{{"main", 18}, {"task", 13}, {"blocking", 60}, {"worker", 34}}));
    for (std::string_view name : {"app_info", "search", "disable_mod_and_retry", "add_account"})
        EXPECT_TRUE(names.contains(name)) << name;
}

// Walks every command table and looks each entry up in the contract by name, then compares group,
// thread, keys and parameter types.
TEST(CommandContract, EveryRegisteredCommandMatchesIt) {
    std::map<std::string_view, const ContractCommand*> listed;
    for (const ContractCommand& command : command_contract().commands) listed.emplace(command.name, &command);
    std::set<std::string_view> seen;
    for (CommandTable table : command_tables()) {
        for (const CommandSpec& command : table) {
            SCOPED_TRACE(command.name);
            EXPECT_TRUE(seen.insert(command.name).second) << "registered twice";
            // Compares addresses, not names: the lookup has to return this very table entry, so a
            // second entry with the same name cannot hide behind it.
            EXPECT_EQ(find_command(command.name), &command);
            auto it = listed.find(command.name);
            // This has to be an ASSERT because the iterator is dereferenced next.
            ASSERT_NE(it, listed.end()) << "not a command of the contract";
            const ContractCommand& contract = *it->second;
            EXPECT_EQ(group_name(command.group), contract.group);
            EXPECT_EQ(command.runs_on == RunsOn::main_thread, contract.main_thread) << "where it is answered";
            // Both this check and the next are implications. A command answered on the main
            // thread, whether through its group or through runs_on, must have no asynchronous
            // body.
            EXPECT_TRUE(!runs_on_main(command) || !command.body.invoke_async) << "the main thread never awaits";
            EXPECT_TRUE(command.runs_on != RunsOn::main_thread || !command.body.invoke_async)
                << "a command routed to the main thread is answered there";

            std::vector<std::string_view> keys;
            for (const ContractArg& arg : contract.args) keys.push_back(arg.key);
            // Vector equality includes order, so "id", "favorite" does not match "favorite", "id".
            // The order decides which bad argument is reported first.
            EXPECT_EQ(command.keys, keys) << "argument keys in reading order";
            ASSERT_EQ(command.body.shapes.size(), command.keys.size()) << "one key per parameter";
            // The key comparison above is only an EXPECT, so the contract may still list more
            // arguments than the body has parameters. The second bound keeps shapes[i] in range in
            // that case.
            for (std::size_t i = 0; i < contract.args.size() && i < command.body.shapes.size(); ++i) {
                const ContractArg& arg = contract.args[i];
                ArgShape shape = command.body.shapes[i];
                SCOPED_TRACE(arg.key);
                // A parameter of type any fits each contract type. An unknown contract type yields
                // nullopt, which equals no ArgType and therefore fails here unless the parameter
                // is any.
                EXPECT_TRUE(shape.type == ArgType::any || shape.type == arg_type_named(arg.type))
                    << "the parameter is not read from " << arg.type;
                // Runs in one direction only: a parameter may be optional where the contract
                // demands a value, but an argument the contract calls optional must not be
                // mandatory in the body.
                EXPECT_TRUE(shape.optional || !arg.optional) << "null and a missing key must mean none";
            }
        }
    }
}

// The interface starts from the same defaults as the back end: its copy is
// written from the settings table (`ninja -C build default_settings`).
TEST(CommandContract, InterfaceSettingsDefaultsAreTheBackEnds) {
    auto text = read_file(fs::path(CORVANEL_SOURCE_DIR) / "ui/src/lib/stores/default-settings.json");
    ASSERT_TRUE(text) << text.error().text();
    auto expected = to_json_value(default_settings());
    ASSERT_TRUE(expected);
    // With exceptions turned off, malformed JSON parses to a discarded value. That does not equal
    // the defaults, so a broken file fails with the same hint as an outdated one.
    EXPECT_EQ(Json::parse(*text, nullptr, false), *expected) << "regenerate it with `ninja -C build default_settings`";
}

// What in `value` does not fit `shape` (see core/support/record_shape.hpp), or "".
std::string shape_mismatch(const Json& shape, const Json& value, const std::string& at = "reply") {
    if (shape.is_string()) {
        if (shape == "any") return "";
        if (shape == "string" && value.is_string()) return "";
        if (shape == "number" && value.is_number()) return "";
        if (shape == "boolean" && value.is_boolean()) return "";
        if (shape == "null" && value.is_null()) return "";
        return at + " is no " + shape.get<std::string>() + ": " + value.dump();
    }
    // Null is accepted here, before the inner shape is consulted, since that shape would normally
    // reject it.
    if (shape.contains("nullable")) return value.is_null() ? "" : shape_mismatch(shape["nullable"], value, at);
    if (shape.contains("array")) {
        if (!value.is_array()) return at + " is no array";
        for (std::size_t i = 0; i < value.size(); ++i) {
            auto wrong = shape_mismatch(shape["array"], value[i], at + "[" + std::to_string(i) + "]");
            if (!wrong.empty()) return wrong;
        }
        return "";
    }
    // The shapes left at this point, maps and records, both describe JSON objects.
    if (!value.is_object()) return at + " is no object";
    // A map allows any keys and holds every value to one shape, so an empty object fits.
    if (shape.contains("map")) {
        for (const auto& [key, item] : value.items()) {
            auto wrong = shape_mismatch(shape["map"], item, at + "." + key);
            if (!wrong.empty()) return wrong;
        }
        return "";
    }
    if (!shape.contains("fields")) return "";  // a record inside itself
    // Together with the next loop this demands exactly the listed keys. An unlisted key is
    // reported first, then a missing one. A nullable field still has to be present, with null as
    // its value.
    for (const auto& [key, item] : value.items())
        if (!shape["fields"].contains(key)) return at + " has " + key + ", which " + shape["record"].dump() + " lacks";
    for (const auto& [key, field] : shape["fields"].items()) {
        if (!value.contains(key)) return at + " lacks " + key;
        auto wrong = shape_mismatch(field, value[key], at + "." + key);
        if (!wrong.empty()) return wrong;
    }
    return "";
}

// The preview's samples are held to the replies' shapes: its copy is written
// from the field tables (`ninja -C build reply_shapes`).
TEST(CommandContract, InterfaceReplyShapesAreTheBackEnds) {
    auto text = read_file(fs::path(CORVANEL_SOURCE_DIR) / "ui/src/preview/reply-shapes.json");
    ASSERT_TRUE(text) << text.error().text();
    EXPECT_EQ(Json::parse(*text, nullptr, false), reply_shapes()) << "regenerate it with `ninja -C build reply_shapes`";
}

// Calls real commands on a small data folder and checks each reply against the shape published for
// it.
TEST(CommandContract, RepliesHaveTheirShapes) {
    // Declared before the harness, so it is destroyed after it and the folder object outlives the
    // application that uses it.
    testing::TempDir data;
    CommandHarness harness;
    harness.app.data_dir = data.path();
    fs::path instance = testing::save_instance(data.path(), testing::sample_meta("a"));
    fs::create_directories(instance / "mods");
    fs::create_directories(instance / "screenshots");
    // An empty array fits any array shape. A file in each folder gives the listing commands
    // something whose fields can be checked.
    ASSERT_TRUE(write_file_atomic(instance / "mods/sodium.jar", "not a jar"));
    ASSERT_TRUE(write_file_atomic(instance / "screenshots/2026-01-02_10.00.00.png", "png"));
    const Json shapes = reply_shapes()["replies"];
    for (auto [name, args] : std::vector<std::pair<std::string, Json>>{
             {"get_settings", Json::object()},
             {"list_files", {{"id", "a"}, {"folder", "screenshots"}}},
             {"folder_summary", {{"id", "a"}}},
             {"list_screenshots", Json::object()},
             {"storage_scan", Json::object()},
             {"settings_sources", {{"id", "a"}}},
             {"list_content", {{"id", "a"}}},
             {"check_mods", {{"id", "a"}}},
             {"java_runtimes", Json::object()},
             {"studio_local_packs", Json::object()},
         }) {
        SCOPED_TRACE(name);
        // Has to come before shapes[name]: indexing a const JSON object with a missing key is
        // undefined.
        ASSERT_TRUE(shapes.contains(name));
        auto reply = harness.call(name, args);
        ASSERT_TRUE(reply) << reply.error();
        EXPECT_EQ(shape_mismatch(shapes[name], *reply), "") << reply->dump();
    }
}

TEST(Dispatch, MatchesNamesExactly) {
    CommandHarness harness;
    auto info = harness.call("app_info");
    ASSERT_TRUE(info.has_value()) << info.error();
    EXPECT_EQ((*info)["version"], "1.0.5");
    // These differ from a real name by case, a trailing space or a missing last letter. The final
    // two have 5 and 22 characters, one outside each end of the contract's length range.
    for (std::string name : {"App_info", "app_info ", "app_inf", "abcde", "abcdefghijklmnopqrstuv"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(find_command(name), nullptr);
        EXPECT_EQ(harness.call(name), tl::unexpected("Command " + name + " not found"));
    }
}

// Also pins the text form of the error kinds, because that text is what a reply carries.
TEST(Dispatch, AnUnknownNameIsRejectedWithItsKind) {
    Error error = unknown_command_error("app_inf");
    EXPECT_EQ(error.text(), "Command app_inf not found");
    EXPECT_EQ(error.kind(), ErrorKind::unknown_command);
    EXPECT_EQ(error_kind_name(error.kind()), "unknown_command");
    EXPECT_EQ(error_kind_name(ErrorKind::other), "other");
    EXPECT_EQ(error_kind_name(ErrorKind::not_found), "not_found");
    EXPECT_EQ(error_kind_name(ErrorKind::cancelled), "cancelled");
}

// Test commands, registered only here.
std::atomic<int> body_runs{0};

// Counts its runs so that a test can tell a rejected call from one that reached the body. The
// counter is atomic because a blocking command runs on a pool thread, not on the test's thread.
Result<Json> echo_id(CommandContext&, const std::string& id) {
    ++body_runs;
    return Json(id);
}

// Replies with both arguments under their own keys, so a mix-up between them would show.
Result<Json> two_args(CommandContext&, const std::string& id, bool favorite) {
    ++body_runs;
    return Json{{"id", id}, {"favorite", favorite}};
}

// "newest" stands for none, which keeps an absent tag distinguishable from any tag the test
// passes.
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

// Returns the record it was given, so one call covers both reading it from JSON and writing it
// back.
Result<Patch> read_patch(CommandContext&, Patch patch) { return patch; }

Status nothing(CommandContext&) { return {}; }

// Each context goes in front of the text so far, which makes the last one added, "load instance",
// the first one read.
Result<Json> failing(CommandContext&) {
    Error error("No such file or directory");
    error.add_context("read /x/corvanel.json").add_context("load instance");
    return fail(error);
}

Result<Json> throwing(CommandContext&) { throw std::runtime_error("boom"); }

TEST(Dispatch, ReadsArgumentsByKeyInOrder) {
    CommandHarness harness;
    // The specs borrow names from real commands, which then appear in the error texts, but the
    // bodies that run are the local ones.
    CommandSpec echo{"get_instance", Group::blocking, args("id"), bind(echo_id)};
    CommandSpec pair{"set_favorite", Group::blocking, args("id", "favorite"), bind(two_args)};
    // The counter is shared by the whole program, so the exact count below needs a fresh start.
    body_runs = 0;

    // A key the command does not list is ignored rather than rejected.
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
    // Here id reads correctly and favorite is missing, so the report moves on to the second
    // argument.
    EXPECT_EQ(harness.call_registered(pair, {{"id", "a"}}).error(),
              "invalid args `favorite` for command `set_favorite`: command set_favorite missing required key favorite");
    // Six calls have been made by now and only the first had valid arguments, hence exactly one
    // run.
    EXPECT_EQ(body_runs, 1) << "the body runs only when every argument reads";
    // The arguments arrive in the opposite order and still land correctly, since they are matched
    // by key.
    EXPECT_EQ(harness.call_registered(pair, {{"favorite", true}, {"id", "b"}}),
              (Json{{"id", "b"}, {"favorite", true}}));
}

TEST(Dispatch, OptionalArgumentsTakeMissingAndNullAsNone) {
    CommandHarness harness;
    CommandSpec command{"install_update", Group::worker, args("tag"), bind(optional_tag)};
    EXPECT_EQ(harness.call_registered(command, Json::object()), Json("newest"));
    EXPECT_EQ(harness.call_registered(command, {{"tag", nullptr}}), Json("newest"));
    EXPECT_EQ(harness.call_registered(command, {{"tag", "v1.2.0"}}), Json("v1.2.0"));
    // Being optional excuses absence and null only; a value of the wrong type is still an error.
    EXPECT_EQ(harness.call_registered(command, {{"tag", 3}}).error(),
              "invalid args `tag` for command `install_update`: invalid type: integer `3`, expected a string");
}

TEST(Dispatch, RecordArgumentsUseTheStrictReader) {
    CommandHarness harness;
    CommandSpec command{"update_instance", Group::worker, args("patch"), bind(read_patch)};
    EXPECT_EQ(harness.call_registered(command, {{"patch", {{"name", "A"}, {"memory", 4096}}}}),
              (Json{{"name", "A"}, {"memory", 4096}}));
    // The record reader's own message is kept and prefixed with the argument and the command it
    // belongs to.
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
    // An exception leaving a body becomes an error reply that names the command, so the caller
    // still gets an answer.
    EXPECT_EQ(harness.call_registered(throws).error(), "command list_instances panicked: boom");
    // A body that returns a Status has no value to send, and its success is replied as null.
    EXPECT_EQ(harness.call_registered(empty), Json(nullptr));
}

// Puts the id into the error text, which lets a test check that shortening a long id leaves the
// kind intact.
Result<Json> failing_not_found(CommandContext&, const std::string& id) {
    Error error("No such file or directory", ErrorKind::not_found);
    error.add_context("no corvanel.json in /data/instances/" + id);
    return fail(error);
}

// The page tells failures apart by the kind the reply carries, whatever the text.
TEST(Dispatch, FailuresKeepTheirKind) {
    CommandHarness harness;
    CommandSpec missing{"get_instance", Group::blocking, args("id"), bind(failing_not_found)};
    CommandSpec fails{"list_instances", Group::blocking, args(), bind(failing)};
    CommandSpec throws{"set_frozen", Group::blocking, args(), bind(throwing)};
    const std::string long_id(quoted_value_limit + 10, 'a');
    struct Case {
        const char* what;
        Result<Json> reply;
        ErrorKind kind;
        std::string text;
    };
    // The calls are made while this array is being built, so every reply exists before the first
    // one is checked.
    const Case cases[] = {
        {"an unknown id", harness.answer_registered(missing, {{"id", "gone"}}), ErrorKind::not_found,
         "no corvanel.json in /data/instances/gone: No such file or directory"},
        {"an unknown id quoted short", harness.answer_registered(missing, {{"id", long_id}}), ErrorKind::not_found,
         "no corvanel.json in /data/instances/" + quoted_value(long_id) + ": No such file or directory"},
        {"a missing argument", harness.answer_registered(missing, Json::object()), ErrorKind::other,
         "invalid args `id` for command `get_instance`: command get_instance missing required key id"},
        {"a failing body", harness.answer_registered(fails), ErrorKind::other,
         "load instance: read /x/corvanel.json: No such file or directory"},
        {"a throwing body", harness.answer_registered(throws), ErrorKind::other, "command set_frozen panicked: boom"},
        {"an unknown command", harness.answer("app_inf"), ErrorKind::unknown_command, "Command app_inf not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Reading error() from a successful reply is undefined, so the case stops here if the call
        // did not fail.
        ASSERT_FALSE(c.reply);
        EXPECT_EQ(c.reply.error().kind(), c.kind);
        EXPECT_EQ(c.reply.error().text(), c.text);
    }
}

// The wait and the service's words are set before the context is added, so the test also shows
// that adding context keeps them.
Result<Json> failing_rate_limited(CommandContext&, const std::string& query) {
    Error error("HTTP status 429 Too Many Requests", ErrorKind::rate_limited);
    error.set_wait_s(42).set_said("slow down");
    error.add_context("Modrinth search " + query);
    return fail(error);
}

// What the page words a failure by reaches it beside the text: the kind, the
// wait a service asked for and its own words, also once a long argument has
// been quoted short.
TEST(Dispatch, FailuresCarryTheWaitAndTheServicesWords) {
    CommandHarness harness;
    CommandSpec limited{"search_modpacks", Group::worker, args("query"), bind(failing_rate_limited)};
    // The second query is ten characters over the quoting limit, so its error goes through
    // shortening as well.
    for (const std::string& query : {std::string("sodium"), std::string(quoted_value_limit + 10, 'q')}) {
        SCOPED_TRACE(query.size());
        auto reply = harness.answer_registered(limited, {{"query", query}});
        ASSERT_FALSE(reply);
        Json fields = Json::object();
        add_error_fields(fields, reply.error());
        // The text is taken from the reply itself because it differs between the two queries; the
        // other fields must be the same for both.
        EXPECT_EQ(
            fields,
            (Json{{"error", reply.error().text()}, {"kind", "rate_limited"}, {"said", "slow down"}, {"wait_s", 42}}));
    }
    Json plain = Json::object();
    add_error_fields(plain, Error("boom"));
    // Without a wait or quoted words, those two keys are left out altogether, not sent as zero or
    // null.
    EXPECT_EQ(plain, (Json{{"error", "boom"}, {"kind", "other"}}));
}

TEST(Dispatch, AnIdThatNamesNothingIsNotFound) {
    testing::TempDir data;
    CommandHarness harness;
    harness.app.data_dir = data.path();
    // The instances folder exists but is empty, so the failure comes from the id and not from a
    // missing parent folder.
    fs::create_directories(data.path() / "instances");
    for (auto [name, args] : std::vector<std::pair<std::string, Json>>{
             {"get_instance", {{"id", "gone"}}},
             {"set_favorite", {{"id", "gone"}, {"favorite", true}}},
             {"open_folder", {{"id", "gone"}}},
             {"set_active_account", {{"uuid", "0123456789abcdef0123456789abcdef"}}},
         }) {
        SCOPED_TRACE(name);
        auto reply = harness.answer(name, args);
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error().kind(), ErrorKind::not_found) << reply.error().text();
    }
}

// Builds the file system error by hand with the id inside the path, so nothing depends on what the
// disk would do with such a name.
Result<Json> failing_with(CommandContext&, const std::string& id) {
    return fail(io_error("read", fs::path("/data/instances") / id / "corvanel.json",
                         std::make_error_code(std::errc::filename_too_long)));
}

TEST(Dispatch, AnErrorQuotesAnArgumentByItsFirstCharactersOnly) {
    CommandHarness harness;
    CommandSpec fails{"get_instance", Group::blocking, args("id"), bind(failing_with)};
    // Whole up to the limit: ids, names and paths as players have them.
    const std::string kept(quoted_value_limit, 'a'), long_id = kept + std::string(1000, 'b');
    // An argument of exactly quoted_value_limit characters is quoted whole; shortening begins one
    // character later.
    EXPECT_EQ(harness.call_registered(fails, {{"id", kept}}).error(),
              "read /data/instances/" + kept + "/corvanel.json: File name too long");
    // Only the argument is cut, to its first quoted_value_limit characters and an ellipsis. The
    // path around it stays complete.
    EXPECT_EQ(harness.call_registered(fails, {{"id", long_id}}).error(),
              "read /data/instances/" + kept + "…/corvanel.json: File name too long");
    EXPECT_EQ(harness.call(std::string(1 << 20, 'x')).error(),
              "Command " + std::string(quoted_value_limit, 'x') + "… not found");
}

TEST(Dispatch, NoCommandAnswersAHugeArgumentWithAHugeError) {
    // Ids, names and paths of 1 MiB, every other argument plain.
    const std::set<std::string> names = {
        "get_instance",       "delete_instance",     "update_instance",
        "set_synced",         "set_instance_icon",   "set_favorite",
        "duplicate_instance", "dismiss_crash",       "delete_fps_result",
        "set_active_account", "remove_account",      "skin_add",
        "skin_use",           "skin_remove",         "skin_image",
        "cape_remove",        "cape_set_active",     "stop_instance",
        "game_log",           "open_crash_report",   "disable_mod_and_retry",
        "list_content",       "set_content_enabled", "remove_content",
        "set_frozen",         "check_mods",          "inspect_file",
        "inspect_import",     "rollback_mods",       "apply_preset",
        "settings_sources",   "compare_settings",    "copy_settings",
        "transfer_settings",  "list_files",          "add_files",
        "recycle_file",       "folder_summary",      "reveal_file",
        "open_folder",        "image_data_url",      "studio_import",
        "studio_apply",       "music_cover",         "music_open_folder",
        "spotify_remove",     "accept_terms",
    };
    testing::TempDir data;
    CommandHarness harness;
    harness.app.data_dir = data.path();
    harness.app.http_client = *build_http_client();  // the accounts commands save through its pool
    const std::string huge(1 << 20, 'x');
    std::size_t failed = 0;
    for (const ContractCommand& command : command_contract().commands) {
        if (!names.contains(command.name)) continue;
        SCOPED_TRACE(command.name);
        Json args = Json::object();
        // Every listed argument gets a value of its declared type, optional ones included, so a
        // refusal is not caused by a missing key or a wrong basic type.
        for (const ContractArg& arg : command.args) {
            if (arg.type == "string") args[arg.key] = huge;
            if (arg.type == "number") args[arg.key] = 0;
            if (arg.type == "boolean") args[arg.key] = false;
            if (arg.type == "array") args[arg.key] = Json::array({huge});
            if (arg.type == "object") args[arg.key] = Json::object();
        }
        auto reply = harness.call(command.name, args);
        // Success is acceptable here; only the size of an error is under test.
        if (reply) continue;
        ++failed;
        // The failure message prints just the first 400 characters, because the error being
        // reported could be a megabyte long.
        EXPECT_LT(reply.error().size(), 2000u) << reply.error().substr(0, 400);
    }
    // Guards against a loop that checks nothing: of the 47 names at least 47 / 2 = 23 have to
    // fail.
    EXPECT_GE(failed, names.size() / 2);  // most of them refuse such an id
}

// One flag per place a body can run. All false means that it has not run, or ran on none of the
// three.
struct Where {
    bool main = false;
    bool worker = false;
    bool blocking = false;
};
// A plain variable is enough: the body writes it before replying, and the test reads it only after
// the call has returned.
Where where_it_ran;
// Borrowed from the running test's harness. It has to be set before note_thread runs, which
// dereferences it unchecked.
testing::RecorderShell* current_shell = nullptr;

// Asks the shell and both thread pools whether the current thread is theirs, from inside the body,
// which is the only place that can be observed.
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
        RunsOn runs_on;
        bool main, worker, blocking;
    };
    constexpr RunsOn own = RunsOn::group_thread;
    // The two task cases differ only in runs_on: by default a task runs on a worker, while
    // RunsOn::main_thread overrides that.
    for (const Case& c : {Case{"app_info", Group::main, own, true, false, false},
                          Case{"add_account", Group::task, RunsOn::main_thread, true, false, false},
                          Case{"create_instance", Group::task, own, false, true, false},
                          Case{"get_instance", Group::blocking, own, false, false, true},
                          Case{"get_settings", Group::worker, own, false, true, false}}) {
        SCOPED_TRACE(c.name);
        // Cleared for each case so that flags left by the previous body cannot satisfy the next
        // one.
        where_it_ran = {};
        CommandSpec command{c.name, c.group, args(), bind(note_thread), c.runs_on};
        ASSERT_TRUE(harness.call_registered(command).has_value());
        EXPECT_EQ(where_it_ran.main, c.main);
        EXPECT_EQ(where_it_ran.worker, c.worker);
        EXPECT_EQ(where_it_ran.blocking, c.blocking);
    }
}

std::atomic<int> running_together{0};

// Replies true only if a second call enters the body while this one is still waiting. If calls
// were run one after another, the first would wait in vain.
Result<Json> wait_for_company(CommandContext&) {
    ++running_together;
    return Json(testing::wait_until([] { return running_together >= 2; }, std::chrono::milliseconds(1)));
}

TEST(Dispatch, CallsRunIndependently) {
    CommandHarness harness;
    CommandSpec command{"list_instances", Group::blocking, args(), bind(wait_for_company)};
    // Each call blocks until its reply arrives, so each needs a thread of its own. With a deferred
    // launch the first get() would run its call to the end before the second began.
    auto first = std::async(std::launch::async, [&] { return harness.call_registered(command); });
    auto second = std::async(std::launch::async, [&] { return harness.call_registered(command); });
    EXPECT_EQ(first.get(), Json(true));
    EXPECT_EQ(second.get(), Json(true));
}

}  // namespace
}  // namespace corvanel
