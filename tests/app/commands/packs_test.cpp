/*
 * Calls the pack commands through a command harness on temporary folders and compares whole
 * replies as dumped text, so the order of the keys counts as much as their values. Inspecting a
 * pack file answers at once. Exporting answers with a task id first and delivers its result later
 * in a "task-done" event, so the test waits for that event before it reads the result or the
 * written file.
 */
#include <gtest/gtest.h>

#include "core/net/http.hpp"
#include "tests/support/command_harness.hpp"
#include "tests/support/instance_fixture.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/zip_builder.hpp"

namespace corvanel {
namespace {

TEST(PackCommands, InspectFileRepliesTheRecordInKeyOrder) {
    testing::CommandHarness harness;
    testing::TempDir dir;
    // The manifest is the zip's one entry and names no loader, hence the null loader, zero counts
    // and empty lists in the expected reply.
    testing::write_zip(dir / "pack.corvanelpack", {{"corvanel-pack.json", R"({"name":"Mine","minecraft":"1.21"})"}});
    auto reply = harness.call("inspect_file", {{"path", (dir / "pack.corvanelpack").string()}});
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->dump(), R"({"launcher":"Corvanel pack","name":"Mine","path":")" +
                                 (dir / "pack.corvanelpack").string() +
                                 R"(","minecraft":"1.21","loader":null,"mods":0,"resourcepacks":0,"shaderpacks":0,)"
                                 R"("worlds":[],"has_options":false,"has_servers":false,"has_config":false,)"
                                 R"("schematics":0,"notes":[]})");

    // This command takes folders, so the path of the pack file itself is refused.
    auto refused = harness.call("inspect_import", {{"path", (dir / "pack.corvanelpack").string()}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Pick a folder.");
}

// A switch that is off is still sent as false, because a request that leaves one out is refused.
Json export_options(std::string format) {
    return Json{{"format", format}, {"mods", true},    {"resourcepacks", true}, {"shaderpacks", true},
                {"config", true},   {"options", true}, {"servers", false},      {"screenshots", false}};
}

TEST(PackCommands, ExportRunsAsATaskAndRepliesTheResultInKeyOrder) {
    testing::CommandHarness harness;
    testing::TempDir data;
    harness.app.data_dir = data.path();
    harness.app.http_client = *build_http_client(HttpClientOptions{});
    fs::path dir = testing::save_instance(data.path(), testing::sample_meta("mine", "My Pack"));
    testing::write_text(dir / "options.txt", "fov:1");
    std::string output = (data / "out.zip").string();

    auto id = harness.call("export_instance", {{"id", "mine"}, {"options", export_options("zip")}, {"path", output}});
    ASSERT_TRUE(id) << id.error();
    // The wait has to come first: the expected text below takes its byte count from the finished
    // file.
    ASSERT_TRUE(harness.shell.wait_for_event("task-done", id->get<std::string>()));
    for (const auto& event : harness.shell.events_named("task-done")) {
        EXPECT_EQ(event.payload["label"], "Exporting My Pack");
        EXPECT_EQ(event.payload["ok"], true) << event.payload.dump();
        const Json& result = event.payload["result"];
        EXPECT_EQ(result.dump(), R"({"export":{"bundled":1,"bundled_mods":[],"bytes":)" +
                                     std::to_string(fs::file_size(output)) + R"(,"linked":0,"path":")" + output +
                                     R"("}})");
    }

    // Refused before any task starts: a missing switch, an unknown instance.
    Json without_switch = export_options("zip");
    without_switch.erase("screenshots");
    auto refused = harness.call("export_instance", {{"id", "mine"}, {"options", without_switch}, {"path", output}});
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("missing field `screenshots`"), std::string::npos) << refused.error();
    auto unknown =
        harness.call("export_instance", {{"id", ".."}, {"options", export_options("zip")}, {"path", output}});
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().rfind("no corvanel.json in " + (data / "instances/.not-an-instance").string(), 0), 0u)
        << unknown.error();
    // Still the single event of the successful export.
    EXPECT_EQ(harness.shell.events_named("task-done").size(), 1u);
}

}  // namespace
}  // namespace corvanel
