#include "core/launch/game_output.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/support/files.hpp"
#include "core/support/text.hpp"

namespace corvanel {

namespace {

void handle_line(const std::string& bytes, OutputLines& lines, LaunchLog& log) {
    {
        std::lock_guard guard(log.lock);
        // The log is a copy for the player; a full disk must not stop the game's output.
        if (log.file) (void)write_all(log.file.get(), bytes);
    }
    auto text = to_valid_utf8(bytes);
    std::string line(trim_unicode_end(text));
    std::lock_guard guard(lines.lock);
    lines.lines.push_back(std::move(line));
}

}  // namespace

Result<std::shared_ptr<LaunchLog>> open_launch_log(const fs::path& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return tl::unexpected(io_error("create", path, std::error_code(errno, std::generic_category())));
    auto log = std::make_shared<LaunchLog>();
    log->file = OwnedFd(fd);
    return log;
}

void copy_game_output(OwnedFd stream, std::shared_ptr<OutputLines> lines, std::shared_ptr<LaunchLog> log) {
    char buffer[8192];
    std::string line;
    while (true) {
        auto got = ::read(stream.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        std::string_view chunk(buffer, static_cast<std::size_t>(got));
        while (!chunk.empty()) {
            auto end = chunk.find('\n');
            if (end == std::string_view::npos) {
                line.append(chunk);
                break;
            }
            line.append(chunk.substr(0, end + 1));
            chunk.remove_prefix(end + 1);
            handle_line(line, *lines, *log);
            line.clear();
        }
    }
    // A last line without a line feed counts like any other.
    if (!line.empty()) handle_line(line, *lines, *log);
    {
        std::lock_guard guard(lines->lock);
        if (lines->open_streams > 0) --lines->open_streams;
    }
    lines->ended.notify_all();
}

std::vector<std::string> take_output_lines(OutputLines& lines) {
    std::lock_guard guard(lines.lock);
    return std::exchange(lines.lines, {});
}

bool wait_output_end(OutputLines& lines, std::chrono::milliseconds limit) {
    std::unique_lock guard(lines.lock);
    return lines.ended.wait_for(guard, limit, [&] { return lines.open_streams == 0; });
}

}  // namespace corvanel
