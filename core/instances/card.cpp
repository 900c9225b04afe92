#include "core/instances/card.hpp"

#include <algorithm>

#include "core/client/files.hpp"
#include "core/instances/list.hpp"
#include "core/support/paths.hpp"

namespace corvanel {
namespace {

std::uint64_t count_mod_jars(const fs::path& mods_dir) {
    std::uint64_t count = 0;
    std::error_code ec;
    fs::directory_iterator it(mods_dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::string name = to_valid_utf8(it->path().filename().native());
        if (ends_with(name, ".jar") && !is_client_file(name)) ++count;
    }
    return count;
}

std::vector<std::string> mod_icons(const ContentMap& content) {
    std::vector<const ContentRef*> mods;
    for (const auto& [key, ref] : content) {
        if (ref.kind == ContentKind::mod && ref.icon_url) mods.push_back(&ref);
    }
    std::stable_sort(mods.begin(), mods.end(), [](const auto* a, const auto* b) { return a->title < b->title; });
    std::vector<std::string> icons;
    for (std::size_t i = 0; i < mods.size() && i < 4; ++i) icons.push_back(*mods[i]->icon_url);
    return icons;
}

std::optional<std::string> icon_path_of(const fs::path& dir, const std::optional<std::string>& icon) {
    // Only a plain file name inside the instance folder counts: a stored value
    // such as "../x" must not make the card point outside it.
    if (!icon || !is_plain_name(*icon)) return std::nullopt;
    fs::path path = dir / *icon;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    return to_valid_utf8(path.native());
}

}  // namespace

InstanceCard instance_card(const fs::path& data_dir, InstanceMeta meta, const CardFacts& facts) {
    fs::path dir = instance_dir(data_dir, meta.id);
    InstanceCard card;
    card.client_available = facts.client_available;
    card.mod_count = count_mod_jars(dir / "mods");
    card.icons = mod_icons(meta.content);
    card.running = facts.running;
    card.icon_path = icon_path_of(dir, meta.icon);
    card.gc = meta.gc.empty() ? "auto" : std::move(meta.gc);
    card.path = to_valid_utf8(dir.native());
    card.id = std::move(meta.id);
    card.name = std::move(meta.name);
    card.minecraft = std::move(meta.minecraft);
    card.fabric_loader = std::move(meta.fabric_loader);
    card.preset = std::move(meta.preset);
    card.created_ms = meta.created_ms;
    card.last_played_ms = meta.last_played_ms;
    card.last_launch = std::move(meta.last_launch);
    card.best_to_title_ms = meta.best_to_title_ms;
    card.memory_mb = meta.memory_mb;
    card.app_cds = meta.app_cds;
    if (meta.java_override) card.java_override = to_valid_utf8(meta.java_override->native());
    card.corvanel_client = meta.corvanel_client;
    card.playtime_ms = meta.playtime_ms;
    card.window_mode = std::move(meta.window_mode);
    card.synced = std::move(meta.synced);
    card.last_crash = std::move(meta.last_crash);
    card.favorite = meta.favorite;
    card.fps_boost = meta.fps_boost;
    return card;
}

std::vector<InstanceCard> list_instance_cards(const fs::path& data_dir, std::vector<InstanceMeta> metas,
                                              const CardFactsOf& facts_of) {
    std::vector<InstanceCard> cards;
    cards.reserve(metas.size());
    for (auto& meta : metas) {
        CardFacts facts = facts_of(meta);
        cards.push_back(instance_card(data_dir, std::move(meta), facts));
    }
    return cards;
}

// A card holds only UTF-8 text, so writing it cannot fail.
Json instance_card_json(const InstanceCard& card) { return *to_json_value(card); }
std::string write_instance_card(const InstanceCard& card) { return dump_compact(instance_card_json(card)); }

Result<InstanceDetail> load_instance_detail(const fs::path& data_dir, const std::string& id,
                                            std::optional<std::string> graphics_preset, const CardFactsOf& facts_of) {
    fs::path dir = instance_dir(data_dir, id);
    auto meta = TRY(load_instance_meta(dir));
    auto launch = TRY(load_instance_spec(dir));
    InstanceDetail detail;
    detail.java_version = launch.java_version;
    detail.fast_java = meta.fast_java;
    detail.java_path = launch.java;
    detail.dir = dir;
    detail.graphics_preset = std::move(graphics_preset);
    detail.fps_results = meta.fps_results;
    detail.mods_backups = meta.mods_backups;
    CardFacts facts = facts_of(meta);
    detail.card = instance_card(data_dir, std::move(meta), facts);
    return detail;
}

Result<Json> instance_detail_json(const InstanceDetail& detail) {
    Json out = instance_card_json(detail.card);
    out["java_version"] = detail.java_version;
    out["fast_java"] = detail.fast_java;
    out["java_path"] = TRY(to_json_value(detail.java_path));
    out["dir"] = TRY(to_json_value(detail.dir));
    out["graphics_preset"] = TRY(to_json_value(detail.graphics_preset));
    out["fps_results"] = TRY(to_json_value(detail.fps_results));
    out["mods_backups"] = TRY(to_json_value(detail.mods_backups));
    return out;
}

}  // namespace corvanel
