#include "core/launch/crash_retry.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <system_error>

#include "core/instances/ops.hpp"
#include "core/support/files.hpp"
#include "core/support/paths.hpp"
#include "core/support/text.hpp"

namespace corvanel {
namespace {

constexpr std::string_view disabled_suffix = ".disabled";

// Renames mods/<file> to <file>.disabled (nothing when it already ends so) and
// returns the new name. A name that could leave the folder fails with "bad file
// name: <file>"; a failed rename, an existing target included, with
// "rename <file>: <why>".
Result<std::string> switch_off_mod_file(const fs::path& instance_dir, const std::string& file) {
    std::string_view base = file;
    if (ends_with(base, disabled_suffix)) base.remove_suffix(disabled_suffix.size());
    if (!is_plain_name(base)) return fail("bad file name: " + file);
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
