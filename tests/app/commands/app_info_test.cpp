/*
 * Checks the commands that report on the launcher itself: its version and folders, the start-up
 * log and the third-party notices. Each test sets the app's paths or start time directly and calls
 * the command through the harness, or the log writer itself, then compares the reply or the file
 * written.
 */
#include "app/commands/app_info.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <sstream>

#include "app/resources.hpp"
#include "test_paths.hpp"
#include "tests/support/command_harness.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using testing::CommandHarness;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// Drops the line ends, so a last line without one looks the same; callers that care check the
// final newline themselves.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Accepts digits only: a sign, a space or anything left over fails the test.
std::uint64_t number_of(std::string_view text) {
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    EXPECT_EQ(ec, std::errc());
    EXPECT_EQ(end, text.data() + text.size()) << text;
    return value;
}

TEST(AppInfo, RepliesVersionDataFolderAndClientVersionsInOrder) {
    CommandHarness h;
    h.app.data_dir = "/data/corvanel";
    auto info = h.call("app_info");
    ASSERT_TRUE(info) << info.error();
    // Compares the serialized text, so the order of the keys counts as well as their values.
    EXPECT_EQ(info->dump(), R"({"version":"1.0.5","data_dir":"/data/corvanel","client_versions":[]})");
}

TEST(AppReady, AppendsOneLinePerCallMeasuredFromTheStart) {
    TempDir dir;
    CommandHarness h;
    h.app.data_dir = dir.path();
    // Puts the start 1.5 seconds back, which gives the first measurement a sure lower bound
    // without waiting.
    h.app.started = std::chrono::steady_clock::now() - std::chrono::milliseconds(1500);
    auto first = h.call("app_ready");
    ASSERT_TRUE(first) << first.error();
    EXPECT_TRUE(first->is_null());
    // A start moved a second back stands for the time between two calls: the second
    // line is measured at its own call.
    h.app.started -= std::chrono::seconds(1);
    ASSERT_TRUE(h.call("app_ready"));

    std::string text = read_text(dir / "startup.log");
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    auto lines = lines_of(text);
    ASSERT_EQ(lines.size(), 2u);
    std::uint64_t ready[2];
    for (int i = 0; i < 2; ++i) {
        auto at = lines[i].find(" ui_ready_ms=");
        ASSERT_NE(at, std::string::npos) << lines[i];
        std::uint64_t wall = number_of(std::string_view(lines[i]).substr(0, at));
        // In milliseconds this bound falls in September 2020; a time written in seconds would be
        // about a thousand times too small and fail.
        EXPECT_GT(wall, 1'600'000'000'000u);
        // Skips the 13 characters of " ui_ready_ms=" to reach the number.
        ready[i] = number_of(std::string_view(lines[i]).substr(at + 13));
    }
    EXPECT_GE(ready[0], 1500u);
    // The second start lies a second earlier, so its value is at least 2500.
    EXPECT_LT(ready[0], ready[1]);
}

TEST(AppReady, AStartInTheFutureCountsAsZero) {
    TempDir dir;
    App app;
    app.data_dir = dir.path();
    app.started = std::chrono::steady_clock::now() + std::chrono::hours(1);
    write_startup_log(app);
    // The line end belongs to the search, so the whole number must be 0; a negative time must not
    // wrap round to a huge one.
    EXPECT_NE(read_text(dir / "startup.log").find(" ui_ready_ms=0\n"), std::string::npos);
}

TEST(AppReady, RepliesNullWhenTheLogCannotBeWritten) {
    TempDir dir;
    write_text(dir / "file", "x");
    CommandHarness h;
    // A file in the place of a folder fails for every user, even one whom permissions would not
    // stop.
    h.app.data_dir = dir / "file" / "data";  // below a regular file: nothing can be created there
    auto reply = h.call("app_ready");
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_TRUE(reply->is_null());
}

TEST(ThirdPartyNotices, RepliesTheWholeFile) {
    TempDir dir;
    write_text(dir / "THIRD-PARTY-NOTICES.txt", "GTK: LGPL\nnlohmann/json: MIT\n");
    // A decoy one folder down: the command must read straight from resource_dir and not add
    // "resources" to it.
    write_text(dir / "resources" / "THIRD-PARTY-NOTICES.txt", "not this one");
    CommandHarness h;
    h.app.resource_dir = dir.path();
    auto reply = h.call("third_party_notices");
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, Json("GTK: LGPL\nnlohmann/json: MIT\n"));
}

TEST(ThirdPartyNotices, FailsWithThePathAndTheReason) {
    TempDir dir;
    CommandHarness h;
    h.app.resource_dir = dir.path();
    EXPECT_EQ(
        h.call("third_party_notices"),
        tl::unexpected("Cannot read " + (dir / "THIRD-PARTY-NOTICES.txt").string() + ": No such file or directory"));

    // The byte 0xff never occurs in UTF-8, so the file can be read but its text cannot be sent,
    // and the command fails.
    write_text(dir / "THIRD-PARTY-NOTICES.txt", "bad \xff byte");
    EXPECT_FALSE(h.call("third_party_notices"));

    // The folder is kept as a result that may itself be an error; that error then becomes the
    // reply word for word.
    h.app.resource_dir = fail("cannot find the launcher's resource folder");
    EXPECT_EQ(h.call("third_party_notices"), tl::unexpected(std::string("cannot find the launcher's resource folder")));
}

TEST(ThirdPartyNotices, TheShippedFileNamesEveryLibrary) {
    // Reads the notices from the source tree, not a test copy, so a listed library dropped from
    // the file fails here.
    std::string text = read_text(fs::path(CORVANEL_SOURCE_DIR) / "resources" / "THIRD-PARTY-NOTICES.txt");
    for (const char* name :
         {"GTK",          "GLib",      "WebKitGTK", "libsoup",    "libcurl",    "OpenSSL",  "nlohmann/json",
          "tl::expected", "Asio",      "libzip",    "libarchive", "Brotli",     "stb",      "libwebp",
          "TagLib",       "libsecret", "Svelte",    "Lucide",     "skinview3d", "Geologica"}) {
        EXPECT_NE(text.find(name), std::string::npos) << name;
    }
}

}  // namespace
}  // namespace corvanel
