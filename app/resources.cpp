#include "app/resources.hpp"

#include <system_error>

#include "core/support/files.hpp"

namespace corvanel {
namespace {

bool is_inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    auto rel = path.lexically_normal().lexically_relative(folder.lexically_normal());
    return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

Result<std::filesystem::path> find_resource_dir(const std::filesystem::path& executable, const EnvLookup& env) {
    auto exe_dir = executable.parent_path();
    if (auto appdir = env("APPDIR"); appdir && !appdir->empty() && is_inside(executable, *appdir))
        return std::filesystem::path(*appdir) / "usr" / "share" / "corvanel";
    if (is_regular(exe_dir / notices_file_name)) return exe_dir;
    if (exe_dir.filename() == "bin") {
        auto installed = exe_dir.parent_path() / "share" / "corvanel";
        if (is_dir(installed)) return installed;
    }
    return fail("cannot find the launcher's resource folder beside " + executable.string());
}

Result<std::filesystem::path> resource_dir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return tl::unexpected(io_error("find the program at", "/proc/self/exe", ec));
    return find_resource_dir(exe);
}

}  // namespace corvanel
