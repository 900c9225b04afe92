// What the interface shows for one instance: the card of the instance list,
// and the detail that opens one instance's page.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/instances/instance.hpp"
#include "core/instances/spec.hpp"

namespace corvanel {

struct InstanceCard {
    std::string id;
    std::string name;
    std::string minecraft;
    std::string fabric_loader;
    std::string preset;
    std::uint64_t created_ms = 0;
    std::optional<std::uint64_t> last_played_ms;
    std::optional<LaunchTimes> last_launch;
    std::optional<std::uint64_t> best_to_title_ms;
    std::uint32_t memory_mb = 0;
    bool app_cds = false;
    std::optional<std::string> java_override;
    bool corvanel_client = false;
    bool client_available = false;
    std::uint64_t mod_count = 0;
    std::vector<std::string> icons;
    bool running = false;
    std::uint64_t playtime_ms = 0;
    std::optional<std::string> icon_path;
    std::string window_mode;
    std::string gc;
    std::vector<std::string> synced;
    std::optional<Diagnosis> last_crash;
    bool favorite = false;
    bool fps_boost = false;
    std::string path;
};

// What a card shows that neither the record nor the folder holds; the caller
// knows it (the running games, the client builds the launcher ships).
struct CardFacts {
    bool running = false;
    bool client_available = false;  // a client build serves the instance's Minecraft version
};
using CardFactsOf = std::function<CardFacts(const InstanceMeta&)>;

// Reads the instance's mods folder and icon; never fails.
InstanceCard instance_card(const fs::path& data_dir, InstanceMeta meta, const CardFacts& facts);

std::vector<InstanceCard> list_instance_cards(const fs::path& data_dir, std::vector<InstanceMeta> metas,
                                              const CardFactsOf& facts_of);

// Compact JSON.
std::string write_instance_card(const InstanceCard& card);
Json instance_card_json(const InstanceCard& card);

struct InstanceDetail {
    InstanceCard card;
    std::string java_version;
    bool fast_java = false;
    fs::path java_path;
    fs::path dir;
    std::optional<std::string> graphics_preset;  // the caller's, detected from options.txt on each call
    std::vector<FpsResult> fps_results;
    std::vector<ModsBackup> mods_backups;
};

// Loads corvanel.json and instance.json of the instance; either failure is the reply.
Result<InstanceDetail> load_instance_detail(const fs::path& data_dir, const std::string& id,
                                            std::optional<std::string> graphics_preset, const CardFactsOf& facts_of);

// Fails with "path contains invalid UTF-8 characters" for a java path or folder that is not UTF-8.
Result<Json> instance_detail_json(const InstanceDetail& detail);

template <>
inline constexpr auto fields<InstanceCard> = record_fields(
    "InstanceCard", field("id", &InstanceCard::id), field("name", &InstanceCard::name),
    field("minecraft", &InstanceCard::minecraft), field("fabric_loader", &InstanceCard::fabric_loader),
    field("preset", &InstanceCard::preset), field("created_ms", &InstanceCard::created_ms),
    field("last_played_ms", &InstanceCard::last_played_ms), field("last_launch", &InstanceCard::last_launch),
    field("best_to_title_ms", &InstanceCard::best_to_title_ms), field("memory_mb", &InstanceCard::memory_mb),
    field("app_cds", &InstanceCard::app_cds), field("java_override", &InstanceCard::java_override),
    field("corvanel_client", &InstanceCard::corvanel_client),
    field("client_available", &InstanceCard::client_available), field("mod_count", &InstanceCard::mod_count),
    field("icons", &InstanceCard::icons), field("running", &InstanceCard::running),
    field("playtime_ms", &InstanceCard::playtime_ms), field("icon_path", &InstanceCard::icon_path),
    field("window_mode", &InstanceCard::window_mode), field("gc", &InstanceCard::gc),
    field("synced", &InstanceCard::synced), field("last_crash", &InstanceCard::last_crash),
    field("favorite", &InstanceCard::favorite), field("fps_boost", &InstanceCard::fps_boost),
    field("path", &InstanceCard::path));

}  // namespace corvanel
