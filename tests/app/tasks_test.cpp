#include "app/tasks.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "core/net/download.hpp"
#include "tests/support/hang_guard.hpp"
#include "tests/support/recorder_shell.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_server.hpp"

namespace corvanel {
namespace {

using namespace std::chrono_literals;
using testing::RecordedEvent;

// A runtime whose tasks report every 20 ms, of the clock or of the manual one.
struct TaskHarness {
    explicit TaskHarness(bool manual_clock = false)
        : runtime(RuntimeOptions{
              .workers = 4, .blocking = 4, .task_progress_period = 20ms, .manual_clock = manual_clock}) {}
    testing::RecorderShell shell;  // outlives the runtime, which may still emit into it
    Runtime runtime;
};

class Tasks : public ::testing::Test {
protected:
    TaskHarness harness;
};

std::uint64_t id_number(const std::string& id) { return std::stoull(id.substr(5)); }

TEST_F(Tasks, IdsCountUpAcrossTasks) {
    auto quick = [](TaskProgressPtr) { return TaskBody([]() -> Async<Result<Json>> { co_return Json(1); }); };
    std::string first = spawn_task(harness.runtime, harness.shell, "one", quick);
    std::string second = spawn_task(harness.runtime, harness.shell, "two", quick);
    ASSERT_EQ(first.rfind("task-", 0), 0u);
    EXPECT_EQ(id_number(second), id_number(first) + 1);
    EXPECT_TRUE(harness.shell.wait_for_event("task-done", second));
}

TEST_F(Tasks, DoneCarriesResultOrErrorWithSortedKeys) {
    auto ok = spawn_task(harness.runtime, harness.shell, "Creating A", [](TaskProgressPtr) {
        return TaskBody([]() -> Async<Result<Json>> { co_return Json{{"id", "a"}}; });
    });
    auto bad = spawn_task(harness.runtime, harness.shell, "Creating B", [](TaskProgressPtr) {
        return TaskBody([]() -> Async<Result<Json>> {
            Error e("disk full");
            e.add_context("write a").add_context("create instance");
            co_return fail(e);
        });
    });
    ASSERT_TRUE(harness.shell.wait_for_event("task-done", ok));
    ASSERT_TRUE(harness.shell.wait_for_event("task-done", bad));
    for (const auto& event : harness.shell.events_named("task-done")) {
        if (event.payload["id"] == ok) {
            EXPECT_EQ(event.payload.dump(),
                      R"({"id":")" + ok + R"(","label":"Creating A","ok":true,"result":{"id":"a"}})");
        } else {
            EXPECT_EQ(event.payload.dump(), R"({"error":"create instance: write a: disk full","id":")" + bad +
                                                R"(","label":"Creating B","ok":false})");
        }
    }
}

TEST_F(Tasks, ABodyThatThrowsStillEnds) {
    TaskHarness manual(true);
    auto id = spawn_task(manual.runtime, manual.shell, "Broken", [](TaskProgressPtr) {
        return TaskBody([]() -> Async<Result<Json>> {
            throw std::runtime_error("bad state");
            co_return Json();
        });
    });
    ASSERT_TRUE(manual.shell.wait_for_event("task-done", id));
    auto done = manual.shell.events_named("task-done").back().payload;
    EXPECT_EQ(done["ok"], false);
    EXPECT_EQ(done["error"], "task stopped unexpectedly: bad state");
    // The forwarder stops too: the pass already set may still come, then no other
    // however many periods go by (one that went on would never let the runtime rest).
    ASSERT_TRUE(manual.runtime.settle(testing::hang_guard));
    auto count = manual.shell.events_named("task-progress").size();
    EXPECT_LE(count, 2u);
    ASSERT_TRUE(manual.runtime.settle(testing::hang_guard));
    EXPECT_EQ(manual.shell.events_named("task-progress").size(), count);
}

TEST_F(Tasks, ProgressIsForwardedOnTheCadence) {
    std::atomic<bool> release{false};
    auto id = spawn_task(harness.runtime, harness.shell, "Adding Sodium", [&](TaskProgressPtr progress) {
        return TaskBody([progress, &release]() -> Async<Result<Json>> {
            set_task_step(*progress, "Downloading content");
            progress->total += 3;
            progress->done += 1;
            progress->bytes += 1024;
            while (!release) std::this_thread::sleep_for(5ms);
            co_return Json(nullptr);
        });
    });
    // Several passes while the task waits, and never a burst: at most one per
    // period of the time the task took, and the last one at its end.
    auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(harness.shell.wait_for_count("task-progress", 4));
    release = true;
    ASSERT_TRUE(harness.shell.wait_for_event("task-done", id));
    auto periods = (std::chrono::steady_clock::now() - started) / 20ms;
    auto progress = harness.shell.events_named("task-progress");
    EXPECT_LE(progress.size(), static_cast<std::size_t>(periods) + 2);
    EXPECT_EQ(progress.back().payload.dump(),
              R"({"bytes":1024,"done":1,"id":")" + id +
                  R"(","label":"Adding Sodium","stage":"Downloading content","total":3})");
}

TEST_F(Tasks, DownloadsShowInTheTasksCounters) {
    testing::TestServer server;
    testing::TempDir dir;
    std::vector<DownloadItem> items;
    for (int i = 0; i < 3; ++i) {
        std::string path = "/f" + std::to_string(i);
        server.get(path, [](const httplib::Request&, httplib::Response& response) {
            std::this_thread::sleep_for(40ms);
            response.set_content("12345", "application/octet-stream");
        });
        items.push_back({server.url(path), dir / path.substr(1), 5, ExpectedHash::none()});
    }
    auto client = *build_http_client();
    auto id = spawn_task(harness.runtime, harness.shell, "Adding pack", [&](TaskProgressPtr progress) {
        return TaskBody([progress, client, items]() -> Async<Result<Json>> {
            set_task_step(*progress, "Downloading content");
            CO_TRY_AWAIT(auto summary, download_files(*client, items, *progress, 1));
            co_return Json{{"downloaded", summary.downloaded}};
        });
    });
    ASSERT_TRUE(harness.shell.wait_for_event("task-done", id));
    auto done = harness.shell.events_named("task-done").back().payload;
    EXPECT_EQ(done["result"], (Json{{"downloaded", 3}}));
    bool saw_partial = false;
    for (const auto& event : harness.shell.events_named("task-progress")) {
        if (event.payload["total"] == 3 && event.payload["done"] < 3) saw_partial = true;
        EXPECT_LE(event.payload["bytes"].get<int>(), 15);
    }
    EXPECT_TRUE(saw_partial) << "the forwarder runs while the body downloads";
}

TEST(TaskLabels, FollowTheirCommands) {
    EXPECT_EQ(java_task_label(21), "Getting Java 21");
    EXPECT_EQ(updates_task_label(1), "Updating 1 item");
    EXPECT_EQ(updates_task_label(0), "Updating 0 items");
    EXPECT_EQ(updates_task_label(3), "Updating 3 items");
    EXPECT_EQ(create_instance_task_label("  My World \t"), "Creating My World");
    EXPECT_EQ(datapack_task_label("Terralith", "New World"), "Adding Terralith to New World");
    EXPECT_EQ(fabric_loader_task_label("0.16.9"), "Switching to Fabric Loader 0.16.9");
}

}  // namespace
}  // namespace corvanel
