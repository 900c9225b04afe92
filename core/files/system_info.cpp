/*
 * Collects the memory and usable CPU threads of this machine, judges whether it counts as low-end
 * and turns the result into JSON. probe_system gathers the facts and summarize_machine judges them
 * without asking the system, so the same facts give the same verdict. The thread count starts from
 * the affinity mask and is lowered by cgroup quotas read from text files. Separately, Java
 * programs under the runtimes folder are counted for the GPU preference, which is reported but not
 * changed here.
 */
#include "core/files/system_info.hpp"

#include <sched.h>

#include <charconv>
#include <cmath>

#include "core/support/files.hpp"
#include "core/support/system.hpp"
#include "core/support/text.hpp"

namespace corvanel {
namespace {

// The whole text must be digits: "100000" parses, while "", "-1", "12x" and a value beyond 64 bits
// give nothing.
std::optional<std::uint64_t> parse_number(std::string_view text) {
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// "quota period" of cgroup v2's cpu.max; "max" means no limit.
std::optional<std::uint32_t> quota_threads(std::string_view quota, std::string_view period) {
    auto q = parse_number(trim_ascii(quota));
    auto p = parse_number(trim_ascii(period));
    if (!q || !p || *p == 0) return std::nullopt;
    // Whole threads, rounded down but at least 1: 400000 over 100000 gives 4, 150000 gives 1, and
    // 50000 gives 0, raised to 1.
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(1, *q / *p));
}

std::optional<std::string> read_text(const fs::path& path) {
    auto bytes = read_file(path);
    if (!bytes) return std::nullopt;
    return *bytes;
}

// An empty value means no limit, so the other one wins; the result is empty only when both are.
std::optional<std::uint32_t> min_limit(std::optional<std::uint32_t> a, std::optional<std::uint32_t> b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

// The lowest quota of the process's cgroup and its parents.
std::optional<std::uint32_t> cgroup_limit(const fs::path& root, std::string_view self_cgroup) {
    std::optional<std::uint32_t> limit;
    for (std::string_view rest = self_cgroup; !rest.empty();) {
        auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // hierarchy-id:controllers:path
        auto first = line.find(':');
        auto second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        std::string_view controllers = line.substr(first + 1, second - first - 1);
        // Leading slashes are dropped because joining an absolute path would discard the root:
        // "/a/b" becomes "a/b".
        std::string relative(line.substr(second + 1));
        while (!relative.empty() && relative.front() == '/') relative.erase(0, 1);
        // A v2 line has id 0 and no controllers, as in "0::/a/b"; a v1 line names them, as in
        // "4:cpu,cpuacct:/a/b".
        bool v2 = line.substr(0, first) == "0" && controllers.empty();
        bool v1_cpu = controllers.find("cpu") != std::string_view::npos;
        if (!v2 && !v1_cpu) continue;
        // A parent's quota binds its children too, so the walk goes upwards: "a/b", "a", then the
        // empty path, which stands for the root folder itself.
        for (fs::path group = fs::path(relative);; group = group.parent_path()) {
            if (v2) {
                if (auto text = read_text(root / group / "cpu.max")) {
                    std::string_view max = trim_ascii(*text);
                    auto space = max.find(' ');
                    // "200000 100000" gives 2 threads; "max 100000" sets no limit.
                    if (space != std::string_view::npos && max.substr(0, space) != "max")
                        limit = min_limit(limit, quota_threads(max.substr(0, space), max.substr(space + 1)));
                }
            } else {
                // The v1 controller may be mounted under either name; a file that is not there
                // adds no limit.
                for (const char* mount : {"cpu,cpuacct", "cpu"}) {
                    auto quota = read_text(root / mount / group / "cpu.cfs_quota_us");
                    auto period = read_text(root / mount / group / "cpu.cfs_period_us");
                    // v1 writes -1 as the quota when there is no limit.
                    if (quota && period && !trim_ascii(*quota).starts_with('-'))
                        limit = min_limit(limit, quota_threads(*quota, *period));
                }
            }
            if (group.empty() || group == group.parent_path()) break;
        }
    }
    return limit;
}

// Keeps a decimal point in whole numbers: 16 becomes "16.0", while text that already has a point
// or an exponent stays as it is.
std::string shortest_float_text(float value) {
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, ec == std::errc() ? end : buffer);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

}  // namespace

std::optional<std::uint32_t> available_threads(std::optional<std::uint32_t> affinity, const fs::path& cgroup_root,
                                               std::string_view self_cgroup) {
    // Without a usable affinity count the answer is unknown, even if a quota is set.
    if (!affinity || *affinity == 0) return std::nullopt;
    auto quota = cgroup_limit(cgroup_root, self_cgroup);
    return quota ? std::min(*affinity, *quota) : *affinity;
}

std::optional<std::uint32_t> available_threads() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::optional<std::uint32_t> affinity;
    // On failure affinity stays empty, and the result is then unknown rather than a guess.
    if (::sched_getaffinity(0, sizeof set, &set) == 0) affinity = static_cast<std::uint32_t>(CPU_COUNT(&set));
    std::string self = read_text("/proc/self/cgroup").value_or("");
    return available_threads(affinity, "/sys/fs/cgroup", self);
}

// One listed word anywhere in the name, in any ASCII case, drops it. Kept names retain their order
// and spelling.
std::vector<std::string> filter_gpu_names(const std::vector<std::string>& names) {
    std::vector<std::string> kept;
    for (const auto& name : names) {
        std::string lower = to_lower_ascii(name);
        bool is_virtual = false;
        for (std::string_view word : {"virtual", "basic display", "basic render", "remote", "parsec", "deskin"})
            is_virtual = is_virtual || lower.find(word) != std::string::npos;
        if (!is_virtual) kept.push_back(name);
    }
    return kept;
}

bool has_discrete_gpu(const std::vector<std::string>& names) {
    for (const auto& name : names) {
        std::string lower = to_lower_ascii(name);
        for (std::string_view word : {"geforce", "rtx", "gtx", "quadro", "radeon rx", "radeon pro", "arc a", "arc b"})
            if (lower.find(word) != std::string::npos) return true;
        // The spaces are part of the match, so "r9" must stand as a word between others, not at
        // the end of the name.
        if (lower.find("radeon") != std::string::npos && lower.find(" r9 ") != std::string::npos) return true;
    }
    return false;
}

PcInfo summarize_machine(const MachineFacts& facts) {
    PcInfo info;
    info.threads = facts.threads.value_or(0);
    // Multiplying by 2^-30 turns bytes into binary gigabytes: 17179869184 becomes 16.0.
    info.ram_gb = static_cast<float>(facts.memory_bytes) * std::ldexp(1.0f, -30);
    info.gpus = filter_gpu_names(facts.gpu_names);
    // Judged on the filtered list, so a virtual adapter cannot count as a discrete card.
    info.discrete_gpu = has_discrete_gpu(info.gpus);
    std::vector<std::string> reasons;
    // Zero means unknown and is not held against the machine. A reading of 7.7 falls below the
    // bound and is shown rounded, as "8 GB of memory".
    if (info.ram_gb > 0 && info.ram_gb < 8.5f)
        reasons.push_back(std::to_string(static_cast<long>(std::nearbyint(info.ram_gb))) + " GB of memory");
    // Zero threads means unknown, so the range starts at 1.
    if (info.threads >= 1 && info.threads <= 4) reasons.push_back(std::to_string(info.threads) + " CPU threads");
    if (!info.gpus.empty() && !info.discrete_gpu) reasons.emplace_back("built-in graphics");
    // Two reasons read "8 GB of memory, 4 CPU threads".
    for (const auto& reason : reasons) info.reason += (info.reason.empty() ? "" : ", ") + reason;
    info.low_end = !reasons.empty();
    return info;
}

// The GPU list is empty here, so "built-in graphics" cannot be among the reasons.
PcInfo probe_system() { return summarize_machine({total_memory_bytes(), available_threads(), {}}); }

Json pc_info_json(const PcInfo& info) {
    Json out = Json::object();
    // The float's shortest text read back as a double prints as that text.
    std::string text = shortest_float_text(info.ram_gb);
    // Converting the float 7.7 directly to double would print as 7.699999809265137.
    double ram = 0;
    std::from_chars(text.data(), text.data() + text.size(), ram);
    out["ram_gb"] = ram;
    out["threads"] = info.threads;
    out["gpus"] = info.gpus;
    out["discrete_gpu"] = info.discrete_gpu;
    out["low_end"] = info.low_end;
    out["reason"] = info.reason;
    return out;
}

std::vector<std::string> list_java_programs(const fs::path& runtimes) {
    std::vector<std::string> programs;
    auto test = [&](const fs::path& candidate) {
        for (const char* exe : {"java.exe", "javaw.exe"}) {
            fs::path program = candidate / "bin" / exe;
            if (is_regular(program)) programs.push_back(to_valid_utf8(program.native()));
        }
    };
    std::error_code ec;
    fs::directory_iterator it(runtimes, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        fs::path entry = it->path();
        test(entry);
        // Inner folders have their own error codes, so a plain file or an unreadable runtime does
        // not end the outer loop.
        std::error_code inner_ec;
        fs::directory_iterator inner(entry, inner_ec);
        for (; !inner_ec && inner != fs::directory_iterator(); inner.increment(inner_ec)) {
            std::error_code type_ec;
            if (fs::is_directory(inner->status(type_ec))) test(inner->path());
        }
    }
    return programs;
}

GpuPreference gpu_preference(const fs::path& runtimes) {
    return {false, static_cast<std::uint64_t>(list_java_programs(runtimes).size())};
}

Result<GpuPreference> set_gpu_preference(const fs::path& runtimes, bool fast) {
    GpuPreference preference = gpu_preference(runtimes);
    // Fails only if there is a program to switch; with none found, or with fast off, the unchanged
    // preference is returned.
    if (fast && preference.programs > 0) return fail("Choosing the graphics card works on Windows only.");
    return preference;
}

Json gpu_preference_json(const GpuPreference& preference) {
    Json out = Json::object();
    out["fast"] = preference.fast;
    out["programs"] = preference.programs;
    return out;
}

}  // namespace corvanel
