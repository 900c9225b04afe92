/*
 * Answers the page's questions about the program and records how long startup took. The three
 * handlers work on the shared App in the command context and are handed out as one table by
 * app_commands(). The log line is best effort, whereas unreadable notices come back as an error.
 */
#include "app/commands/app_info.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "app/command_tables.hpp"
#include "app/resources.hpp"
#include "core/net/endpoints.hpp"
#include "core/support/files.hpp"
#include "core/support/system.hpp"
#include "core/support/text.hpp"

namespace corvanel {

Result<Json> app_info(CommandContext& ctx) {
    App& app = ctx.app;
    Json versions = Json::array();
    for (auto& version : client_versions(app.client_builds)) versions.push_back(std::move(version));
    // A Linux path may hold bytes that are not UTF-8, which JSON text cannot carry, so the folder
    // is converted and may differ from the real path.
    return Json{{"version", launcher_version()},
                {"data_dir", to_valid_utf8(app.data_dir.native())},
                {"client_versions", std::move(versions)}};
}

void write_startup_log(App& app) {
    auto elapsed = std::chrono::steady_clock::now() - app.started;
    // A negative span would wrap to a huge number once unsigned, so it counts as 0; 1,234,567,890
    // ns becomes 1234.
    std::uint64_t ready_ms =
        elapsed.count() < 0
            ? 0
            : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    auto path = app.data_dir / "startup.log";
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;
    std::string line = std::to_string(now_ms()) + " ui_ready_ms=" + std::to_string(ready_ms) + "\n";
    // One write, so lines of two calls never interleave; a short write is dropped with the rest.
    ssize_t written;
    // EINTR means that nothing was written, so trying again cannot double the line.
    do {
        written = ::write(fd, line.data(), line.size());
    } while (written < 0 && errno == EINTR);
    ::close(fd);
}

namespace {

// Appends a line to startup.log; null whether or not it could be written.
Result<Json> app_ready(CommandContext& ctx) {
    write_startup_log(ctx.app);
    return Json(nullptr);
}

// The whole of THIRD-PARTY-NOTICES.txt in the resource folder.
Result<Json> third_party_notices(CommandContext& ctx) {
    App& app = ctx.app;
    if (!app.resource_dir) return fail(app.resource_dir.error().text());
    auto path = *app.resource_dir / notices_file_name;
    auto text = read_file(path);
    if (!text) return fail("Cannot read " + path.string() + ": " + text.error().root_cause());
    // Checked before the text goes into a JSON string, which must be UTF-8.
    if (!is_valid_utf8(*text)) return fail("Cannot read " + path.string() + ": stream did not contain valid UTF-8");
    return Json(std::move(*text));
}

const CommandSpec app_command_list[] = {
    {"app_info", Group::main, args(), bind(app_info)},
    {"app_ready", Group::main, args(), bind(app_ready)},
    {"third_party_notices", Group::main, args(), bind(third_party_notices)},
};

}  // namespace

CommandTable app_commands() { return app_command_list; }

}  // namespace corvanel
