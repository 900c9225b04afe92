/*
 * Checks how reveal_in_file_manager asks the desktop's file manager to show an item, using a mock
 * service on a bus started just for the test. The fixture brings things up in a fixed order: the
 * bus, its address in the environment, the mock process, a connection of its own, then a wait
 * until the mock owns its name. The test scripts the mock's answer over that connection, makes the
 * call and reads the mock's log to see what arrived. Teardown stops whatever was started.
 */
#include "shell/desktop_open.hpp"

#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "tests/support/hang_guard.hpp"
#include "tests/support/temp_dir.hpp"

extern char** environ;

namespace corvanel {
namespace {

using namespace std::chrono_literals;

// A private session bus with a stand-in file manager (python3-dbusmock) that
// logs the calls it gets.
class FakeFileManager : public ::testing::Test {
protected:
    testing::TempDir dir;
    pid_t bus_pid = 0;
    pid_t mock_pid = 0;
    GDBusConnection* bus = nullptr;

    void SetUp() override {
        // Skipping here comes before anything is started. TearDown still runs after a skip, and
        // the zero pids and null connection make it do nothing.
        if (::access("/usr/bin/dbus-daemon", X_OK) != 0 ||
            std::system("/usr/bin/python3 -c 'import dbusmock' 2>/dev/null") != 0)
            GTEST_SKIP() << "needs dbus-daemon and python3-dbusmock (scripts/setup.sh installs both)";
        // Both print options write to the same pipe, one line each, address first, which is the
        // order of the two fgets calls. With --fork the daemon leaves the shell's process, so
        // pclose does not wait for the bus to end.
        FILE* out = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
        char address[512] = {}, pid[32] = {};
        ASSERT_TRUE(std::fgets(address, sizeof address, out) && std::fgets(pid, sizeof pid, out));
        ::pclose(out);
        // strcspn gives the index of the newline, or the string's length if there is none, so this
        // write stays inside the text either way.
        address[std::strcspn(address, "\n")] = 0;
        bus_pid = std::atoi(pid);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);

        std::string log = (dir / "calls.log").string();
        const char* argv[] = {"/usr/bin/python3",
                              "-m",
                              "dbusmock",
                              "-l",
                              log.c_str(),
                              "org.freedesktop.FileManager1",
                              "/org/freedesktop/FileManager1",
                              "org.freedesktop.FileManager1",
                              nullptr};
        // The mock inherits environ, so it must be spawned after setenv to join the private bus
        // and not the user's session.
        ASSERT_EQ(::posix_spawn(&mock_pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ), 0);
        // The message bus flag makes GDBus send the Hello call that a bus expects from a new
        // client before other calls.
        bus =
            g_dbus_connection_new_for_address_sync(address,
                                                   GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                   nullptr, nullptr, nullptr);
        ASSERT_NE(bus, nullptr);
        // The spawn returns before Python has claimed the name. The result of the wait is not
        // used; the assertion after it asks the bus once more.
        testing::wait_until([this] { return owned(); }, 50ms);
        ASSERT_TRUE(owned()) << "the stand-in file manager did not start";
    }

    void TearDown() override {
        if (bus) g_object_unref(bus);
        // The mock is a direct child, so it is reaped here. The bus forked itself away, is no
        // child of this process and gets only the signal.
        if (mock_pid > 0) ::kill(mock_pid, SIGTERM), ::waitpid(mock_pid, nullptr, 0);
        if (bus_pid > 0) ::kill(bus_pid, SIGTERM);
    }

    // Asks the bus daemon, not the mock, so it works before the mock is up. A failed call or one
    // over 1000 ms counts as not owned.
    bool owned() {
        GVariant* reply =
            g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "NameHasOwner", g_variant_new("(s)", "org.freedesktop.FileManager1"),
                                        G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
        if (!reply) return false;
        // GVariant writes a gboolean, which is an int, so the target may not be a plain bool.
        gboolean has = FALSE;
        g_variant_get(reply, "(b)", &has);
        g_variant_unref(reply);
        return has;
    }

    // Defines ShowItems on the mock with the given Python code as its body. The signature "ass" is
    // an array of strings followed by one string. A second call replaces the first body, which
    // lets one test go from success to refusal.
    void add_show_items(const char* code) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.DBus.Mock",
            "AddMethod", g_variant_new("(sssss)", "", "ShowItems", "ass", "", code), nullptr, G_DBUS_CALL_FLAGS_NONE,
            3000, nullptr, &error);
        ASSERT_NE(reply, nullptr) << (error ? error->message : "");
        g_variant_unref(reply);
    }
};

TEST_F(FakeFileManager, ShowsTheItemAndReportsARefusal) {
    add_show_items("");
    testing::write_text(dir / "shot one.png", "x");
    ASSERT_TRUE(reveal_in_file_manager(dir / "shot one.png"));
    std::string calls = testing::read_text(dir / "calls.log");
    EXPECT_NE(calls.find("ShowItems"), std::string::npos) << calls;
    // The space in the file name shows that the path travels percent-encoded, as in a URI.
    EXPECT_NE(calls.find("shot%20one.png"), std::string::npos) << calls;

    add_show_items("raise dbus.exceptions.DBusException('No window to show it in', name='org.example.NoWindow')");
    auto refused = reveal_in_file_manager(dir / "shot one.png");
    ASSERT_FALSE(refused);
    // Just the message of the D-Bus error is expected, without its name org.example.NoWindow.
    EXPECT_EQ(refused.error().text(), "No window to show it in");
}

}  // namespace
}  // namespace corvanel
