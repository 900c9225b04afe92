/*
 * Answers small questions about the machine and the process: the time, a version's major number,
 * the memory size and the descriptor limit. Memory comes from /proc/meminfo, or from the sysinfo
 * call when that gives nothing. Version and memory parsing share one strict decimal parser, and
 * what cannot be read becomes an empty optional or 0.
 */
#include "core/support/system.hpp"

#include <sys/resource.h>
#include <sys/sysinfo.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <string>

#include "core/support/files.hpp"
#include "core/support/text.hpp"

namespace corvanel {
namespace {

// The whole text must be digits, with no sign or spaces. A number too big for N gives none and
// does not wrap, as 4294967296 does for 32 bits.
template <class N>
std::optional<N> parse_decimal(std::string_view text) {
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    N value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The kernel's own count, for when /proc is not mounted. No shell or child
// process is started to ask.
std::optional<std::uint64_t> memory_from_sysinfo() {
    struct sysinfo info {};
    if (::sysinfo(&info) != 0 || info.totalram == 0) return std::nullopt;
    // The kernel counts in units of mem_unit bytes; a unit of 0 is taken as 1 so that the product
    // is not lost.
    return static_cast<std::uint64_t>(info.totalram) * std::max<std::uint32_t>(info.mem_unit, 1);
}

}  // namespace

std::uint64_t now_ms() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    if (since.count() < 0) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

std::optional<std::uint32_t> version_major(std::string_view version) {
    auto pieces_end = version.find_first_of(".-+_");
    auto first = parse_decimal<std::uint32_t>(version.substr(0, pieces_end));
    if (!first) return std::nullopt;
    // After a leading 1 the second piece counts: 1.8.0_392 leaves 8.0_392, which gives 8.
    if (*first != 1) return first;
    if (pieces_end == std::string_view::npos) return std::nullopt;
    std::string_view rest = version.substr(pieces_end + 1);
    return parse_decimal<std::uint32_t>(rest.substr(0, rest.find_first_of(".-+_")));
}

std::optional<std::uint64_t> parse_meminfo_total(std::string_view meminfo) {
    while (!meminfo.empty()) {
        auto end = meminfo.find('\n');
        std::string_view line = meminfo.substr(0, end);
        meminfo = end == std::string_view::npos ? std::string_view{} : meminfo.substr(end + 1);
        if (!line.starts_with("MemTotal:")) continue;
        std::string_view value = trim_unicode(line.substr(9));
        if (value.ends_with("kB")) value = trim_unicode(value.substr(0, value.size() - 2));
        auto kb = parse_decimal<std::uint64_t>(value);
        // Guards the product below: 16384 kB becomes 16777216 bytes, but a count past this bound
        // would wrap.
        if (!kb || *kb > UINT64_MAX / 1024) return std::nullopt;
        return *kb * 1024;
    }
    return std::nullopt;
}

std::uint64_t total_memory_bytes() {
    if (auto text = read_file("/proc/meminfo")) {
        if (auto total = parse_meminfo_total(*text)) return *total;
    }
    return memory_from_sysinfo().value_or(0);
}

void raise_descriptor_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    (void)::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace corvanel
