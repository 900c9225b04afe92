#include "core/launch/crash_analysis.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>

#include "core/launch/crash_rules.hpp"
#include "core/launch/mod_index.hpp"
#include "core/support/files.hpp"
#include "core/support/system.hpp"
#include "core/support/text.hpp"

namespace corvanel {
namespace {

bool is_crash_report_name(std::string_view name) { return ends_with(name, ".txt"); }

bool is_fatal_error_log_name(std::string_view name) {
    return name.size() >= 10 && starts_with(name, "hs_err_pid") && ends_with(name, ".log");
}

// The newest file of `folder` whose name passes `wanted` and that was written
// no earlier than the slack before `started_ms`; of equal times the one listed
// later.
std::optional<fs::path> newest_file(const fs::path& folder, std::uint64_t started_ms,
                                    bool (*wanted)(std::string_view name)) {
    auto entries = list_dir(folder);
    if (!entries) return std::nullopt;
    std::optional<fs::path> best;
    std::uint64_t best_ms = 0;
    for (const fs::directory_entry& entry : *entries) {
        if (!wanted(to_valid_utf8(entry.path().filename().native()))) continue;
        struct stat info;
        if (::stat(entry.path().c_str(), &info) != 0) continue;
        std::uint64_t mtime = mtime_ms_of(info);
        if (mtime + crash_file_slack_ms < started_ms) continue;
        if (!best || mtime >= best_ms) best = entry.path(), best_ms = mtime;
    }
    return best;
}

// Reports run to tens of megabytes and are read whole, never mapped: a
// process the game left behind, or the player's editor, may cut the file
// short while the rules run, which through a mapping would end the launcher.
// The buffer is kept between diagnoses (they are rare, one at a time), since a
// fresh one's page faults cost as much as the read; past this size it goes.
constexpr std::size_t kept_report_buffer = std::size_t{64} << 20;

struct ReportBuffer {
    std::mutex lock;
    std::string bytes;  // its size only grows while kept, so a read never fills it first
};

ReportBuffer& report_buffer() {
    static ReportBuffer buffer;
    return buffer;
}

// The chosen file's text in `buffer`, as long as it was when opened or
// shorter if it was cut meanwhile; empty when it cannot be read or is not
// UTF-8. Opened without waiting and read only when it is a regular file: a
// pipe by that name would never end.
std::string_view read_crash_text(const fs::path& path, std::string& buffer) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return {};
    struct stat info;
    std::size_t length = 0;
    bool read_whole = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (read_whole) {
        auto size = static_cast<std::size_t>(std::max<off_t>(info.st_size, 0));
        if (buffer.size() < size) buffer.resize(size);
        while (length < size) {
            ssize_t n = ::read(fd, buffer.data() + length, size - length);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) read_whole = false;
            if (n <= 0) break;
            length += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
    std::string_view text(buffer.data(), length);
    if (!read_whole || !is_valid_utf8(text)) return {};
    return text;
}

std::string join_output(std::span<const std::string> output) {
    std::size_t size = 0;
    for (const std::string& line : output) size += line.size() + 1;
    std::string text;
    text.reserve(size);
    for (std::size_t i = 0; i < output.size(); ++i) {
        if (i > 0) text += '\n';
        text += output[i];
    }
    if (!is_valid_utf8(text)) return to_valid_utf8(text);
    return text;
}

}  // namespace

std::optional<fs::path> latest_crash_report(const fs::path& instance_dir) {
    return newest_file(instance_dir / "crash-reports", 0, is_crash_report_name);
}

bool is_instance_crash_file(const fs::path& instance_dir, const fs::path& path) {
    std::error_code ec;
    fs::path real = fs::canonical(path, ec);
    if (ec || !fs::is_regular_file(real, ec)) return false;
    fs::path home = fs::canonical(instance_dir, ec);
    if (ec) return false;
    std::string name = to_valid_utf8(real.filename().native());
    if (real.parent_path() == home) return is_fatal_error_log_name(name);
    return real.parent_path() == home / "crash-reports" && is_crash_report_name(name);
}

Diagnosis diagnose_exit(const fs::path& instance_dir, std::uint64_t started_ms, std::optional<int> exit_code,
                        std::span<const std::string> output) {
    ModIndex index = build_mod_index(instance_dir / "mods");

    std::optional<fs::path> chosen = newest_file(instance_dir / "crash-reports", started_ms, is_crash_report_name);
    bool from_report = chosen.has_value();
    if (!chosen) chosen = newest_file(instance_dir, started_ms, is_fatal_error_log_name);

    Diagnosis result;
    if (chosen) {
        ReportBuffer& buffer = report_buffer();
        std::lock_guard guard(buffer.lock);
        result = crash_rules(read_crash_text(*chosen, buffer.bytes), index);
        if (buffer.bytes.size() > kept_report_buffer) buffer.bytes = std::string();
    } else {
        result = crash_rules(join_output(output), index);
    }
    // A report that explains nothing may still come with output that does
    // (an out-of-memory line printed before the report was written).
    if (from_report && result.cause == "unknown") {
        Diagnosis second = crash_rules(join_output(output), index);
        if (second.cause != "unknown") result = std::move(second);
    }
    if (result.cause == "unknown") {
        result.headline = exit_code ? "The game closed with exit code " + std::to_string(*exit_code)
                                    : std::string("The game closed unexpectedly");
        // A file was read and nothing in it was recognised: say which.
        if (chosen && result.detail == nothing_found_detail)
            result.detail = nothing_found_in(to_valid_utf8(chosen->filename().native()));
    }
    if (chosen) result.source = to_valid_utf8(chosen->native());
    result.at_ms = now_ms();
    return result;
}

std::optional<Diagnosis> diagnose_if_crashed(const fs::path& instance_dir, std::uint64_t started_ms,
                                             std::optional<int> exit_code, bool stopped,
                                             std::span<const std::string> output) {
    if (stopped || !exit_code || *exit_code == 0) return std::nullopt;
    return diagnose_exit(instance_dir, started_ms, exit_code, output);
}

}  // namespace corvanel
