#include "core/support/paths.hpp"

#include <algorithm>
#include <cstdlib>

#include "core/support/text.hpp"

namespace corvanel {
namespace {

std::optional<std::string> non_empty(const EnvLookup& env, const char* name) {
    auto value = env(name);
    if (!value || value->empty()) return std::nullopt;
    return value;
}

// "d/", "d//e" and "d/./e" name the same folder as "d" and "d/e"; every path
// below the data folder is built from it and compared as text, so it is
// spelt one way. A ".." stays: behind a link it may lead elsewhere.
fs::path plain_spelling(const fs::path& folder) {
    const std::string& text = folder.native();
    fs::path out = text.starts_with('/') ? fs::path("/") : fs::path();
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = std::min(text.find('/', start), text.size());
        std::string_view name = std::string_view(text).substr(start, end - start);
        if (!name.empty() && name != ".") out /= std::string(name);
        start = end + 1;
    }
    return out.empty() ? fs::path(".") : out;
}

}  // namespace

std::optional<std::string> process_env(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

fs::path launcher_data_dir(const EnvLookup& env) {
    if (auto data = non_empty(env, "CORVANEL_DATA")) return plain_spelling(fs::path(*data));
    if (auto base = user_data_base_dir(env)) return plain_spelling(*base / "CorvanelClient");
    return fs::path(".") / "CorvanelClient";
}

std::optional<fs::path> user_data_base_dir(const EnvLookup& env) {
    if (auto xdg = non_empty(env, "XDG_DATA_HOME")) return fs::path(*xdg);
    if (auto home = non_empty(env, "HOME")) return fs::path(*home) / ".local" / "share";
    return std::nullopt;
}

std::optional<fs::path> default_minecraft_dir(const EnvLookup& env) {
    if (auto home = non_empty(env, "HOME")) return fs::path(*home) / ".minecraft";
    return std::nullopt;
}

bool is_plain_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/:\\\0", 4)) == std::string_view::npos;
}

Status check_file_name(std::string_view name) {
    if (!is_plain_name(name)) return fail("bad file name: " + std::string(name));
    return {};
}

}  // namespace corvanel
