#include "core/instances/instance.hpp"

#include "core/support/files.hpp"

namespace corvanel {

Result<InstanceMeta> read_instance_meta(std::string_view text) { return read_json_text<InstanceMeta>(text); }

Result<std::string> write_instance_meta(const InstanceMeta& meta) { return write_json_pretty(meta); }

namespace {

Result<std::string> read_instance_meta_text(const fs::path& dir) {
    auto bytes = read_file(dir / instance_meta_file);
    if (!bytes) {
        // Without its record the folder is no instance: the id names nothing.
        std::error_code ec;
        bool missing = fs::symlink_status(dir / instance_meta_file, ec).type() == fs::file_type::not_found;
        return fail(Error(bytes.error().root_cause(), missing ? ErrorKind::not_found : ErrorKind::other)
                        .add_context("no " + std::string(instance_meta_file) + " in " + dir.string()));
    }
    return bytes;
}

}  // namespace

Result<InstanceMeta> load_instance_meta(const fs::path& dir) {
    return read_instance_meta(TRY(read_instance_meta_text(dir)));
}

Result<InstanceGame> load_instance_game(const fs::path& dir) {
    std::string text = TRY(read_instance_meta_text(dir));
    static constexpr std::string_view keys[] = {"minecraft", "fabric_loader", "fast_java"};
    return read_json_node<InstanceGame>(TRY(parse_json_strict_members(text, keys)));
}

Status save_instance_meta(const fs::path& dir, const InstanceMeta& meta) {
    auto text = TRY(write_instance_meta(meta));
    return write_file_atomic(dir / instance_meta_file, text);
}

std::shared_ptr<std::mutex> InstanceMetaLocks::lock_for(const fs::path& dir) {
    // One folder reached by two spellings ("a/b" and "a/./b/") must share its lock.
    std::error_code ec;
    fs::path key = fs::absolute(dir, ec);
    if (ec) key = dir;
    key = key.lexically_normal();
    std::string text = key.native();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    std::lock_guard guard(registry_lock_);
    auto& slot = locks_[text];
    if (!slot) slot = std::make_shared<std::mutex>();
    return slot;
}

Result<InstanceMeta> update_instance_meta(InstanceMetaLocks& locks, const fs::path& dir,
                                          const std::function<Status(InstanceMeta&)>& change) {
    auto lock = locks.lock_for(dir);
    std::lock_guard guard(*lock);
    auto meta = TRY(load_instance_meta(dir));
    TRY(change(meta));
    TRY(save_instance_meta(dir, meta));
    return meta;
}

std::string instance_meta_to_json(const std::string& id, const std::string& active_uuid, const std::string& theme,
                                  const InstanceMeta& meta) {
    auto json = write_json_compact(meta);
    return id + "|" + active_uuid + "|" + theme + "|" + (json ? *json : std::string());
}

}  // namespace corvanel
