/*
 * Finds Java runtimes by path arithmetic and a few file checks, without running them. A candidate
 * program path gets its home from java_home_of, and java_home_intact then looks for the files that
 * make the home usable. The folder searches go through list_entries and java_in_dir and hand the
 * first intact program to describe_java, which pairs an absolute path with the version read from
 * the release text. Nothing is cached, so repeated calls read the disk again. Unreadable folders
 * count as empty.
 */
#include "core/game/java.hpp"

#include <algorithm>
#include <system_error>

#include "core/support/files.hpp"
#include "core/support/system.hpp"
#include "core/support/text.hpp"

namespace corvanel {
namespace {

bool any_regular(const fs::path& home, std::initializer_list<const char*> candidates) {
    return std::any_of(candidates.begin(), candidates.end(), [&](const char* rest) { return is_regular(home / rest); });
}

// Entries of a folder in listing order; unreadable entries and folders give nothing.
std::vector<fs::path> list_entries(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return out;
    // The error-code form of increment keeps a folder that fails part-way from throwing; the
    // entries gathered so far are still returned.
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        out.push_back(it->path());
    }
    return out;
}

// bin/<name> or Contents/Home/bin/<name> with an intact home.
std::optional<fs::path> java_in_dir(const fs::path& dir, std::string_view name = "java") {
    // The plain layout is tried first: for /opt/jre that is /opt/jre/bin/java, then
    // /opt/jre/Contents/Home/bin/java.
    for (fs::path candidate : {dir / "bin" / std::string(name), dir / "Contents" / "Home" / "bin" / std::string(name)})
        if (java_home_intact(candidate)) return candidate;
    return std::nullopt;
}

// A relative path joined to the current folder, "." components dropped; no
// link or ".." is resolved.
Result<fs::path> lexical_absolute(const fs::path& path) {
    fs::path joined = path;
    if (path.is_relative()) {
        std::error_code ec;
        fs::path current = fs::current_path(ec);
        if (ec) return fail(system_error(ec));
        joined = current / path;
    }
    fs::path out;
    // Rebuilding part by part turns /opt/./jre/../x into /opt/jre/../x. The ".." stays, because
    // dropping it as text could name another place when jre is a link.
    for (const auto& part : joined)
        if (part != ".") out /= part;
    return out;
}

// The value of the first JAVA_VERSION= line, quotes trimmed, or "unknown".
std::string release_java_version(std::string_view text) {
    constexpr std::string_view key = "JAVA_VERSION=";
    std::size_t start = 0;
    // The bound includes text.size(), so empty text or text ending in a newline gets one last
    // empty line and then leaves through the break below.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // A carriage return is dropped only where a newline followed it, so JAVA_VERSION="17.0.2"
        // with either line ending gives 17.0.2.
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        if (line.starts_with(key)) {
            line.remove_prefix(key.size());
            while (line.starts_with('"')) line.remove_prefix(1);
            while (line.ends_with('"')) line.remove_suffix(1);
            return std::string(line);
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return "unknown";
}

}  // namespace

// Counts path parts without touching the disk or checking their names. /opt/jre/bin/java has four
// parts below the root, and two parent steps give /opt/jre.
std::optional<fs::path> java_home_of(const fs::path& java) {
    std::size_t levels = 0;
    for (const auto& part : java.relative_path()) {
        (void)part;
        ++levels;
    }
    // An absolute path's root counts as the last level: /bin/java has the home "/".
    std::size_t needed = java.has_root_directory() ? 2 : 3;
    if (levels < needed) return std::nullopt;
    return java.parent_path().parent_path();
}

bool java_home_intact(const fs::path& java) {
    auto home = java_home_of(java);
    if (!home) return false;
    // Java 8 keeps jvm.cfg in a folder per architecture and its classes in rt.jar; later releases
    // use lib/jvm.cfg and lib/modules. One match from each list is enough.
    return any_regular(*home, {"lib/jvm.cfg", "lib/amd64/jvm.cfg", "lib/aarch64/jvm.cfg", "lib/i386/jvm.cfg"}) &&
           is_regular(java) && any_regular(*home, {"lib/modules", "lib/rt.jar"});
}

std::optional<fs::path> find_java_in(const fs::path& dir) {
    if (auto found = java_in_dir(dir)) return found;
    for (const auto& entry : list_entries(dir))
        if (auto found = java_in_dir(entry)) return found;
    return std::nullopt;
}

Result<JavaInfo> describe_java(const fs::path& java) {
    auto home = java_home_of(java);
    if (!home) return fail("java.exe must be inside <home>/bin");
    std::string release;
    // A release file that is missing, unreadable or not UTF-8 leaves the text empty, so the
    // version becomes "unknown" and the call still succeeds.
    if (auto text = read_file(*home / "release"); text && is_valid_utf8(*text)) release = std::move(*text);
    auto path = TRY(lexical_absolute(java));
    return JavaInfo{std::move(path), release_java_version(release)};
}

fs::path runtimes_dir(const fs::path& data_dir) { return data_dir / "runtimes"; }

// The order is textual, not numeric: "17.0.9" comes before "17.0.10", and "8" before "21".
std::vector<JavaInfo> list_java_runtimes(const fs::path& data_dir) {
    std::vector<JavaInfo> out;
    for (const auto& entry : list_entries(runtimes_dir(data_dir))) {
        auto java = find_java_in(entry);
        if (!java) continue;
        if (auto info = describe_java(*java)) out.push_back(std::move(*info));
    }
    // std::string orders by unsigned bytes, a prefix before the longer text.
    std::stable_sort(out.begin(), out.end(),
                     [](const JavaInfo& a, const JavaInfo& b) { return a.version > b.version; });
    return out;
}

std::optional<JavaInfo> find_runtime_for_major(const fs::path& data_dir, std::uint32_t major) {
    std::string prefix = "temurin-jdk-" + std::to_string(major);
    for (const auto& entry : list_entries(runtimes_dir(data_dir))) {
        std::string name = entry.filename().string();
        // The length test guarantees a character after the prefix. Checking that character keeps
        // major 1 from matching temurin-jdk-17.0.2, where the next one is "7".
        if (!is_valid_utf8(name) || name.size() <= prefix.size() || !name.starts_with(prefix)) continue;
        char next = name[prefix.size()];
        if (next != '+' && next != '.') continue;
        auto java = find_java_in(entry);
        if (!java) continue;
        // A match that can't be described doesn't end the search; the next entry gets its turn.
        if (auto info = describe_java(*java)) return std::move(*info);
    }
    return std::nullopt;
}

JavaRuntime java_runtime_entry(const JavaInfo& info) { return {info.version, version_major(info.version), info.path}; }

}  // namespace corvanel
