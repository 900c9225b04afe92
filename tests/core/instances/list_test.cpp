#include <gtest/gtest.h>

#include <thread>

#include "core/client/builds.hpp"
#include "core/instances/card.hpp"
#include "core/instances/list.hpp"
#include "tests/support/instance_fixture.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using testing::TempDir;
using testing::write_text;

InstanceMeta make_meta(const std::string& id, std::uint64_t created, std::optional<std::uint64_t> played = {}) {
    InstanceMeta meta = testing::sample_meta(id);
    meta.created_ms = created;
    meta.last_played_ms = played;
    return meta;
}

void add_instance(const fs::path& data, const InstanceMeta& meta) {
    fs::create_directories(instance_dir(data, meta.id));
    ASSERT_TRUE(save_instance_meta(instance_dir(data, meta.id), meta));
}

TEST(InstanceDir, UnsafeIdsNameTheSpareFolder) {
    fs::path data = "/data";
    for (const std::string& id : std::vector<std::string>{"", ".", "..", "a/b", "../x", "C:x", "a\\b",
                                                          std::string("a\0b", 3), std::string("\0", 1)}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(instance_dir(data, id), data / "instances" / ".not-an-instance");
    }
    for (std::string id : {"...", ".hidden", "a.b", "my-pack", "Ünïcode"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(instance_dir(data, id), data / "instances" / id);
    }
}

TEST(NewInstanceId, SlugsAndNumbering) {
    const std::pair<std::string, std::string> slugs[] = {
        {"My Pack!", "my-pack"}, {"!!!", "instance"}, {"Üben 1.21", "ben-1-21"}, {"Hello World", "hello-world"},
        {"--A--B--", "a-b"},     {"ÄÖÜ", "instance"}, {"", "instance"},          {"Mod_Pack 2", "mod-pack-2"},
    };
    for (const auto& [name, slug] : slugs) EXPECT_EQ(instance_slug(name), slug) << name;

    TempDir data;
    // The id a new instance of that name gets, its folder removed again.
    auto new_instance_id = [](const fs::path& data_dir, std::string_view name) {
        auto made = create_instance_folder(data_dir, name);
        EXPECT_TRUE(made) << made.error().text();
        if (!made) return std::string();
        fs::remove(made->dir);
        return made->id;
    };
    EXPECT_EQ(new_instance_id(data.path(), "Pack"), "pack");
    fs::create_directories(data / "instances" / "pack-2");
    EXPECT_EQ(new_instance_id(data.path(), "Pack"), "pack");
    fs::create_directories(data / "instances" / "pack");
    EXPECT_EQ(new_instance_id(data.path(), "Pack"), "pack-3");
    write_text(data / "instances" / "instance", "a plain file takes the name too");
    EXPECT_EQ(new_instance_id(data.path(), ""), "instance-2");
}

TEST(CreateInstanceFolder, ConcurrentCallsWithOneNameNeverShareAFolder) {
    TempDir data;
    constexpr int callers = 8;
    std::vector<std::string> ids(callers);
    std::vector<std::thread> threads;
    for (int i = 0; i < callers; ++i) {
        threads.emplace_back([&, i] {
            auto made = create_instance_folder(data.path(), "Survival");
            ASSERT_TRUE(made) << made.error().text();
            ids[i] = made->id;
            EXPECT_TRUE(fs::is_directory(made->dir));
        });
    }
    for (auto& t : threads) t.join();
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
    EXPECT_EQ(ids.front(), "survival");
}

TEST(ScanInstances, KeepsLoadableRecordsMostRecentlyPlayedFirst) {
    TempDir data;
    EXPECT_TRUE(scan_instances(data.path()).empty());
    add_instance(data.path(), make_meta("a", 100, 3000));
    add_instance(data.path(), make_meta("b", 5000));
    add_instance(data.path(), make_meta("c", 100, 1000));
    write_text(data / "instances" / "plain-file", "x");
    fs::create_directories(data / "instances" / "empty");
    write_text(data / "instances" / "broken" / "corvanel.json", "{");
    std::vector<std::string> order;
    for (const auto& meta : scan_instances(data.path())) order.push_back(meta.id);
    EXPECT_EQ(order, (std::vector<std::string>{"b", "a", "c"}));
}

TEST(InstanceCard, KeysInOrderAndValuesFromTheFolder) {
    TempDir data;
    auto meta = make_meta("pack", 7);
    meta.minecraft = "1.21.6";
    meta.icon = "icon.png";
    const std::pair<std::string, std::string> titles[] = {{"z", "Zeta"}, {"a", "alpha"}, {"b", "Beta"},
                                                          {"c", "beta"}, {"d", "Alpha"}, {"g", "Gamma"}};
    for (const auto& [key, title] : titles)
        meta.content["mods/" + key + ".jar"] = {"p" + key, "v", "1", title, "https://i/" + title, ContentKind::mod};
    meta.content["resourcepacks/r.zip"] = {"r", "v", "1", "AAA", "https://i/pack", ContentKind::resourcepack};
    meta.content["mods/n.jar"] = {"n", "v", "1", "A", std::nullopt, ContentKind::mod};
    add_instance(data.path(), meta);
    fs::path dir = instance_dir(data.path(), "pack");
    for (std::string name :
         {"one.jar", "two.jar.disabled", "corvanel-bench.jar", "corvanel-client-1.21.8.jar", "CAPS.JAR"})
        write_text(dir / "mods" / name, "");
    write_text(dir / "icon.png", "png");

    ClientBuilds builds{{"1.21.8", "/res/corvanel-client-1.21.8.jar"}};
    auto card = instance_card(
        data.path(), meta, {.running = true, .client_available = client_build_for(builds, meta.minecraft).has_value()});
    EXPECT_EQ(card.mod_count, 1u);
    EXPECT_TRUE(card.client_available);
    EXPECT_EQ(card.icons,
              (std::vector<std::string>{"https://i/Alpha", "https://i/Beta", "https://i/Gamma", "https://i/Zeta"}));
    EXPECT_EQ(card.icon_path, (dir / "icon.png").string());
    EXPECT_EQ(card.gc, "auto");

    Json json = instance_card_json(card);
    std::vector<std::string> keys;
    for (const auto& item : json.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "id",         "name",           "minecraft",       "fabric_loader",    "preset",
                        "created_ms", "last_played_ms", "last_launch",     "best_to_title_ms", "memory_mb",
                        "app_cds",    "java_override",  "corvanel_client", "client_available", "mod_count",
                        "icons",      "running",        "playtime_ms",     "icon_path",        "window_mode",
                        "gc",         "synced",         "last_crash",      "favorite",         "fps_boost",
                        "path"}));
    const std::string head = R"({"id":"pack","name":"pack","minecraft":"1.21.6","fabric_loader":"0.16.9",)";
    EXPECT_EQ(write_instance_card(card).substr(0, head.size()), head);

    // An icon that names a missing file, a folder or anything but one plain file name gives no path.
    for (std::string icon : {"gone.png", "mods", "../pack/icon.png", ".."}) {
        meta.icon = icon;
        EXPECT_FALSE(instance_card(data.path(), meta, {}).icon_path) << icon;
    }
    meta.gc = "zgc";
    EXPECT_EQ(instance_card(data.path(), meta, {}).gc, "zgc");
}

TEST(InstanceCards, RunningFlagFollowsTheIds) {
    TempDir data;
    auto cards = list_instance_cards(data.path(), {make_meta("a", 1), make_meta("b", 2), make_meta("c", 3)},
                                     [](const InstanceMeta& meta) { return CardFacts{.running = meta.id == "b"}; });
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_FALSE(cards[0].running);
    EXPECT_TRUE(cards[1].running);
    EXPECT_FALSE(cards[2].running);
    EXPECT_EQ(cards[0].mod_count, 0u);
}

}  // namespace
}  // namespace corvanel
