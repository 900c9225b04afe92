#include "core/launch/file_tail.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "core/support/owned_fd.hpp"
#include "core/support/text.hpp"

namespace corvanel {
namespace {

// Reads backwards until the bytes after some line feed hold `count` whole
// lines, or the file's start.
std::string read_tail(int fd, std::size_t count) {
    constexpr std::size_t chunk = 64 * 1024;
    off_t end = ::lseek(fd, 0, SEEK_END);
    if (end <= 0) return {};
    std::string tail;
    off_t at = end;
    std::size_t feeds = 0;
    bool ends_with_feed = false;
    bool first = true;
    while (at > 0) {
        std::size_t want = std::min<std::size_t>(chunk, static_cast<std::size_t>(at));
        std::string block(want, '\0');
        ssize_t got = ::pread(fd, block.data(), want, at - static_cast<off_t>(want));
        if (got != static_cast<ssize_t>(want)) return {};
        at -= static_cast<off_t>(want);
        if (first) {
            ends_with_feed = block.back() == '\n';
            first = false;
        }
        feeds += static_cast<std::size_t>(std::count(block.begin(), block.end(), '\n'));
        tail.insert(0, block);
        // `count` lines need `count` feeds before them once the final feed is set aside.
        if (feeds - (ends_with_feed ? 1 : 0) >= count) break;
    }
    return tail;
}

}  // namespace

std::vector<std::string> file_tail_lines(const std::filesystem::path& file, std::size_t count) {
    OwnedFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return {};
    std::string bytes = read_tail(fd.get(), count);
    std::vector<std::string> lines;
    std::string_view rest(bytes);
    while (!rest.empty()) {
        auto feed = rest.find('\n');
        std::string_view line = rest.substr(0, feed);
        if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(to_valid_utf8(line));
        rest = feed == std::string_view::npos ? std::string_view() : rest.substr(feed + 1);
    }
    if (lines.size() > count) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(count));
    return lines;
}

}  // namespace corvanel
