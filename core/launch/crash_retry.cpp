#include "core/launch/crash_retry.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <system_error>

#include "core/instances/ops.hpp"
#include "core/support/text.hpp"

namespace corvanel {
namespace {

constexpr std::string_view disabled_suffix = ".disabled";

bool is_plain_file_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/:\\") == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// rename(2) would silently replace an older switched-off copy of the same jar.
Status rename_no_replace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    int code = errno;
    if (code != EINVAL) return fail(errno_error(code));
    // A file system without the flag: the same check, a moment apart.
    std::error_code ec;
    if (fs::symlink_status(to, ec).type() != fs::file_type::not_found) return fail(errno_error(EEXIST));
    fs::rename(from, to, ec);
    if (ec) return fail(system_error(ec));
    return {};
}

// Renames mods/<file> to <file>.disabled (nothing when it already ends so) and
// returns the new name. A name that could leave the folder fails with "bad file
// name: <file>"; a failed rename, an existing target included, with
// "rename <file>: <why>".
Result<std::string> switch_off_mod_file(const fs::path& instance_dir, const std::string& file) {
    std::string_view base = file;
    if (ends_with(base, disabled_suffix)) base.remove_suffix(disabled_suffix.size());
    if (!is_plain_file_name(base)) return fail("bad file name: " + file);
    std::string target = std::string(base) + std::string(disabled_suffix);
    if (target == file) return target;
    fs::path mods = instance_dir / "mods";
    auto renamed = rename_no_replace(mods / file, mods / target);
    if (!renamed) return fail(std::move(renamed.error().add_context("rename " + file)));
    return target;
}

}  // namespace

Status disable_blamed_mod(InstanceMetaLocks& locks, const fs::path& instance_dir, const std::string& file) {
    auto meta = TRY(load_instance_meta(instance_dir));
    const auto& crash = meta.last_crash;
    if (!crash || crash->confidence != "high" || !crash->mod_file || *crash->mod_file != file)
        return fail("This crash does not point clearly at that mod, so it was not disabled.");
    TRY(switch_off_mod_file(instance_dir, file));
    return clear_last_crash(locks, instance_dir);
}

}  // namespace corvanel
